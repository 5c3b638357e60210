// The built-in assistant's actions on tasks: Undo and Start now during the countdown, Stop while it
// runs, and the offer to hand a commented task back to it. Its bar is drawn by parts.js.
import { tasksRequest } from '../kit/requests.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { board } from './state.js';
import { refreshColumns } from './board.js';
import { openQuietWindow } from './data.js';
import { openEditor, showTaskInEditor } from './editor.js';
import { showBoardError, isEditorOpen, taskConfirm } from './parts.js';
import { addComment } from './comments.js';

const base = (id) => `/app/tasks/${encodeURIComponent(id)}`;

function failed(app, err) {
  showBoardError(app, errorText(err));
}

async function reopenIfOpen(app, id) {
  if (isEditorOpen(app) && board(app).openTaskId === id) await openEditor(app, id, { live: true }).catch(() => {});
}

export async function undoWarmup(app, id) {
  try {
    await tasksRequest(app, 'PUT', base(id), { assigneeAgentId: null, assigneeUserId: null });
    openQuietWindow(app);
    await refreshColumns(app);
    await reopenIfOpen(app, id);
  } catch (err) {
    failed(app, err);
  }
}

export async function stopBuiltin(app, id) {
  const yes = await taskConfirm(
    app,
    'Stop Norvane?',
    `This moves the task back to <strong>To-Do</strong
    > and unassigns Norvane. Your task and comments are kept — edit it and assign Norvane again to re-run.`,
    'Stop Norvane',
  );
  if (!yes) return;
  try {
    await tasksRequest(app, 'POST', `${base(id)}/stop`, {});
    openQuietWindow(app);
    await refreshColumns(app);
    await reopenIfOpen(app, id);
  } catch (err) {
    failed(app, err);
  }
}

export async function startNow(app, id) {
  const yes = await taskConfirm(
    app,
    'Start Norvane now?',
    'This skips the remaining countdown and starts Norvane on this task right away. While it runs, the task’s fields are locked until it finishes or you stop it.',
    'Start now',
  );
  if (!yes) return;
  try {
    const reply = await tasksRequest(app, 'POST', `${base(id)}/start-now`, {});
    openQuietWindow(app);
    const t = reply?.task;
    if (t) {
      const b = board(app);
      const i = b.tasks.findIndex((x) => x.id === t.id);
      if (i >= 0) b.tasks[i] = t;
      showTaskInEditor(app, t);
    }
    refreshColumns(app);
  } catch (err) {
    failed(app, err);
  }
}

// After the user commented on a task the assistant worked on and left in Verify unassigned, offer
// to hand it back; at most once per task per page session.
export async function handBackPrompt(app, taskId, comments) {
  const b = board(app);
  if (!b.handBackShown) b.handBackShown = new Set();
  if (!taskId || b.handBackShown.has(taskId) || !comments.some((c) => c?.author_builtin)) return;
  let t;
  try {
    t = (await tasksRequest(app, 'GET', base(taskId)))?.task;
  } catch {
    return;
  }
  if (!t || t.status !== 'verify' || t.assignee_builtin || t.assignee_agent_id || t.assignee_user_id) return;
  b.handBackShown.add(taskId);
  const yes = await taskConfirm(
    app,
    'Have Norvane pick this back up?',
    `You just commented on a task <strong>Norvane</strong> previously worked on, now sitting in <strong>Verify</strong
    >. Want to move it back to <strong>To-Do</strong> and re-assign Norvane so it acts on your comment?`,
    'Move to To-Do & assign Norvane',
  );
  if (!yes) return;
  try {
    await tasksRequest(app, 'PUT', base(taskId), {
      assignee: 'builtin',
      assigneeAgentId: null,
      assigneeUserId: null,
      status: 'todo',
    });
    await refreshColumns(app);
    await reopenIfOpen(app, taskId);
    showToast(app, 'Moved to To-Do — Norvane will start shortly.', 'success');
  } catch (err) {
    failed(app, err);
  }
}

const fromEvent = (e) => {
  e?.stopPropagation?.();
  e?.preventDefault?.();
};

export const builtinActions = {
  // A comment, then the offer to hand the task back to the assistant.
  tasksAddCommentSubmit: async (app) => {
    const added = await addComment(app);
    if (added) await handBackPrompt(app, added.id, added.comments);
  },
  tasksUndoWarmup: (app, el, e) => {
    fromEvent(e);
    return undoWarmup(app, el.getAttribute('data-task-id'));
  },
  tasksStopBuiltin: (app, el, e) => {
    fromEvent(e);
    return stopBuiltin(app, el.getAttribute('data-task-id') || board(app).openTaskId);
  },
  tasksStartNow: (app, el, e) => {
    fromEvent(e);
    return startNow(app, el.getAttribute('data-task-id'));
  },
};
