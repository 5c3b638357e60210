// Live updates of the board and the open editor from the task stream, its reconnection, the quiet
// window after local writes, the stale-task banner and the once-a-second ticker.
import { createStream } from '../kit/stream.js';
import { tasksRequest } from '../kit/requests.js';
import { showToast } from '../kit/toast.js';
import { errorText } from '../kit/text.js';
import { board } from './state.js';
import { gentleRefresh, refreshColumns } from './board.js';
import { inQuiet } from './data.js';
import { openEditor, isDirty, closeEditor } from './editor.js';
import { isEditorOpen, showEditorError, clearBanner, formatCountdown, runState } from './parts.js';

export function taskStream(app) {
  const b = board(app);
  if (!b.stream) {
    b.stream = createStream(app, {
      command: 'tasks_stream',
      cancel: 'tasks_stream_cancel',
      prefix: 'tasks',
      onReconnect: () => {
        if (app.state.panel === 'tasks' && !board(app).loading) gentleRefresh(app);
      },
    });
  }
  return b.stream;
}

export function onTasksChange(app, payload) {
  if (!payload || !app.state.token) return;
  if (payload.event === 'ready') {
    taskStream(app).ready();
    return;
  }
  if (payload.event !== 'change') return;
  const data = payload.data && typeof payload.data === 'object' ? payload.data : {};
  if (data.type === 'task.activity') return;
  const b = board(app);
  if (isEditorOpen(app) && b.openTaskId) coalesce(app, data);
  if (app.state.panel === 'tasks' && !b.loading) {
    app.clock.clearTimeout(b.boardDebounce);
    b.boardDebounce = app.clock.setTimeout(() => {
      b.boardDebounce = null;
      if (app.state.panel === 'tasks' && !b.loading) gentleRefresh(app);
    }, 300);
  }
}

function coalesce(app, data) {
  const b = board(app);
  if (data.type === 'task.deleted' || data.type === 'tasks.cleared') {
    app.clock.clearTimeout(b.waitingTimer);
    b.waitingTimer = null;
    b.waitingChange = null;
    handleOpenTaskChange(app, data);
    return;
  }
  // A change of another task would be dropped by the handler anyway; letting it replace a waiting
  // change of the open task would lose that one.
  if (data.taskId && data.taskId !== b.openTaskId) return;
  const first = !b.waitingTimer;
  b.waitingChange = data;
  if (!first) return;
  b.waitingTimer = app.clock.setTimeout(() => {
    const change = b.waitingChange;
    b.waitingTimer = null;
    b.waitingChange = null;
    if (change) handleOpenTaskChange(app, change);
  }, 300);
}

export async function handleOpenTaskChange(app, data) {
  const b = board(app);
  if (!isEditorOpen(app) || data.type === 'task.activity') return;
  const open = b.openTaskId;
  const removal = data.type === 'task.deleted' || data.type === 'tasks.cleared';
  const concerns =
    data.type === 'tasks.cleared' || (data.type === 'task.deleted' && !data.taskId) || data.taskId === open;
  if (!concerns || !open) return;
  if (inQuiet(app)) {
    if (!removal) lockRecheck(app);
    return;
  }
  b.staleGen += 1;
  if (removal) {
    showBanner(app, 'deleted');
    return;
  }
  if (isDirty(app)) {
    if (b.banner === 'stale') return;
    showBanner(app, 'stale');
    lockRecheck(app);
    return;
  }
  if (b.editorRefreshing) return;
  b.editorRefreshing = true;
  try {
    await openEditor(app, open, { live: true });
    if (board(app).openTaskId === open && isEditorOpen(app)) {
      clearBanner(app);
      showToast(app, 'Task updated', 'info');
    }
  } catch (err) {
    showEditorError(app, errorText(err) || 'Could not refresh task');
  } finally {
    b.editorRefreshing = false;
  }
}

// ---- banner ----

export function showBanner(app, kind) {
  const b = board(app);
  b.banner = kind;
  let bar = app.doc.getElementById('tasks-stale-banner');
  if (!bar) {
    bar = app.doc.createElement('div');
    bar.id = 'tasks-stale-banner';
    bar.className = 'tasks-stale-banner';
    bar.setAttribute('role', 'status');
    app.doc.body.appendChild(bar);
  }
  bar.replaceChildren();
  const text = app.doc.createElement('span');
  const button = (label, action) => {
    const btn = app.doc.createElement('button');
    btn.type = 'button';
    btn.className = 'btn btn-small';
    btn.textContent = label;
    btn.setAttribute('data-action', action);
    return btn;
  };
  if (kind === 'deleted') {
    text.textContent = 'This task was deleted';
    bar.append(text, button('Close', 'tasksBannerClose'));
  } else {
    text.textContent = 'This task was updated while you were editing';
    bar.append(text, button('Dismiss', 'tasksBannerDismiss'), button('Update', 'tasksBannerUpdate'));
  }
}

export const bannerActions = {
  tasksBannerClose: (app) => {
    clearBanner(app);
    closeEditor(app);
  },
  tasksBannerDismiss: (app) => {
    const b = board(app);
    b.dismissedGen = b.staleGen;
    b.banner = null;
    app.doc.getElementById('tasks-stale-banner')?.remove();
  },
  tasksBannerUpdate: async (app) => {
    const id = board(app).openTaskId;
    clearBanner(app);
    if (id) await openEditor(app, id, { live: true }).catch((err) => showEditorError(app, errorText(err)));
  },
};

// ---- lock re-check ----

function shownLockState(app) {
  const d = app.doc;
  if (d.querySelector('.task-editor .builtin-lock-banner')) return 'running';
  if (d.querySelector('.task-editor .builtin-countdown-label')) return 'warming';
  return 'none';
}

export async function lockRecheck(app) {
  const b = board(app);
  const id = b.openTaskId;
  if (b.lockCheckRunning || !id || !isEditorOpen(app)) return;
  const t = b.tasks.find((x) => x.id === id);
  const shown = shownLockState(app);
  if (!(t?.assignee_builtin && t?.builtin_run_state) && shown === 'none') return;
  b.lockCheckRunning = true;
  try {
    const reply = await tasksRequest(app, 'GET', `/app/tasks/${encodeURIComponent(id)}`);
    const task = reply?.task;
    if (!task || b.openTaskId !== id || !isEditorOpen(app)) return;
    const i = b.tasks.findIndex((x) => x.id === id);
    if (i >= 0) b.tasks[i] = task;
    else b.tasks.push(task);
    // The state as the editor draws it: a run state other than warming or running draws nothing.
    if (runState(task) !== shown && !isDirty(app)) await openEditor(app, id, { live: true });
  } catch {
    // silent
  } finally {
    b.lockCheckRunning = false;
  }
}

// ---- ticker ----

export function tick(app) {
  const b = board(app);
  const now = app.clock.now();
  const countdowns = app.doc.querySelectorAll('[data-countdown-at]');
  for (const el of countdowns) {
    const at = Date.parse(el.getAttribute('data-countdown-at'));
    const left = at - now;
    if (left > 0) el.textContent = formatCountdown(left);
    else {
      const label = el.closest('.builtin-countdown-label');
      if (label) label.textContent = 'Norvane starting…';
      else el.textContent = 'starting…';
    }
  }
  const active = countdowns.length > 0 || !!app.doc.querySelector('.builtin-running-bar');
  if (!active) b.fallbackTicks = 0;
  else if (!taskStream(app).state.active && app.state.panel === 'tasks' && !isEditorOpen(app) && !b.loading) {
    b.fallbackTicks += 1;
    if (b.fallbackTicks % 12 === 0) refreshColumns(app);
  }
  if (isEditorOpen(app) && b.openTaskId && app.state.panel === 'tasks') {
    b.lockTicks += 1;
    if (b.lockTicks % 4 === 0) lockRecheck(app);
  } else b.lockTicks = 0;
}

export function startTicker(app) {
  const b = board(app);
  if (b.ticker) return;
  const every =
    app.clock.setInterval ??
    ((fn, ms) => {
      const loop = () => {
        fn();
        app.clock.setTimeout(loop, ms);
      };
      return app.clock.setTimeout(loop, ms);
    });
  b.ticker = every(() => tick(app), 1000);
}
