// The two pollers that follow the service while a session is held: inbox events and the service's
// desktop notices. Each is a chain of single timers; a failure backs off 15 s doubling to 180 s and
// leaves the cursor where it was.
import { invoke } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { loadNotifPrefs } from '../spine/notif-prefs.js';
import { isSeen, markSeen } from '../spine/seen.js';
import { loadInboxItems, redrawInboxIfShown } from './inbox.js';
import { inboxState } from './state.js';
import { sendDesktopNotification } from '../spine/notifications.js';

export const FIRST_POLL_MS = 5000;
export const POLL_INTERVAL_MS = 30_000;
export const BACKOFF_START_MS = 15_000;
export const BACKOFF_MAX_MS = 180_000;

export function nextBackoff(current) {
  return current ? Math.min(current * 2, BACKOFF_MAX_MS) : BACKOFF_START_MS;
}

// A poller whose record is the inbox state's `name` entry.
function makePoller({ name, poll }) {
  const own = (app) => inboxState(app)[name];
  const signedIn = (app) => !!app.state.token;

  function schedule(app, ms) {
    const p = own(app);
    if (!signedIn(app)) return;
    if (p.timer !== null) app.clock.clearTimeout(p.timer);
    p.timer = app.clock.setTimeout(() => {
      p.timer = null;
      fire(app);
    }, ms);
  }

  async function fire(app) {
    const p = own(app);
    if (!signedIn(app)) return;
    if (p.inFlight) return schedule(app, POLL_INTERVAL_MS);
    p.inFlight = true;
    try {
      await poll(app, p);
      p.backoffMs = 0;
      schedule(app, POLL_INTERVAL_MS);
    } catch (err) {
      app.log.warn(`Poll failed: ${errorText(err)}`);
      p.backoffMs = nextBackoff(p.backoffMs);
      schedule(app, p.backoffMs);
    } finally {
      p.inFlight = false;
    }
  }

  function stop(app) {
    const p = own(app);
    if (p.timer !== null) app.clock.clearTimeout(p.timer);
    p.timer = null;
    p.inFlight = false;
    p.backoffMs = 0;
  }

  function start(app) {
    if (!signedIn(app)) return;
    stop(app);
    own(app).cursor = new Date(app.clock.now()).toISOString();
    schedule(app, FIRST_POLL_MS);
  }

  // Signed out: the next session follows from its own start.
  function forget(app) {
    stop(app);
    own(app).cursor = null;
  }

  return { start, stop, forget };
}

export function inboxEventKey(event) {
  if (event?.event_id) return String(event.event_id);
  return `${event?.type || 'unknown'}:${event?.item_id || 'none'}:${event?.occurred_at || ''}`;
}

async function pollInboxEvents(app, p) {
  const reply = await invoke(app, 'poll_inbox_events', { cursor: p.cursor, limit: 100 });
  if (reply?.next_cursor) p.cursor = reply.next_cursor;
  const prefs = loadNotifPrefs(app);
  let changed = false;
  for (const event of Array.isArray(reply?.events) ? reply.events : []) {
    const key = inboxEventKey(event);
    if (isSeen(app, key)) continue;
    markSeen(app, key);
    if (event.type === 'inbox_new') {
      changed = true;
      if (prefs.inboxNew && prefs.inAppToasts)
        showToast(app, `New inbox item: ${event.message || 'Inbox item'}`, 'info');
    } else if (event.type === 'inbox_completed') {
      changed = true;
      if (prefs.inboxCompleted && prefs.inAppToasts)
        showToast(app, `Completed: ${event.message || 'Inbox item'}`, 'success');
    }
  }
  if (changed) {
    await loadInboxItems(app).catch(() => {});
    redrawInboxIfShown(app);
  }
}

async function pollDesktopNotices(app, p) {
  const reply = await invoke(app, 'poll_desktop_notifications', { cursor: p.cursor });
  if (reply?.next_cursor) p.cursor = reply.next_cursor;
  const prefs = loadNotifPrefs(app);
  const ack = [];
  for (const notice of Array.isArray(reply?.notifications) ? reply.notifications : []) {
    const id = notice?.id ? String(notice.id) : '';
    if (!id || isSeen(app, id)) continue;
    markSeen(app, id);
    ack.push(notice.id);
    await sendDesktopNotification(app, notice.title || 'Norvane', notice.message || '');
    if (prefs.inAppToasts && notice.message) showToast(app, notice.message, 'info');
  }
  if (ack.length) {
    invoke(app, 'ack_desktop_notifications', { ids: ack }).catch((err) =>
      app.log.warn(`Acknowledging notices failed: ${errorText(err)}`),
    );
  }
}

const inboxPoller = makePoller({ name: 'events', poll: pollInboxEvents });
const noticePoller = makePoller({ name: 'notices', poll: pollDesktopNotices });

export const startInboxPoller = inboxPoller.start;
export const stopInboxPoller = inboxPoller.stop;
export const startDesktopNotifPoller = noticePoller.start;
export const stopDesktopNotifPoller = noticePoller.stop;

// Signed out: both pollers stop and forget their cursors.
export function forgetPollers(app) {
  inboxPoller.forget(app);
  noticePoller.forget(app);
}
