// A stand-in for the shell's bridge: records every call, plays scripted replies, delivers events.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const fail = (text) => ({ fail: text });

export function fakeBridge() {
  const calls = [];
  const always = new Map();
  const queued = new Map();
  const listeners = new Map();

  function play(reply, args) {
    const value = typeof reply === 'function' ? reply(args) : reply;
    return Promise.resolve(value).then((v) => {
      if (v && typeof v === 'object' && 'fail' in v && Object.keys(v).length === 1) throw new Error(v.fail);
      return v;
    });
  }

  return {
    calls,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const q = queued.get(cmd);
      if (q && q.length) return play(q.shift(), args);
      if (always.has(cmd)) return play(always.get(cmd), args);
      return Promise.resolve(null);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {
        const list = listeners.get(event);
        list.splice(list.indexOf(handler), 1);
      });
    },
    // Every call of cmd answers reply (a value, fail(text), or a function of the arguments).
    on(cmd, reply) {
      always.set(cmd, reply);
      return this;
    },
    // The next calls of cmd answer these replies in order, then fall back to on().
    once(cmd, ...replies) {
      if (!queued.has(cmd)) queued.set(cmd, []);
      queued.get(cmd).push(...replies);
      return this;
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listening: (event) => (listeners.get(event) ?? []).length > 0,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    commands: () => calls.map((c) => c.cmd),
  };
}
