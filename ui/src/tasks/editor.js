// The task editor: the modal in which a task is created or edited, with its pickers (the tag and
// linked-task fields are fields.js, the project picker project.js), dirty tracking, saving,
// deleting, duplicating, pinning and refreshing.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { showToast } from '../kit/toast.js';
import { openDialog } from '../kit/dialog.js';
import { copyText } from '../kit/clipboard.js';
import { openGenericConfirm } from '../spine/frame.js';
import { board, STATUSES, STATUS_LABEL, PRIORITIES, assigneeValue } from './state.js';
import {
  attachmentsSectionHtml,
  loadAttachments,
  drawPending,
  attachPending,
  closeAttachPicker,
} from './attachments.js';
import { tasksBoot, refreshColumns } from './board.js';
import { descriptionToolsHtml, commentsSectionHtml, loadComments, stopDictation } from './comments.js';
import { ensureMeta, openQuietWindow } from './data.js';
import { addLinkedCode, addTag, chipsHtml, drawTagSuggest, linkTask, scheduleSuggestTags } from './fields.js';
import {
  assigneeOptions,
  priorityPill,
  statusDot,
  clearBanner,
  builtinBarHtml,
  runState,
  LOCK_TEXT,
  hideEditorError,
  isEditorOpen,
  linkSummary,
  showEditorError,
} from './parts.js';
import { pickerHtml, wirePicker, setPickerValue, closeAllPickers } from '../kit/picker.js';
import { projectOptions, wireProjectPicker } from './project.js';
import {
  scheduleSectionHtml,
  runsSectionHtml,
  wireSchedule,
  updateScheduleView,
  readScheduleForm,
  saveSchedule,
  gateOpen,
} from './schedule.js';
import { closeShare, isShareOpen } from './share.js';
import { BUILTIN, assigneeChanged, modelRowHtml, paintModelButton, taskModelMenu } from './model.js';
import { createMentionEditor } from '../kit/mention-editor.js';
import { loadLinkLists, mentionChosen, pageFieldHtml, repoFieldHtml, runbookFieldHtml, wireLinks } from './links.js';

const byId = (app, id) => app.doc.getElementById(id);
const taskPath = (id) => `/app/tasks/${encodeURIComponent(id)}`;

// ---- opening ----

// runbookReturn: the id of the runbook whose "Add task" dialog opened this editor for a new task; the
// editor hands the new task back there, or returns empty-handed when it closes without one.
// Another task (or this one again) opened over unsaved edits saves them first; when that save fails
// the editor stays as it is, with the edits and the error, and nothing else opens. `replacing` is the
// editor's own reopening after a save, `live` a refresh from the service.
export async function openEditor(app, id, { live = false, runbookReturn = null, replacing = false } = {}) {
  const b = board(app);
  if (!live && !replacing && isDirty(app) && !(await saveFromEditor(app, b.editor?.task?.id ?? null, { close: true })))
    return false;
  // Only the latest opening draws: a slow read of a task the user has moved on from is dropped.
  const seq = ++b.openSeq;
  const latest = () => seq === b.openSeq;
  b.openTaskId = id ?? null;
  if (!live) clearBanner(app);
  const meta = ensureMeta(app);
  let task = null;
  if (id) {
    try {
      const reply = await tasksRequest(app, 'GET', taskPath(id));
      if (!latest()) return false;
      task = reply?.task ?? null;
      if (task?.id) b.openTaskId = task.id;
    } catch (err) {
      if (!latest()) return false;
      const text = errorText(err);
      if (isEditorOpen(app)) showEditorError(app, text);
      else {
        const area = byId(app, 'tasks-error');
        if (area) {
          area.textContent = text;
          area.classList.remove('hidden');
          app.clock.setTimeout(() => area.classList.add('hidden'), 6000);
        }
      }
      if (live) throw err;
      return false;
    }
  }
  await meta;
  if (!latest()) return false;
  drawEditor(app, task, { runbookReturn: task ? null : runbookReturn });
  if (task) loadComments(app);
  return true;
}

// Redraws the open editor from a task the service just answered with, without reading it again.
export function showTaskInEditor(app, task) {
  const b = board(app);
  if (!isEditorOpen(app) || !task?.id || b.openTaskId !== task.id) return;
  clearBanner(app);
  drawEditor(app, task);
  loadComments(app);
}

// The assistant's bar of an existing task, from the board's copy of it.
function redrawBuiltinBar(app, id) {
  const bar = byId(app, 'task-builtin-bar');
  const t = board(app).tasks.find((x) => x.id === id);
  if (bar && t) bar.innerHTML = builtinBarHtml(t, app.clock.now());
}

export async function openEditorForRunbook(app, runbookId) {
  try {
    await openEditor(app, null, { runbookReturn: runbookId });
  } catch (err) {
    app.log.error('[tasksNewForRunbook] failed to open editor', err);
    closeEditor(app);
    return app.screens.runbooks.returnFromTaskEditor(null);
  }
  return undefined;
}

// The search palette's "New Task": the editor for a new task, its title already typed.
export async function openEditorWithTitle(app, title) {
  await openEditor(app, null);
  const field = byId(app, 'task-title');
  if (!field || !title) return;
  field.value = title;
  field.focus();
}

// ---- drawing ----

function editorHtml(app, task) {
  const b = board(app);
  const ed = b.editor;
  const isNew = !task;
  const locked = !isNew && runState(task) === 'running';
  const role = b.meta.team_role;
  const pinned = !!task?.pinned;
  const created = task?.created_at;
  const back = isNew && ed.runbookReturn;
  const head = `<div class="task-editor-head">
  ${
    back
      ? `<button type="button" class="icon-btn" data-action="tasksRequestCloseEditor" title="Back to Add task"
      aria-label="Back to Add task"><i class="bi bi-arrow-left"></i></button>`
      : ''
  }
  <h3>${isNew ? 'New Task' : 'Edit Task'}</h3>
  ${
    isNew
      ? ''
      : `<span class="task-editor-id" data-action="tasksCopyTaskId">${escapeHtml(task.id)}</span>
  <button type="button" id="task-copy-id" class="icon-btn" data-action="tasksCopyTaskId"
      title="Copy task ID"><i class="bi bi-clipboard"></i></button>`
  }
  ${
    created
      ? `<span id="task-created" class="task-created muted" data-action="tasksToggleCreated"
      title="${escapeHtml(new Date(created).toLocaleString())}"
  >Created ${escapeHtml(formatRelativeTime(created, app.clock.now()))}</span>`
      : ''
  }
  <span class="spacer"></span>
  ${
    !isNew && (role === 'owner' || role === 'builder')
      ? `<button type="button" id="task-share-btn"
      class="icon-btn${task.is_public ? ' active' : ''}" data-action="tasksOpenShareDialog"
      title="${task.is_public ? 'Shared publicly — manage link' : 'Share with a public link'}"
      ><i class="bi bi-share"></i></button>`
      : ''
  }
  ${
    isNew
      ? ''
      : `<button type="button" id="task-refresh-btn" class="icon-btn" data-action="tasksRefreshOpenTask"
      title="Refresh from server"><i class="bi bi-arrow-clockwise"></i></button>`
  }
  ${
    isNew
      ? ''
      : `<button type="button" id="task-duplicate-btn" class="icon-btn" data-action="tasksDuplicateFromEditor"
      title="Duplicate task"><i class="bi bi-copy"></i></button>`
  }
  <button type="button" id="task-expand-btn" class="icon-btn" data-action="tasksToggleModalExpand"
      title="${ed.wide ? 'Collapse' : 'Expand'}"
      aria-label="${ed.wide ? 'Collapse modal' : 'Expand modal'}"
      ><i class="bi ${ed.wide ? 'bi-fullscreen-exit' : 'bi-arrows-fullscreen'}"></i></button>
  ${
    isNew
      ? ''
      : `<button type="button" id="task-pin-btn" class="icon-btn${pinned ? ' active' : ''}"
      data-action="tasksTogglePin"
      title="${pinned ? 'Pinned to top — click to unpin' : 'Pin to top of column'}"
      ><i class="bi ${pinned ? 'bi-pin-angle-fill' : 'bi-pin-angle'}"></i></button>`
  }
  <button type="button" class="modal-close" data-action="tasksRequestCloseEditor" aria-label="Close">✕</button>
</div>`;
  const statusOpts = STATUSES.map(([k]) => ({ value: k, html: statusDot(k) }));
  const prioOpts = PRIORITIES.map(([k]) => ({ value: k, html: priorityPill(k) }));
  const body = `<div class="task-editor-body">
  <div id="task-editor-error" class="task-editor-error hidden" role="alert"></div>
  ${
    locked
      ? `<div class="builtin-lock-banner"><span>${LOCK_TEXT}</span
      ><button type="button" class="btn btn-small btn-danger" data-action="tasksStopBuiltin"
          data-task-id="${escapeHtml(task.id)}">Stop</button
  ></div>`
      : ''
  }
  <input id="task-title" class="task-title-input" type="text" maxlength="1000"
      placeholder="What do you want to accomplish?" value="${escapeHtml(task?.title ?? '')}"
      data-on-input="tasksEditorInput">
  ${descriptionToolsHtml(app)}
  <div id="task-description" class="task-description mention-box" contenteditable="true" role="textbox"
      aria-multiline="true"
      data-placeholder="Details, links, acceptance criteria… (type @ to reference a task, page, file or repo)"
      data-on-input="tasksOnDescInput"></div>
  <div class="task-editor-row">
    <label>Status ${pickerHtml(app, 'task-status', ed.status, statusOpts, { label: 'Status' })}</label>
    <label>Priority ${pickerHtml(app, 'task-priority', ed.priority, prioOpts, { label: 'Priority' })}</label>
    <label
    >Assignee ${pickerHtml(app, 'task-assignee', ed.assignee, assigneeOptions(b, { filter: false }), { label: 'Assignee' })}</label
    >
  </div>
  ${modelRowHtml(app, ed, { locked })}
  ${isNew ? '' : `<div id="task-builtin-bar">${builtinBarHtml(task, app.clock.now())}</div>`}
  <div class="task-editor-row">
    <label>Project ${pickerHtml(app, 'task-project', ed.project, projectOptions(b), { label: 'Project' })}</label>
    <button type="button" class="btn btn-small" data-action="tasksNewProject">New</button>
  </div>
  <div class="task-field"><span class="task-field-label">Tags</span>
    <div class="chips-input"><span id="task-tag-chips">${chipsHtml(ed.tags, 'tag')}</span>
    <input id="task-tag-input" type="text" placeholder="${ed.tags.length ? '' : 'e.g. seo, urgent'}"
        data-on-keydown="tasksTagKey" data-on-input="tasksTagInput" autocomplete="off"></div>
    <div id="task-tag-suggest" class="tag-suggest hidden"></div>
    <div id="task-tag-suggested" class="tag-suggested"></div>
  </div>
  ${repoFieldHtml(b, ed)}
  ${attachmentsSectionHtml()}
  <details id="task-additional"
      class="task-section"${ed.linked.length || ed.pages.length || ed.runbooks.length ? ' open' : ''}>
    <summary>Additional fields <span id="task-additional-summary"
        class="muted">${escapeHtml(linkSummary(ed))}</span></summary>
    <div class="task-field"><span class="task-field-label">Linked tasks</span>
      <div class="chips-input"><span id="task-linked-chips">${chipsHtml(ed.linked, 'linked')}</span>
      <input id="task-linked-input" type="text" placeholder="Search by task code or title…"
          data-on-keydown="tasksLinkedKey" data-on-input="tasksLinkedInput" autocomplete="off"></div>
      <div id="task-linked-suggest" class="tag-suggest hidden"></div>
    </div>
    ${pageFieldHtml(ed)}
    ${runbookFieldHtml(b, ed)}
    ${scheduleSectionHtml(app)}
  </details>
  ${runsSectionHtml()}
  ${isNew ? '' : commentsSectionHtml()}
</div>`;
  const foot = locked
    ? `<div class="task-editor-foot"><span class="spacer"></span>
  <button type="button" class="btn btn-ghost" data-action="tasksRequestCloseEditor">Close</button>
  <button type="button" class="btn btn-danger" data-action="tasksStopBuiltin"
      data-task-id="${escapeHtml(task.id)}">Stop Norvane</button>
</div>`
    : `<div class="task-editor-foot">
  ${isNew ? '' : '<button type="button" class="btn btn-danger" data-action="tasksDeleteFromEditor">Delete</button>'}
  <span class="spacer"></span>
  <button type="button" class="btn btn-ghost" data-action="tasksRequestCloseEditor">${back ? 'Back' : 'Cancel'}</button>
  <button type="button" id="task-save-btn" class="btn btn-primary"
      data-action="tasksSaveFromEditor">${isNew ? 'Create' : 'Save'}</button>
</div>`;
  return `<div class="modal-panel task-editor${ed.wide ? ' wide' : ''}${locked ? ' locked' : ''}" role="dialog"
      aria-modal="true">${head}${body}${foot}</div>`;
}

function drawEditor(app, task, { runbookReturn = null } = {}) {
  const b = board(app);
  // The box it wrote into is drawn anew.
  stopDictation(app);
  const wide = b.editor?.wide ?? false;
  b.editor = {
    task,
    wide,
    runbookReturn,
    status: task?.status ?? 'todo',
    priority: task?.priority ?? 'none',
    assignee: assigneeValue(task),
    model: task?.builtin_model ?? '',
    project: task?.project?.id ?? '',
    tags: Array.isArray(task?.tags) ? [...task.tags] : [],
    repositories: Array.isArray(task?.repositories) ? [...task.repositories] : [],
    linked: (Array.isArray(task?.associated_tasks) ? task.associated_tasks : []).map((x) => ({
      id: x.id,
      title: x.title ?? '',
      status: x.status ?? '',
    })),
    pages: (Array.isArray(task?.associated_pages) ? task.associated_pages : []).map((x) => ({
      id: x.id,
      slug: x.slug ?? '',
      title: x.title ?? '',
    })),
    runbooks: (Array.isArray(task?.runbooks) ? task.runbooks : []).map((x) => ({
      id: x.id,
      public_id: x.public_id ?? '',
      name: x.name ?? '',
      color: x.color ?? '',
    })),
    desc: null,
    comment: null,
    pending: [],
    scheduleKind: 'none',
    schedule: null,
    snapshot: null,
    suggestTimer: null,
    suggestFor: null,
    createdAbsolute: false,
  };
  byId(app, 'task-editor')?.remove();
  taskModelMenu(app).close();
  const overlay = app.doc.createElement('div');
  overlay.id = 'task-editor';
  overlay.className = 'quick-overlay task-editor-overlay';
  overlay.innerHTML = editorHtml(app, task);
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) requestCloseEditor(app);
  });
  app.doc.body.appendChild(overlay);
  const ed = b.editor;
  ed.desc = createMentionEditor(app, {
    boxId: 'task-description',
    onChoose: (result) => mentionChosen(app, result, { linkTask: (t) => linkTask(app, t) }),
  });
  ed.desc.setText(task?.description ?? '');
  ed.desc.attach();
  if (task) {
    ed.comment = createMentionEditor(app, { boxId: 'task-comment-input' });
    ed.comment.attach();
  }
  wireLinks(app);
  loadLinkLists(app);
  wireEditor(app);
  wireSchedule(app);
  if (task && runState(task) === 'running') lockEditor(app);
  if (b.editor.assignee === BUILTIN) paintModelButton(app);
  const title = byId(app, 'task-title');
  const desc = byId(app, 'task-description');
  for (const el of [title, desc]) el?.addEventListener('blur', () => scheduleSuggestTags(app));
  const tagInput = byId(app, 'task-tag-input');
  tagInput?.addEventListener('focus', () => drawTagSuggest(app));
  tagInput?.addEventListener('blur', () =>
    app.clock.setTimeout(() => byId(app, 'task-tag-suggest')?.classList.add('hidden'), 150),
  );
  if (task) loadAttachments(app);
  else drawPending(app);
  if (!task) app.clock.setTimeout(() => byId(app, 'task-title')?.focus(), 50);
  b.editor.snapshot = snapshot(app);
}

// While the assistant works the fields are read-only and the pickers ignore clicks.
function lockEditor(app) {
  for (const id of ['task-title', 'task-tag-input', 'task-repo-input', 'task-linked-input']) {
    const el = byId(app, id);
    if (el) el.disabled = true;
  }
  const desc = byId(app, 'task-description');
  if (desc) {
    desc.setAttribute('contenteditable', 'false');
    desc.classList.add('dimmed');
  }
  for (const id of ['task-status', 'task-priority', 'task-assignee', 'task-project'])
    byId(app, id)?.classList.add('locked');
  byId(app, 'task-desc-tools')?.classList.add('dimmed');
  const md = byId(app, 'task-desc-md');
  if (md) md.disabled = true;
}

function wireEditor(app) {
  const ed = () => board(app).editor;
  const simple = (id, key) =>
    wirePicker(app, id, (value) => {
      ed()[key] = value;
      setPickerValue(app, id, value);
    });
  simple('task-status', 'status');
  simple('task-priority', 'priority');
  wirePicker(app, 'task-assignee', (value) => {
    ed().assignee = value;
    setPickerValue(app, 'task-assignee', value);
    assigneeChanged(app, value);
    updateScheduleView(app);
  });
  wireProjectPicker(app);
}

// ---- dirty tracking ----

const inputText = (app, id) => String(byId(app, id)?.value ?? '').trim();

export function snapshot(app) {
  const ed = board(app).editor;
  if (!ed) return '';
  return JSON.stringify([
    byId(app, 'task-title')?.value ?? '',
    ed.desc?.text() ?? '',
    ed.status,
    ed.priority,
    ed.assignee,
    ed.project,
    ed.tags,
    ed.repositories,
    ed.linked.map((x) => x.id),
    ed.pending.length,
    inputText(app, 'task-tag-input'),
    inputText(app, 'task-repo-input'),
    inputText(app, 'task-linked-input'),
  ]);
}

export function isDirty(app) {
  const ed = board(app).editor;
  return !!ed && isEditorOpen(app) && snapshot(app) !== ed.snapshot;
}

// ---- closing ----

export function closeEditor(app) {
  const b = board(app);
  const runbookReturn = b.editor?.runbookReturn ?? null;
  byId(app, 'task-editor')?.remove();
  stopDictation(app);
  closeShare(app);
  closeAttachPicker(app);
  taskModelMenu(app).close();
  b.editor?.desc?.close();
  b.editor?.comment?.close();
  if (b.editor) app.clock.clearTimeout(b.editor.suggestTimer);
  b.editor = null;
  b.openTaskId = null;
  clearBanner(app);
  // Closed without creating a task: the runbook's "Add task" dialog opens again.
  if (runbookReturn) app.screens.runbooks.returnFromTaskEditor(null);
}

export function requestCloseEditor(app) {
  if (!isEditorOpen(app)) return;
  if (!isDirty(app)) {
    closeEditor(app);
    return;
  }
  const body = app.doc.createElement('p');
  body.textContent = "You've made changes that haven't been saved. Save them now, or discard them and close.";
  openDialog(app, {
    title: 'Discard unsaved changes?',
    body,
    className: 'task-dialog',
    buttons: [
      { label: 'Keep editing', kind: 'ghost' },
      { label: 'Discard', kind: 'danger', onClick: () => closeEditor(app) },
      {
        label: 'Save now',
        kind: 'primary',
        onClick: () => {
          saveFromEditor(app, board(app).openTaskId, { close: true });
        },
      },
    ],
  });
}

// Escape closes the editor as it closes a dialog: first the share pop-over over it or a menu open
// inside it, then the editor itself (asking first when it holds edits). Not while a dialog stands
// above it or the key belongs to something else in front of it (the search palette).
export function escapeEditor(app, e) {
  if (isShareOpen(app)) {
    closeShare(app);
    return true;
  }
  const overlay = byId(app, 'task-editor');
  if (!overlay || app.doc.querySelector('dialog[open]')) return false;
  const target = e?.target;
  if (target && target !== app.doc.body && target !== app.doc.documentElement && !overlay.contains(target))
    return false;
  if (overlay.querySelector('.opt-picker.open')) {
    closeAllPickers(app);
    return true;
  }
  const menu = taskModelMenu(app);
  if (menu.isOpen()) {
    menu.close();
    return true;
  }
  requestCloseEditor(app);
  return true;
}

// ---- saving ----

export function taskBody(app) {
  const b = board(app);
  const ed = b.editor;
  const body = {
    title: byId(app, 'task-title')?.value.trim() ?? '',
    description: ed.desc?.text() ?? '',
    status: ed.status,
    priority: ed.priority,
    tags: [...ed.tags],
    repositories: [...ed.repositories],
    associatedTaskIds: ed.linked.map((x) => x.id),
    associatedPageIds: ed.pages.map((x) => x.id),
    associatedRunbookIds: ed.runbooks.map((x) => x.id),
  };
  if (b.projects.length) body.projectId = ed.project || null;
  const a = ed.assignee;
  if (a === BUILTIN) {
    Object.assign(body, {
      assignee: 'builtin',
      assigneeAgentId: null,
      assigneeUserId: null,
      builtin_model: ed.model || null,
    });
  } else if (a.startsWith('agent:')) {
    Object.assign(body, { assigneeAgentId: a.slice(6), assigneeUserId: null, builtin_model: null });
  } else if (a.startsWith('user:')) {
    Object.assign(body, { assigneeUserId: a.slice(5), assigneeAgentId: null, builtin_model: null });
  } else {
    Object.assign(body, { assigneeAgentId: null, assigneeUserId: null, builtin_model: null });
  }
  return body;
}

function askMoveToTodo(app, status) {
  return new Promise((resolve) => {
    const body = app.doc.createElement('div');
    body.innerHTML = `<p>Norvane only starts working on tasks in the <strong>To-Do</strong
      > column. This one is in <strong>${escapeHtml(STATUS_LABEL[status] ?? status)}</strong
      >, so the countdown won’t start unless it’s in To-Do.</p
      ><p>Move it to To-Do so Norvane can start, or cancel to save it where it is.</p>`;
    let answered = false;
    openDialog(app, {
      title: 'Move this task to To-Do?',
      body,
      className: 'task-dialog',
      onClose: () => {
        if (!answered) resolve(false);
      },
      buttons: [
        {
          label: 'Cancel',
          kind: 'ghost',
          onClick: () => {
            answered = true;
            resolve(false);
          },
        },
        {
          label: 'Move to To-Do',
          kind: 'primary',
          onClick: () => {
            answered = true;
            resolve(true);
          },
        },
      ],
    });
  });
}

// Answers whether the task was saved.
export async function saveFromEditor(app, id, { close = false } = {}) {
  const b = board(app);
  const ed = b.editor;
  if (!ed || !isEditorOpen(app)) return false;
  hideEditorError(app);
  const title = byId(app, 'task-title')?.value.trim() ?? '';
  if (!title) {
    showEditorError(app, 'Title is required.');
    return false;
  }
  const tagInput = byId(app, 'task-tag-input');
  if (tagInput && tagInput.value.trim()) {
    addTag(app, tagInput.value);
    tagInput.value = '';
  }
  const linkInput = byId(app, 'task-linked-input');
  if (linkInput && linkInput.value.trim() && addLinkedCode(app, linkInput.value)) linkInput.value = '';
  const body = taskBody(app);
  const read = gateOpen(ed.assignee) ? readScheduleForm(app) : null;
  if (read?.error) {
    showEditorError(app, read.error);
    return false;
  }
  const scheduled = !!read && read.record.kind !== 'none';
  if (ed.assignee === 'builtin:norvane' && body.status !== 'todo' && !scheduled) {
    if (await askMoveToTodo(app, body.status)) {
      body.status = 'todo';
      ed.status = 'todo';
      setPickerValue(app, 'task-status', 'todo');
    }
  }
  const btn = byId(app, 'task-save-btn');
  const label = btn?.textContent;
  if (btn) {
    btn.disabled = true;
    btn.innerHTML = '<span class="spinner" aria-hidden="true"></span><span class="sr-only">Saving…</span>';
  }
  const restore = () => {
    if (btn) {
      btn.disabled = false;
      btn.textContent = label;
    }
  };
  try {
    let taskId = id;
    if (id) await tasksRequest(app, 'PUT', taskPath(id), body);
    else {
      const reply = await tasksRequest(app, 'POST', '/app/tasks', body);
      taskId = reply?.task?.id ?? null;
    }
    openQuietWindow(app);
    if (!id && taskId && ed.pending.length) await attachPending(app, taskId, ed.pending);
    if (read && taskId) await saveSchedule(app, taskId, read.record);
    if (id) restore();
    const runbookReturn = id ? null : ed.runbookReturn;
    ed.runbookReturn = null;
    await tasksBoot(app).catch(() => {});
    if (runbookReturn && taskId) {
      showToast(app, 'Task created', 'success');
      closeEditor(app);
      app.screens.runbooks.returnFromTaskEditor({ id: taskId, title: body.title, status: body.status });
    } else if (close) closeEditor(app);
    else if (id) {
      redrawBuiltinBar(app, id);
      if (board(app).editor) board(app).editor.snapshot = snapshot(app);
    } else if (taskId) await openEditor(app, taskId, { replacing: true });
    else closeEditor(app);
    return true;
  } catch (err) {
    showEditorError(app, errorText(err));
    restore();
    return false;
  }
}

// ---- deleting, duplicating, pinning, refreshing ----

function cantDelete(app, runbooks) {
  const n = runbooks.length;
  const body = app.doc.createElement('p');
  body.textContent =
    n === 1
      ? 'This task is part of 1 runbook. Remove it from the runbook before deleting.'
      : `This task is part of ${n} runbooks. Remove it from each runbook before deleting.`;
  openDialog(app, {
    title: "Can't delete this task",
    body,
    className: 'task-dialog',
    buttons: [
      ...runbooks.map((r) => ({
        label: r?.name || 'Runbook',
        onClick: () => {
          closeEditor(app);
          app.screens.runbooks.open(r?.id);
        },
      })),
      { label: 'Close', kind: 'ghost' },
    ],
  });
}

export function deleteFromEditor(app) {
  const id = board(app).openTaskId;
  if (!id) return;
  openGenericConfirm(
    app,
    'Delete this task?',
    'This cannot be undone. The task and all of its comments will be permanently removed.',
    async () => {
      try {
        await tasksRequest(app, 'DELETE', taskPath(id));
        closeEditor(app);
        await refreshColumns(app);
      } catch (err) {
        if (err?.status === 409 && err?.body?.code === 'in_runbook') {
          cantDelete(app, Array.isArray(err.body.runbooks) ? err.body.runbooks : []);
          return;
        }
        showEditorError(app, errorText(err));
      }
    },
  );
}

export async function duplicateFromEditor(app) {
  const id = board(app).openTaskId;
  const btn = byId(app, 'task-duplicate-btn');
  if (!id) return;
  if (btn) btn.disabled = true;
  try {
    const reply = await tasksRequest(app, 'POST', `${taskPath(id)}/duplicate`);
    closeEditor(app);
    await refreshColumns(app);
    if (reply?.task?.id) await openEditor(app, reply.task.id);
  } catch (err) {
    showEditorError(app, errorText(err) || 'Could not duplicate the task.');
    if (btn) btn.disabled = false;
  }
}

export async function togglePin(app) {
  const b = board(app);
  const id = b.openTaskId;
  const btn = byId(app, 'task-pin-btn');
  if (!id) return;
  if (btn) btn.disabled = true;
  const current = b.tasks.find((t) => t.id === id)?.pinned ?? b.editor?.task?.pinned ?? false;
  const want = !current;
  try {
    const reply = await tasksRequest(app, 'PUT', taskPath(id), { pinned: want });
    const pinned = typeof reply?.task?.pinned === 'boolean' ? reply.task.pinned : want;
    const t = b.tasks.find((x) => x.id === id);
    if (t) t.pinned = pinned;
    if (b.editor?.task) b.editor.task.pinned = pinned;
    if (btn) {
      btn.classList.toggle('active', pinned);
      btn.title = pinned ? 'Pinned to top — click to unpin' : 'Pin to top of column';
      btn.innerHTML = `<i class="bi ${pinned ? 'bi-pin-angle-fill' : 'bi-pin-angle'}"></i>`;
    }
    openQuietWindow(app);
    await refreshColumns(app);
  } catch (err) {
    showEditorError(app, errorText(err));
  } finally {
    const now = byId(app, 'task-pin-btn');
    if (now) now.disabled = false;
  }
}

export async function refreshOpenTask(app) {
  const id = board(app).openTaskId;
  const btn = byId(app, 'task-refresh-btn');
  if (!id) return;
  if (btn) {
    btn.disabled = true;
    btn.querySelector('i')?.classList.add('spinning');
  }
  try {
    await openEditor(app, id, { live: true });
    clearBanner(app);
  } catch (err) {
    showEditorError(app, errorText(err) || 'Failed to refresh task');
    const again = byId(app, 'task-refresh-btn');
    if (again) {
      again.disabled = false;
      again.querySelector('i')?.classList.remove('spinning');
    }
  }
}

export function toggleExpand(app) {
  const ed = board(app).editor;
  if (!ed) return;
  ed.wide = !ed.wide;
  app.doc.querySelector('#task-editor .task-editor')?.classList.toggle('wide', ed.wide);
  const btn = byId(app, 'task-expand-btn');
  if (btn) {
    btn.title = ed.wide ? 'Collapse' : 'Expand';
    btn.setAttribute('aria-label', ed.wide ? 'Collapse modal' : 'Expand modal');
    btn.innerHTML = `<i class="bi ${ed.wide ? 'bi-fullscreen-exit' : 'bi-arrows-fullscreen'}"></i>`;
  }
  closeAllPickers(app);
}

export async function copyTaskId(app) {
  const id = board(app).openTaskId;
  if (!id) return;
  const ok = await copyText(app, id);
  const btn = byId(app, 'task-copy-id');
  if (!btn) return;
  btn.title = ok ? `Copied: ${id}` : 'Could not copy';
  btn.classList.add(ok ? 'copied' : 'copy-failed');
  app.clock.setTimeout(() => {
    btn.title = 'Copy task ID';
    btn.classList.remove('copied', 'copy-failed');
  }, 1500);
}

export function toggleCreated(app) {
  const ed = board(app).editor;
  const el = byId(app, 'task-created');
  const at = ed?.task?.created_at;
  if (!el || !at) return;
  ed.createdAbsolute = !ed.createdAbsolute;
  el.textContent = ed.createdAbsolute
    ? `Created ${new Date(at).toLocaleString()}`
    : `Created ${formatRelativeTime(at, app.clock.now())}`;
}

export const editorActions = {
  tasksOpenEditor: (app, el) => openEditor(app, el?.getAttribute?.('data-task-id') || null),
  tasksCloseEditor: (app) => closeEditor(app),
  tasksRequestCloseEditor: (app) => requestCloseEditor(app),
  tasksSaveFromEditor: (app) => saveFromEditor(app, board(app).editor?.task?.id ?? null),
  tasksDeleteFromEditor: (app) => deleteFromEditor(app),
  tasksDuplicateFromEditor: (app) => duplicateFromEditor(app),
  tasksTogglePin: (app) => togglePin(app),
  tasksRefreshOpenTask: (app) => refreshOpenTask(app),
  tasksToggleModalExpand: (app) => toggleExpand(app),
  tasksCopyTaskId: (app) => copyTaskId(app),
  tasksToggleCreated: (app) => toggleCreated(app),
  tasksEditorInput: () => undefined,
};
