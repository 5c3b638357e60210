// New files of the watched folders go up through one queue, a few uploads at a time, so a burst
// of thousands neither starts thousands of uploads nor floods the page with toasts, notifications
// and analytics calls. A lone file goes up as any other upload does; a burst (more than one file
// before the queue runs dry) shows one running toast with its progress and then one result. A
// path is queued once while it waits or goes up; a file made again later is a new one.
import { invoke } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { loadNotifPrefs } from '../spine/notif-prefs.js';
import { sendDesktopNotification } from '../spine/notifications.js';
import { UPLOAD_TOAST, fileCount, startSending, reportUploaded, reportUploadError } from './upload.js';
import { filesState } from './state.js';

const AT_ONCE = 3; // uploads running side by side
const BATCH = 25; // paths one upload takes from a waiting burst
const REDRAW_MS = 250; // the running toast is drawn again at most this often
const SIGNED_OUT_QUIET_MS = 10_000; // files arriving signed out within this of each other warn once
// A burst ends when the queue has stayed empty this long: the watcher reports files as each
// settles, so a copy of thousands can leave the queue empty for a moment in the middle.
const BURST_END_MS = 1500;
// The burst's own place among the toasts: an upload started by hand meanwhile keeps its own.
const BURST_TOAST = { key: 'watched-upload' };
const COUNTS = new Intl.NumberFormat('en-US');

function newBurst() {
  return { total: 0, done: 0, uploaded: 0, failed: [], sending: false };
}

function queueOf(app) {
  const s = filesState(app);
  s.watchQueue ??= {
    waiting: [],
    known: new Set(),
    running: 0,
    burst: newBurst(),
    timer: null,
    ending: null,
    quietUntil: 0,
  };
  return s.watchQueue;
}

const isBurst = (q) => q.burst.total > 1;

// Only while the burst is being sent: once it stopped (the session ended) its message stands.
function drawProgress(app, q) {
  const b = q.burst;
  if (!b.sending) return;
  showToast(app, `Uploading ${fileCount(b.total)}… ${COUNTS.format(b.done)} done`, 'info', {
    ...BURST_TOAST,
    durationMs: 0,
  });
}

function scheduleProgress(app, q) {
  if (q.timer !== null) return;
  q.timer = app.clock.setTimeout(() => {
    q.timer = null;
    if (isBurst(q) && (q.running || q.waiting.length)) drawProgress(app, q);
  }, REDRAW_MS);
}

// Nothing waits and nothing runs: the burst's one result.
function finishBurst(app, q) {
  const b = q.burst;
  q.burst = newBurst();
  if (q.timer !== null) app.clock.clearTimeout(q.timer);
  q.timer = null;
  q.ending = null;
  if (!b.sending) return;
  const ok = b.failed.length === 0;
  reportUploaded(
    app,
    b.total,
    { ok, uploaded: new Array(b.uploaded), failed: b.failed },
    b.total > 1 ? BURST_TOAST : UPLOAD_TOAST,
  );
  // A lone file had its notification from its progress event; a burst has one for all.
  if (b.total > 1 && loadNotifPrefs(app).uploadResults) {
    if (ok) sendDesktopNotification(app, 'Upload completed', `${fileCount(b.uploaded)} uploaded to Files`);
    else
      sendDesktopNotification(
        app,
        'Upload failed',
        b.uploaded
          ? `${COUNTS.format(b.uploaded)} uploaded, ${COUNTS.format(b.failed.length)} failed`
          : b.failed[0]?.error || 'unknown error',
      );
  }
}

// The rest of the burst cannot go up (no session): it is dropped with one warning.
function dropWaiting(q) {
  for (const f of q.waiting) q.known.delete(f.path);
  q.waiting = [];
}

async function send(app, q, batch) {
  const b = q.burst;
  const paths = batch.map((f) => f.path);
  if (!b.sending) {
    if (!startSending(app, b.total, isBurst(q) ? BURST_TOAST : UPLOAD_TOAST)) {
      dropWaiting(q);
      return;
    }
    b.sending = true;
    if (isBurst(q)) drawProgress(app, q);
  }
  try {
    const reply = await invoke(app, 'upload_to_kitebin', { paths });
    b.uploaded += Array.isArray(reply?.uploaded) ? reply.uploaded.length : 0;
    if (Array.isArray(reply?.failed)) b.failed.push(...reply.failed);
  } catch (err) {
    const text = errorText(err);
    if (text.includes('not_authenticated') || !isBurst(q)) {
      // No session any more: nothing else of the burst can go up either.
      dropWaiting(q);
      b.sending = false;
      reportUploadError(app, err, isBurst(q) ? BURST_TOAST : UPLOAD_TOAST);
      return;
    }
    b.failed.push(...paths.map((path) => ({ path, error: text })));
  }
  b.done = b.uploaded + b.failed.length;
}

function pump(app, q) {
  while (q.running < AT_ONCE && q.waiting.length) {
    const batch = q.waiting.splice(0, isBurst(q) ? BATCH : 1);
    q.running += 1;
    send(app, q, batch).finally(() => {
      q.running -= 1;
      for (const f of batch) q.known.delete(f.path);
      if (q.running === 0 && q.waiting.length === 0) {
        if (!isBurst(q)) finishBurst(app, q);
        else {
          drawProgress(app, q);
          q.ending = app.clock.setTimeout(() => finishBurst(app, q), BURST_END_MS);
        }
      } else {
        if (isBurst(q)) scheduleProgress(app, q);
        pump(app, q);
      }
    });
  }
}

// `folder-watcher-file-detected`.
export function onWatchedFileDetected(app, p) {
  if (!p?.path) return;
  const q = queueOf(app);
  if (!app.state.token) {
    // Signed out, nothing can go up: one warning for a run of files, not one each.
    const now = app.clock.now();
    if (now >= q.quietUntil) {
      showToast(app, `Auto-uploading ${p.filename ?? ''}…`, 'info');
      startSending(app, 1);
    }
    q.quietUntil = now + SIGNED_OUT_QUIET_MS;
    return;
  }
  if (q.known.has(p.path)) return;
  q.known.add(p.path);
  if (q.ending !== null) {
    app.clock.clearTimeout(q.ending); // the burst goes on
    q.ending = null;
  }
  q.waiting.push({ path: p.path, name: p.filename ?? '' });
  q.burst.total += 1;
  app.log.info('Folder watcher detected new file:', p.filename);
  if (q.burst.total === 1) showToast(app, `Auto-uploading ${p.filename ?? ''}…`, 'info');
  else if (q.burst.sending) scheduleProgress(app, q);
  pump(app, q);
}

// A progress event of a file the queue sends as part of a burst: counted here, not toasted one by
// one. Answers whether it was such an event.
export function takeWatchedProgress(app, p) {
  const q = filesState(app).watchQueue;
  if (!q || !isBurst(q) || !q.known.has(p?.path)) return false;
  if (p.status === 'completed' || p.status === 'failed') {
    q.burst.done += 1;
    scheduleProgress(app, q);
  }
  return true;
}
