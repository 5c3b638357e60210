// The inbox, the service's notifications and the event streams from the real page's bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { startApp } from './lib/app.mjs';

// The app's own process (one runs at a time) and its resident memory in MiB.
function appPid() {
  for (const name of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${name}/comm`, 'utf8').trim() !== 'norvane-desktop') continue;
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--automation')) return name;
    } catch {}
  }
  throw new Error('no app process');
}
const rssMiB = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

describe('inbox and streams through the bridge', () => {
  let app;
  before(async () => {
    app = await startApp(); // the sample data set: pending items, notifications, a chat reply
    await app.invoke('save_api_key', { apiKey: 'test-token', email: 'e2e@example.com' });
  });
  after(async () => app?.close());

  // The next Tidelist stream answers `events` numbered events, 300 to a read.
  const floodTidelist = async (events) => {
    const r = await fetch(`${app.service.url}/_fake/inbox/flood`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: '/app/tidelist/stream', events, batch: 300 }),
    });
    assert.equal(r.ok, true);
  };

  test('the inbox lists its pending items and the count reaches the app information', async () => {
    const items = await app.invoke('list_inbox_items');
    assert.deepEqual(
      items.map((i) => i.id),
      ['inbox-1', 'inbox-2'],
    );
    assert.equal((await app.invoke('get_app_info')).agent_unread, 2);
    const created = await app.invoke('submit_to_inbox', {
      payload: { page_title: 'From the page', payload: { a: 1 } },
    });
    assert.equal(created.ok, true);
    assert.deepEqual(await app.invoke('ack_inbox_item', { itemId: created.id }), { ok: true });
    const notes = await app.invoke('poll_desktop_notifications', {});
    assert.deepEqual(
      notes.notifications.map((n) => n.id),
      ['notif-1', 'notif-2'],
    );
    const failed = await app.attempt('poll_inbox_events', { limit: -1 });
    assert.equal(failed.ok, false);
    assert.match(failed.error, /^invalid args `limit` for command `poll_inbox_events`/);
  });

  test("a quick-chat reply's events reach the page's listener before the command answers", async () => {
    const r = await app.executeAsync(
      `const done = arguments[0];
       const seen = [];
       window.norvane.listen('quick-chat-stream', (e) => seen.push({ keys: Object.keys(e.payload), ...e.payload }))
         .then(() => window.norvane.invoke('quick_chat_stream', { requestId: 'e2e-chat', body: { message: 'hi' } }))
         .then((answer) => done({ answer, seen }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(r.error, undefined);
    assert.equal(r.answer, null);
    assert.deepEqual(r.seen[0].keys, ['request_id', 'event', 'data']);
    assert.equal(r.seen[0].event, 'start');
    const last = r.seen[r.seen.length - 1];
    assert.equal(last.event, 'done');
    assert.equal(last.data.reply, 'You said: hi');
    assert.equal(
      r.seen
        .filter((e) => e.event === 'delta')
        .map((e) => e.data.text)
        .join(''),
      'You said: hi',
    );
  });

  test("a flood of events reaches each listener once per event, in order, before the stream's answer", async () => {
    const events = 5000;
    await floodTidelist(events);
    const r = await app.executeAsync(
      `const [done] = arguments;
       const first = [], second = [];
       let notOne = 0;
       const take = (list) => (e) => {
         if (typeof e.payload.data?.seq !== 'number') notOne++;
         list.push(e.payload.data.seq);
       };
       Promise.all([window.norvane.listen('tidelist-change', take(first)), window.norvane.listen('tidelist-change', take(second))])
         .then(() => window.norvane.invoke('tidelist_stream', { requestId: 'e2e-flood' }))
         .then((answer) => done({ answer, first, second, notOne }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(r.error, undefined);
    assert.equal(r.answer, null);
    assert.equal(r.notOne, 0, 'each handler call carries one event');
    const expected = Array.from({ length: events }, (_, i) => i);
    assert.deepEqual(r.first, expected, 'every event, in order, before the answer');
    assert.deepEqual(r.second, expected);
  });

  test('a page slower than its stream still gets every event once, in order, before the answer', async () => {
    // Far more than the stream may have on its way into the page: it stops reading, more than once.
    const events = 60000;
    await floodTidelist(events);
    const r = await app.executeAsync(
      `const [done] = arguments;
       let next = 0, wrong = 0, sink = 0;
       window.norvane.listen('tidelist-change', (e) => {
         for (let k = 0; k < 20000; ++k) sink += k % 7;  // a page with work to do for each event
         if (e.payload.data.seq !== next) wrong++;
         next++;
       })
         .then(() => window.norvane.invoke('tidelist_stream', { requestId: 'e2e-slow-page' }))
         .then((answer) => done({ answer, count: next, wrong, sink }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(r.error, undefined);
    assert.equal(r.answer, null);
    assert.equal(r.count, events, 'every event before the answer');
    assert.equal(r.wrong, 0, 'each once, in order');
  });

  test('a long run of events into the page leaves the program with the memory it had', async () => {
    // A live conversation no screen of the page shows: only this listener has work to do.
    const path = '/app/quick-chat/conversations/e2e-long/stream';
    const run = async (events, id) => {
      const flooded = await fetch(`${app.service.url}/_fake/inbox/flood`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ path, events, batch: 300 }),
      });
      assert.equal(flooded.ok, true);
      return app.executeAsync(
        `const [id, done] = arguments;
         let count = 0;
         window.norvane.listen('quick-chat-live', () => count++)
           .then((unlisten) => window.norvane.invoke('quick_chat_live_stream', { requestId: id, conversationId: 'e2e-long' })
             .then(() => unlisten()))
           .then(() => done({ count }), (e) => done({ error: String(e) }));`,
        [id],
      );
    };
    const pid = appPid();
    assert.equal((await run(20000, 'e2e-warm')).count, 20000); // the allocator's own first growth
    const before = rssMiB(pid);
    const r = await run(300000, 'e2e-long');
    assert.equal(r.error, undefined);
    assert.equal(r.count, 300000);
    // Each call's text kept for good came to about 40 MiB here.
    const grown = rssMiB(pid) - before;
    assert.ok(grown < 20, `the program holds ${grown.toFixed(1)} MiB more after the run`);
  });

  test('inside a run of events, a listener that throws or leaves costs no other listener an event', async () => {
    const events = 3000;
    await floodTidelist(events);
    const r = await app.executeAsync(
      `const [done] = arguments;
       const thrower = [], keeper = [], leaver = [];
       let leave;
       Promise.all([
         window.norvane.listen('tidelist-change', (e) => {
           thrower.push(e.payload.data.seq);
           if (e.payload.data.seq % 500 === 250) throw new Error('listener failed');
         }),
         window.norvane.listen('tidelist-change', (e) => keeper.push(e.payload.data.seq)),
         window.norvane.listen('tidelist-change', (e) => {
           leaver.push(e.payload.data.seq);
           if (e.payload.data.seq === 1234) leave();
         }).then((unlisten) => (leave = unlisten)),
       ])
         .then(() => window.norvane.invoke('tidelist_stream', { requestId: 'e2e-flood-faults' }))
         .then(() => done({ thrower, keeper, leaver }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(r.error, undefined);
    const upTo = (n) => Array.from({ length: n }, (_, i) => i);
    assert.deepEqual(r.thrower, upTo(events), 'a handler that threw still gets the events after it');
    assert.deepEqual(r.keeper, upTo(events), 'the next handler gets every event, in order');
    assert.deepEqual(r.leaver, upTo(1235), 'nothing reaches a handler after it left, even from the same run');
  });

  test('a cancel from the page ends its stream at once', async () => {
    const r = await app.executeAsync(
      `const done = arguments[0];
       const stream = window.norvane.invoke('tasks_stream', { requestId: 'e2e-tasks' });
       setTimeout(() => {
         const t0 = performance.now();
         window.norvane.invoke('tasks_stream_cancel', { requestId: 'e2e-tasks' })
           .then(() => stream)
           .then((answer) => done({ answer, ms: performance.now() - t0 }), (e) => done({ error: String(e) }));
       }, 300);`,
    );
    assert.equal(r.error, undefined);
    assert.equal(r.answer, null);
    assert.ok(r.ms < 200, `the stream answered ${r.ms} ms after the cancel`);
  });
});
