// A native event stream that lives for the session and reconnects with a doubling back-off. The
// stream keeps its own record (`state`: whether it is open, its request id, the next back-off and the
// reconnect timer); its owner holds the stream.
import { invoke } from './bridge.js';

const MAX_BACKOFF = 60_000;
const FIRST_BACKOFF = 1000;

function requestId(app, prefix) {
  const sincePageLoad = Math.floor(app.win?.performance?.now?.() ?? 0);
  return `${prefix}-${app.clock.now()}-${sincePageLoad}`;
}

export function createStream(app, { command, cancel, prefix, enabled = () => true, onReconnect = () => {} }) {
  const s = { active: false, requestId: null, backoffMs: FIRST_BACKOFF, timer: null };
  const signedIn = () => !!app.state.token;
  function start() {
    if (s.active || !signedIn() || !enabled()) return;
    s.active = true;
    const id = requestId(app, prefix);
    s.requestId = id;
    invoke(app, command, { requestId: id })
      .catch(() => {})
      .then(() => {
        if (s.requestId !== id) return;
        s.active = false;
        if (!signedIn()) return;
        const delay = s.backoffMs;
        s.backoffMs = Math.min(delay * 2, MAX_BACKOFF);
        s.timer = app.clock.setTimeout(async () => {
          s.timer = null;
          if (!signedIn() || !enabled()) return;
          await app.session?.ensureFreshToken?.();
          start();
          onReconnect();
        }, delay);
      });
  }
  function stop() {
    app.clock.clearTimeout(s.timer);
    s.timer = null;
    s.active = false;
    const old = s.requestId;
    s.requestId = null;
    s.backoffMs = FIRST_BACKOFF;
    if (old) invoke(app, cancel, { requestId: old }).catch(() => {});
  }
  // The service said the stream is open: the next reconnect waits the shortest time again.
  function ready() {
    s.backoffMs = FIRST_BACKOFF;
  }
  return { start, stop, ready, state: s };
}
