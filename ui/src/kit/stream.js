// A native event stream that lives for the session and reconnects with a doubling back-off; the
// stream's state lives in PageState under the given keys.
import { invoke } from './bridge.js';

const MAX_BACKOFF = 60_000;

function requestId(app, prefix) {
  const sincePageLoad = Math.floor(app.win?.performance?.now?.() ?? 0);
  return `${prefix}-${app.clock.now()}-${sincePageLoad}`;
}

export function createStream(app, { keys, command, cancel, prefix, enabled = () => true, onReconnect = () => {} }) {
  const s = app.state;
  function start() {
    if (s[keys.active] || !s.token || !enabled()) return;
    s[keys.active] = true;
    const id = requestId(app, prefix);
    s[keys.id] = id;
    invoke(app, command, { requestId: id })
      .catch(() => {})
      .then(() => {
        if (s[keys.id] !== id) return;
        s[keys.active] = false;
        if (!s.token) return;
        const delay = s[keys.backoff];
        s[keys.backoff] = Math.min(delay * 2, MAX_BACKOFF);
        s[keys.timer] = app.clock.setTimeout(async () => {
          s[keys.timer] = null;
          if (!s.token || !enabled()) return;
          await app.session?.ensureFreshToken?.();
          start();
          onReconnect();
        }, delay);
      });
  }
  function stop() {
    app.clock.clearTimeout(s[keys.timer]);
    s[keys.timer] = null;
    s[keys.active] = false;
    const old = s[keys.id];
    s[keys.id] = null;
    s[keys.backoff] = 1000;
    if (old) invoke(app, cancel, { requestId: old }).catch(() => {});
  }
  return { start, stop };
}
