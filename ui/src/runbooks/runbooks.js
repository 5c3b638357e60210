// The Runbooks screen: runbooks as tiles or a sortable table, one runbook's detail with its steps,
// and the form that creates or edits a runbook. Runs, triggers and templates are in runs.js,
// triggers.js and templates.js.
import { escapeHtml, errorText } from '../kit/text.js';
import { shortAgo } from '../kit/time.js';
import { showToast } from '../kit/toast.js';
import { runbooksRequest, tasksRequest, projectsRequest, mailboxesRequest } from '../kit/requests.js';
import { openGenericConfirm, switchPanel } from '../spine/frame.js';
import { onKey } from '../spine/events.js';
import Sortable from 'sortablejs';
import { openExternalUrl } from '../kit/bridge.js';
import { plural } from '../kit/plural.js';
import { PALETTE, SORT_COLUMNS, docsUrl, enc, isRunning, rbState, sortRunbooks, validRunbookSort } from './state.js';
import {
  badgesHtml,
  closeDialog,
  closeTopmost,
  copyWithToast,
  dialog,
  dialogTurn,
  dot,
  helpBtn,
  projectChip,
  showDialog,
  toggleHelp,
  toggleInboxPop,
  inboxPopPointer,
} from './parts.js';
import { modelButtonHtml, toggleStepModelMenu, loadStepModels } from './models.js';

const runs = (app) => rbState(app).runs;

const byId = (app, id) => app.doc.getElementById(id);
const root = (app) => byId(app, 'runbooks-root');
const onScreen = (app) => app.state.panel === 'runbooks' && !!root(app);
const toastErr = (app, err, fallback) => showToast(app, errorText(err) || fallback || 'Something went wrong', 'error');
// A change to a step answers with the steps of the runbook it was made on; they are kept only while
// that runbook is still the one open.
const stillOpen = (app, id) => String(rbState(app).current?.runbook?.id) === String(id);

// List ----------------------------------------------------------------------------------------------

function listHtml(app) {
  const s = rbState(app);
  const n = s.runbooks.length;
  const toolbar = `<div class="rb-toolbar"><span class="rb-count">${plural(n, 'runbook', 'runbooks')}</span>
    <div class="rb-toolbar-right">
      <button type="button" class="icon-btn${s.displayView === 'tile' ? ' active' : ''}" title="Tile view"
          data-action="rbSetDisplay" data-view="tile"><i class="bi bi-grid"></i></button>
      <button type="button" class="icon-btn${s.displayView === 'list' ? ' active' : ''}" title="List view"
          data-action="rbSetDisplay" data-view="list"><i class="bi bi-list-ul"></i></button>
      ${
        s.templatesEnabled
          ? `<button type="button" class="btn btn-sm"
          data-action="rbBrowseTemplates">Browse Templates</button>`
          : ''
      }
      <button type="button" class="btn btn-sm btn-primary" data-action="rbNew">New Runbook</button>
    </div></div>`;
  if (!n)
    return `${toolbar}<div class="rb-empty"
        ><p>No runbooks yet.</p
        ><p class="muted">Create one to run a sequence of tasks together.</p
    ></div>`;
  if (s.displayView === 'list') return toolbar + tableHtml(app);
  const tiles = s.runbooks
    .map(
      (rb) => `<div class="rb-tile" data-action="rbOpen" data-rb-id="${escapeHtml(rb.id)}">
      <div class="rb-tile-name">${dot(rb.color)}${escapeHtml(rb.name)}</div>
      ${rb.description ? `<div class="rb-tile-desc muted">${escapeHtml(rb.description)}</div>` : ''}
      <div class="rb-tile-meta"
          ><span>${plural(Number(rb.step_count) || 0, 'task', 'tasks')}</span
        >${
          Number(rb.run_count)
            ? `<span
      >${plural(Number(rb.run_count), 'run', 'runs')}</span>`
            : ''
        }${projectChip(rb.project)}</div
      >
      <div class="rb-badges">${badgesHtml(rb)}</div></div>`,
    )
    .join('');
  return `${toolbar}<div class="rb-tiles">${tiles}</div>`;
}

function tableHtml(app) {
  const s = rbState(app);
  const [col, dir] = s.sort.split('_');
  const heads = SORT_COLUMNS.map(([k, label]) => {
    const mark = k === col ? (dir === 'asc' ? ' ▲' : ' ▼') : '';
    return `<th tabindex="0" class="rb-th${k === col ? ' sorted' : ''}" data-action="rbSortBy"
        data-on-keydown="rbSortKey" data-col="${k}"
        aria-sort="${k === col ? (dir === 'asc' ? 'ascending' : 'descending') : 'none'}">${label}${mark}</th>`;
  }).join('');
  const now = app.clock.now();
  const rows = sortRunbooks(s.runbooks, s.sort)
    .map((rb) => {
      const badges = badgesHtml(rb);
      const last =
        rb.last_run_at && shortAgo(rb.last_run_at, now)
          ? `<span title="${escapeHtml(new Date(rb.last_run_at).toLocaleString())}"
          >${escapeHtml(shortAgo(rb.last_run_at, now))}</span>`
          : '—';
      return `<tr class="rb-row" data-action="rbOpen" data-rb-id="${escapeHtml(rb.id)}">
      <td>${dot(rb.color)}${escapeHtml(rb.name)}</td><td>${Number(rb.step_count) || 0}</td>
      <td>${projectChip(rb.project) || '—'}</td><td>${badges || '—'}</td>
      <td>${Number(rb.run_count) || '—'}</td><td>${last}</td></tr>`;
    })
    .join('');
  return `<table class="rb-table"><thead><tr>${heads}</tr></thead><tbody>${rows}</tbody></table>`;
}

// Detail --------------------------------------------------------------------------------------------

export function headHtml(app) {
  const s = rbState(app);
  const rb = s.current?.runbook ?? {};
  const steps = s.current?.steps ?? [];
  const stats = s.current?.stats;
  let rate = '';
  if (stats && typeof stats.total === 'number' && stats.total > 0) {
    const runs = `(${plural(stats.total, 'run', 'runs')})`;
    rate = `<span class="rb-rate"
    >${typeof stats.success_rate === 'number' ? `${Math.round(stats.success_rate)}% success ` : ''}${runs}</span>`;
  }
  const running = isRunning(s);
  return `<div class="rb-head">
    <div class="rb-head-title">${dot(rb.color)}<h2>${escapeHtml(rb.name)}</h2></div>
    ${rb.description ? `<div class="muted">${escapeHtml(rb.description)}</div>` : ''}
    <div class="rb-head-meta"
        ><span>${plural(steps.length, 'task', 'tasks')}</span>${projectChip(rb.project)}${rate}<span class="rb-badges"
      >${badgesHtml(rb)}</span></div>
    <div class="rb-head-actions">
      ${
        running
          ? `<button type="button" class="btn btn-sm"
          data-action="rbStop"
      >Stop</button>`
          : `<button type="button"
          class="btn btn-sm btn-primary" data-action="rbPlay">Play</button>`
      }
      <button type="button" class="btn btn-sm" data-action="rbTriggers">Triggers</button>
      <button type="button" class="btn btn-sm" id="rb-edit-btn"
          data-action="rbEdit"${running ? ' disabled' : ''}>Edit</button>
      <button type="button" class="btn btn-sm btn-danger" id="rb-delete-btn"
          data-action="rbDelete"${running ? ' disabled' : ''}>Delete</button>
    </div></div>`;
}

function stepsHtml(app) {
  const s = rbState(app);
  const steps = s.current?.steps ?? [];
  if (!steps.length) return '<div class="rb-steps-empty muted">No tasks yet. Add tasks to build the sequence.</div>';
  return steps
    .map(
      (st, i) => `<div class="rb-step" data-step-id="${escapeHtml(st.id)}">
      <span class="rb-drag" title="Drag to reorder"><i class="bi bi-grip-vertical"></i></span>
      <span class="rb-pos">${i + 1}</span>
      <button type="button" class="rb-step-title" data-action="rbOpenTask"
          data-task-id="${escapeHtml(st.task_id)}">${escapeHtml(st.title || st.task_id)}</button>
      <span class="rb-status">${escapeHtml(st.status)}</span>
      ${modelButtonHtml(app, st)}
      <label class="rb-must"
          ><input type="checkbox" data-on-change="rbMustComplete"
              data-step-id="${escapeHtml(st.id)}"${st.must_complete ? ' checked' : ''}> must complete</label
      >${helpBtn('must-complete')}
      <button type="button" class="icon-btn rb-remove" title="Remove from runbook" data-action="rbRemoveStep"
          data-task-id="${escapeHtml(st.task_id)}">×</button>
    </div>`,
    )
    .join('');
}

function detailHtml(app) {
  return `<div class="rb-detail">
    <button type="button" class="btn btn-sm rb-back" data-action="rbBackToList">All runbooks</button>
    <div id="rb-head-host">${headHtml(app)}</div>
    <div id="rb-run-panel">${runs(app).panelHtml(app)}</div>
    <div class="rb-section-head"
        ><h3>Steps</h3
        ><button type="button" class="btn btn-sm" data-action="rbAddTask">Add task</button
    ></div>
    <div id="rb-steps" class="rb-steps">${stepsHtml(app)}</div>
    <div class="rb-section-head"><h3>Run history</h3></div>
    <div id="rb-history">${runs(app).historyHtml(app)}</div>
  </div>`;
}

export function drawDetail(app) {
  if (!onScreen(app)) return;
  rbState(app).modelMenu?.close();
  root(app).innerHTML = detailHtml(app);
  bindSortable(app);
}

export function redrawHead(app) {
  const host = byId(app, 'rb-head-host');
  if (host) host.innerHTML = headHtml(app);
}

function redrawSteps(app) {
  rbState(app).modelMenu?.close();
  const host = byId(app, 'rb-steps');
  if (host) host.innerHTML = stepsHtml(app);
  redrawHead(app);
  bindSortable(app);
}

function drawList(app) {
  if (onScreen(app)) root(app).innerHTML = listHtml(app);
}

function bindSortable(app) {
  const s = rbState(app);
  s.sortable?.destroy?.();
  s.sortable = null;
  const host = byId(app, 'rb-steps');
  if (!host || !s.current?.steps?.length) return;
  try {
    s.sortable = Sortable.create(host, { handle: '.rb-drag', animation: 150, onEnd: () => reorder(app) });
  } catch (err) {
    app.log.warn('step reordering unavailable', err);
  }
}

async function reorder(app) {
  const s = rbState(app);
  const id = s.current?.runbook?.id;
  const order = Array.from(app.doc.querySelectorAll('#rb-steps .rb-step'), (el) => el.getAttribute('data-step-id'));
  // A drop where the step already was changes nothing and is not sent.
  if (order.join('\n') === (s.current?.steps ?? []).map((st) => String(st.id)).join('\n')) return undefined;
  try {
    const reply = await runbooksRequest(app, 'POST', `/app/runbooks/${enc(id)}/reorder`, { order });
    if (!stillOpen(app, id)) return undefined;
    const byStep = new Map((s.current.steps ?? []).map((st) => [String(st.id), st]));
    s.current.steps = Array.isArray(reply?.steps) ? reply.steps : order.map((o) => byStep.get(o)).filter(Boolean);
    redrawSteps(app);
  } catch (err) {
    toastErr(app, err);
    return stillOpen(app, id) ? openRunbook(app, id) : undefined;
  }
  return undefined;
}

// Loading -------------------------------------------------------------------------------------------

export async function loadRunbooks(app) {
  const s = rbState(app);
  s.displayView = app.storage.get('qm_runbooks_view') === 'list' ? 'list' : 'tile';
  s.sort = validRunbookSort(app.storage.get('qm_runbooks_sort'));
  const direct = s.openOnEntry;
  s.openOnEntry = null;
  const seq = ++s.loadSeq;
  if (!direct) {
    runs(app).stopPolls(app);
    Object.assign(s, { view: 'list', current: null, activeRun: null });
    if (onScreen(app)) root(app).innerHTML = '<div class="rb-loading muted">Loading runbooks…</div>';
  }
  try {
    const reply = await runbooksRequest(app, 'GET', '/app/runbooks');
    if (seq !== s.loadSeq) return undefined;
    s.runbooks = Array.isArray(reply?.runbooks) ? reply.runbooks : [];
    s.templatesEnabled = !!reply?.runbookTemplates;
    s.wizardEnabled = !!reply?.runbookWizard;
  } catch (err) {
    if (seq !== s.loadSeq) return undefined;
    if (direct) return openRunbook(app, direct);
    if (onScreen(app)) root(app).innerHTML = `<div class="rb-error">${escapeHtml(errorText(err))}</div>`;
    return undefined;
  }
  if (direct) return openRunbook(app, direct);
  drawList(app);
  const inbox = s.inboxOnEntry;
  s.inboxOnEntry = null;
  if (inbox) openForm(app, null, inbox);
  return undefined;
}

export async function openRunbook(app, id) {
  const s = rbState(app);
  runs(app).stopPolls(app);
  const seq = ++s.loadSeq;
  Object.assign(s, { view: 'detail', activeRun: null, expandedRunId: null, expandedOutputs: {}, expandedRun: null });
  if (onScreen(app)) root(app).innerHTML = '<div class="rb-loading muted">Loading…</div>';
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}`);
    if (seq !== s.loadSeq) return;
    s.current = reply ?? {};
    if (!s.current.runbook) s.current.runbook = { id };
  } catch (err) {
    if (seq !== s.loadSeq) return;
    if (onScreen(app)) root(app).innerHTML = `<div class="rb-error">${escapeHtml(errorText(err))}</div>`;
    return;
  }
  runs(app).reset(app);
  drawDetail(app);
  loadStepModels(app).catch(() => {});
  runs(app).afterOpen(app);
}

// The form ------------------------------------------------------------------------------------------

async function openForm(app, runbook, inbox = null, { name = '' } = {}) {
  const editing = !!runbook;
  const rb = runbook ?? { name };
  const swatches = PALETTE.map(
    (c) =>
      `<button type="button" class="rb-swatch${(rb.color ?? '') === c ? ' active' : ''}" data-action="rbPickColor"
          data-color="${c}" title="${c || 'No colour'}">${dot(c)}</button>`,
  ).join('');
  const banner = inbox
    ? `<div class="rb-banner">This runbook will run automatically when email arrives at <strong
      >${escapeHtml(inbox.address || 'this inbox')}</strong>.</div>`
    : '';
  const el = showDialog(
    app,
    `<div class="modal-head"><h3>${editing ? 'Edit runbook' : 'New runbook'}</h3></div>
    <div class="modal-body rb-form" data-rb-id="${escapeHtml(rb.id ?? '')}">${banner}
      <label>Name<input id="rb-f-name" maxlength="200" placeholder="Runbook name"
          value="${escapeHtml(rb.name ?? '')}"></label>
      <label>Description<textarea id="rb-f-desc"
          placeholder="What does this runbook do?">${escapeHtml(rb.description ?? '')}</textarea></label>
      <label>Project<select id="rb-f-project"><option value="">Loading projects…</option></select></label>
      <label>Success condition (optional)<textarea id="rb-f-success"
          placeholder="How do you know a run succeeded?">${escapeHtml(rb.success_condition ?? '')}</textarea></label>
      <div class="rb-f-colors"><span>Color</span>${swatches}</div>
    </div>
    <div class="modal-foot"
        ><button type="button" class="btn" data-action="rbCloseDialog">Cancel</button
        ><button type="button" class="btn btn-primary" id="rb-f-save"
            data-action="rbSaveForm">${editing ? 'Save' : 'Create'}</button
    ></div>`,
  );
  el._rbForm = { id: rb.id ?? null, color: rb.color ?? '', inbox };
  const sel = byId(app, 'rb-f-project');
  let projects = [];
  try {
    const reply = await projectsRequest(app, 'GET', '/app/projects');
    projects = Array.isArray(reply?.projects) ? reply.projects : [];
  } catch {
    projects = [];
  }
  if (!sel || !sel.isConnected) return;
  sel.replaceChildren();
  const add = (v, label) => {
    const o = app.doc.createElement('option');
    o.value = v;
    o.textContent = label;
    sel.appendChild(o);
  };
  add('', 'No project');
  for (const p of projects) add(String(p.id), p.name ?? '');
  sel.value = rb.project?.id ? String(rb.project.id) : '';
}

async function saveForm(app) {
  const s = rbState(app);
  const el = dialog(app);
  const form = el._rbForm ?? {};
  const name = byId(app, 'rb-f-name');
  if (!name?.value.trim()) {
    name?.focus();
    return;
  }
  const body = {
    name: name.value.trim(),
    description: byId(app, 'rb-f-desc')?.value ?? '',
    successCondition: byId(app, 'rb-f-success')?.value ?? '',
    color: form.color || null,
    projectId: byId(app, 'rb-f-project')?.value || null,
  };
  try {
    if (form.id) {
      const reply = await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(form.id)}`, body);
      closeDialog(app);
      if (s.view === 'detail' && String(s.current?.runbook?.id) === String(form.id)) {
        if (reply?.runbook) s.current = { ...s.current, ...reply };
        redrawHead(app);
      } else await loadRunbooks(app);
      return;
    }
    const reply = await runbooksRequest(app, 'POST', '/app/runbooks', body);
    const created = reply?.runbook;
    if (form.inbox && created?.id) {
      const where = form.inbox.address || 'the inbox';
      try {
        await mailboxesRequest(app, 'PUT', `/app/mailboxes/${enc(form.inbox.mailboxId)}`, { runbookId: created.id });
        showToast(app, `Runbook created and attached to ${where}.`, 'success');
      } catch {
        showToast(app, 'Runbook created. Attach it to the inbox from Triggers.', 'info');
      }
    }
    closeDialog(app);
    if (created?.id) await openRunbook(app, created.id);
    else await loadRunbooks(app);
  } catch (err) {
    toastErr(app, err);
  }
}

// Add task ------------------------------------------------------------------------------------------

async function openAddTask(app, justCreated = null) {
  const s = rbState(app);
  const id = s.current?.runbook?.id;
  showDialog(
    app,
    `<div class="modal-head"><h3>Add task</h3></div>
    <div class="modal-body"
        ><div class="rb-addtask-bar"
          ><button type="button" class="btn btn-sm" data-action="rbNewTask">New task</button>
      <input id="rb-task-search" placeholder="Search tasks…" data-on-input="rbTaskSearch"></div>
      <div id="rb-task-list" class="rb-task-list muted">Loading…</div></div>
    <div class="modal-foot"
        ><button type="button" class="btn btn-primary" data-action="rbCloseDialog">Done</button
    ></div>`,
  );
  const turn = dialogTurn(app);
  let tasks;
  try {
    const reply = await tasksRequest(app, 'GET', '/app/tasks');
    tasks = Array.isArray(reply?.tasks) ? reply.tasks : [];
  } catch (err) {
    const list = byId(app, 'rb-task-list');
    if (list && dialogTurn(app) === turn) list.textContent = errorText(err);
    return;
  }
  if (dialogTurn(app) === turn) {
    s.addTaskAll = tasks;
    s.addTaskJust = justCreated;
    drawTaskCandidates(app);
  }
  if (justCreated) await addStep(app, id, justCreated.id);
}

function drawTaskCandidates(app) {
  const s = rbState(app);
  const list = byId(app, 'rb-task-list');
  if (!list) return;
  const inRunbook = new Set((s.current?.steps ?? []).map((st) => String(st.task_id)));
  const q = (byId(app, 'rb-task-search')?.value ?? '').trim().toLowerCase();
  const all = s.addTaskAll ?? [];
  let rows = all.filter(
    (t) =>
      !inRunbook.has(String(t.id)) &&
      String(t.title || t.id)
        .toLowerCase()
        .includes(q),
  );
  const just = s.addTaskJust;
  if (just && !inRunbook.has(String(just.id)))
    rows = [{ ...just, justCreated: true }, ...rows.filter((t) => String(t.id) !== String(just.id))];
  rows = rows.slice(0, 100);
  list.classList.remove('muted');
  if (!rows.length) {
    list.innerHTML = `<div class="muted"
    >${q ? 'No matching tasks.' : 'No tasks to add. Create one with New task.'}</div>`;
    return;
  }
  list.innerHTML = rows
    .map(
      (t) => `<button type="button" class="rb-task-row" data-action="rbAddStep" data-task-id="${escapeHtml(t.id)}">
      <span>${escapeHtml(t.title || t.id)}</span
      >${
        t.justCreated
          ? `<span class="rb-just"
      >Just created</span>`
          : ''
      }<span class="rb-status"
      >${escapeHtml(t.status)}</span></button>`,
    )
    .join('');
}

async function addStep(app, id, taskId, row = null) {
  const s = rbState(app);
  row?.classList.add('dim');
  try {
    const reply = await runbooksRequest(app, 'POST', `/app/runbooks/${enc(id)}/tasks`, { taskId });
    if (!stillOpen(app, id)) return;
    if (Array.isArray(reply?.steps)) s.current.steps = reply.steps;
    redrawSteps(app);
    drawTaskCandidates(app);
  } catch (err) {
    row?.classList.remove('dim');
    toastErr(app, err);
  }
}

// Steps ---------------------------------------------------------------------------------------------

async function setMustComplete(app, el) {
  const s = rbState(app);
  const stepId = el.getAttribute('data-step-id');
  const want = !!el.checked;
  const id = s.current.runbook.id;
  try {
    const reply = await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(id)}/tasks/${enc(stepId)}`, {
      mustComplete: want,
    });
    if (stillOpen(app, id) && Array.isArray(reply?.steps)) s.current.steps = reply.steps;
  } catch (err) {
    el.checked = !want;
    toastErr(app, err);
  }
}

async function removeStep(app, el) {
  const s = rbState(app);
  const taskId = el.getAttribute('data-task-id');
  const row = el.closest('.rb-step');
  const label = el.textContent;
  el.innerHTML = '<span class="spinner"></span>';
  el.disabled = true;
  row?.classList.add('removing');
  const id = s.current.runbook.id;
  try {
    const reply = await runbooksRequest(app, 'DELETE', `/app/runbooks/${enc(id)}/tasks/${enc(taskId)}`);
    if (!stillOpen(app, id)) return;
    if (Array.isArray(reply?.steps)) s.current.steps = reply.steps;
    else s.current.steps = (s.current.steps ?? []).filter((st) => String(st.task_id) !== taskId);
    redrawSteps(app);
  } catch (err) {
    el.textContent = label;
    el.disabled = false;
    row?.classList.remove('removing');
    toastErr(app, err);
  }
}

// Schedule switch -----------------------------------------------------------------------------------

function setScheduleFlag(rb, on) {
  if (!rb?.triggers) return;
  rb.triggers.schedule_enabled = on;
  const text = String(rb.triggers.schedule ?? '');
  const base = text.endsWith(' · Paused') ? text.slice(0, -' · Paused'.length) : text;
  if (text) rb.triggers.schedule = on ? base : `${base} · Paused`;
}

function redrawAfterSchedule(app) {
  const s = rbState(app);
  if (s.view === 'detail') redrawHead(app);
  else drawList(app);
}

export async function toggleSchedule(app, id) {
  const s = rbState(app);
  const entries = [
    s.runbooks.find((r) => String(r.id) === String(id)),
    String(s.current?.runbook?.id) === String(id) ? s.current.runbook : null,
  ].filter(Boolean);
  if (!entries.length) return;
  const was = !!entries[0].triggers?.schedule_enabled;
  const before = entries.map((r) => ({ ...r.triggers }));
  for (const r of entries) setScheduleFlag(r, !was);
  redrawAfterSchedule(app);
  try {
    await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(id)}/triggers`, { scheduleEnabled: !was });
    showToast(app, !was ? 'Schedule enabled' : 'Schedule paused', 'success');
  } catch (err) {
    entries.forEach((r, i) => {
      r.triggers = before[i];
    });
    redrawAfterSchedule(app);
    const t = errorText(err);
    showToast(app, t ? `Couldn’t update schedule: ${t}` : 'Couldn’t update schedule', 'error');
  }
}

// Screen and actions --------------------------------------------------------------------------------

export const runbooksScreen = {
  render: () =>
    `<div class="runbooks-screen"
        ><div class="screen-head"
          ><h2>Runbooks</h2
      ></div
        ><div id="runbooks-root" class="runbooks-root"></div
    ></div>`,
  load: (app) => loadRunbooks(app),
};

export const RUNBOOK_ACTIONS = {
  rbSetDisplay: (app, el) => {
    const s = rbState(app);
    s.displayView = el.getAttribute('data-view') === 'list' ? 'list' : 'tile';
    app.storage.set('qm_runbooks_view', s.displayView);
    drawList(app);
  },
  rbSortBy: (app, el) => sortBy(app, el.getAttribute('data-col')),
  rbSortKey: (app, el, e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    sortBy(app, el.getAttribute('data-col'));
  },
  rbOpen: (app, el, e) => {
    if (e.target?.closest?.('[data-action="rbToggleSchedule"], .rb-inbox-badge')) return undefined;
    return openRunbook(app, el.getAttribute('data-rb-id'));
  },
  rbBackToList: (app) => loadRunbooks(app),
  rbNew: (app) => openForm(app, null),
  rbEdit: (app) => {
    const s = rbState(app);
    if (isRunning(s) || !s.current?.runbook) return undefined;
    return openForm(app, s.current.runbook);
  },
  rbDelete: (app) => {
    const s = rbState(app);
    const rb = s.current?.runbook;
    if (!rb || isRunning(s)) return;
    openGenericConfirm(
      app,
      'Delete runbook?',
      `Delete "${rb.name ?? ''}"? Its run history is removed. The tasks themselves are kept — they just stop being steps of this runbook.`,
      async () => {
        try {
          await runbooksRequest(app, 'DELETE', `/app/runbooks/${enc(rb.id)}`);
          await loadRunbooks(app);
        } catch (err) {
          toastErr(app, err);
        }
      },
    );
  },
  rbPickColor: (app, el) => {
    const d = dialog(app);
    if (d._rbForm) d._rbForm.color = el.getAttribute('data-color');
    for (const b of d.querySelectorAll('.rb-swatch')) b.classList.toggle('active', b === el);
  },
  rbSaveForm: (app) => saveForm(app),
  rbCloseDialog: (app) => closeDialog(app),
  rbAddTask: (app) => openAddTask(app),
  rbTaskSearch: (app) => drawTaskCandidates(app),
  rbAddStep: (app, el) => addStep(app, rbState(app).current?.runbook?.id, el.getAttribute('data-task-id'), el),
  rbNewTask: (app) => {
    closeDialog(app);
    const id = rbState(app).current?.runbook?.id ?? null;
    rbState(app).returnToRunbook = id;
    return app.screens.tasks.newTaskForRunbook(id);
  },
  rbMustComplete: (app, el) => setMustComplete(app, el),
  rbRemoveStep: (app, el) => removeStep(app, el),
  rbOpenTask: (app, el) => {
    const id = el.getAttribute('data-task-id');
    switchPanel(app, 'tasks');
    app.clock.setTimeout(() => app.screens.tasks.openTask(id), 140);
  },
  rbToggleSchedule: (app, el, e) => {
    e?.stopPropagation?.();
    return toggleSchedule(app, el.getAttribute('data-rb-id'));
  },
  rbToggleScheduleKey: (app, el, e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return undefined;
    e.preventDefault();
    e.stopPropagation();
    return toggleSchedule(app, el.getAttribute('data-rb-id'));
  },
  rbToggleInboxPop: (app, el, e) => {
    e?.stopPropagation?.();
    toggleInboxPop(app, el);
  },
  rbInboxPopKey: (app, el, e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    toggleInboxPop(app, el);
  },
  rbToggleModelMenu: (app, el, e) => {
    e?.stopPropagation?.();
    return toggleStepModelMenu(app, el, () => redrawSteps(app));
  },
  rbFilterModels: (app) => rbState(app).modelMenu?.draw(),
  rbHelp: (app, el, e) => {
    e?.stopPropagation?.();
    toggleHelp(app, el);
  },
  rbDocs: (app, el, e) => {
    e?.preventDefault?.();
    return openExternalUrl(app, docsUrl(app, el.getAttribute('data-help')));
  },
  rbCopyText: async (app, el, e) => {
    e?.stopPropagation?.();
    const ok = await copyWithToast(app, el.getAttribute('data-text') ?? '');
    if (ok) {
      const icon = el.querySelector('i');
      if (icon) {
        icon.className = 'bi bi-check2';
        app.clock.setTimeout(() => {
          icon.className = 'bi bi-clipboard';
        }, 1100);
      }
    }
  },
};

function sortBy(app, col) {
  const s = rbState(app);
  const [cur, dir] = s.sort.split('_');
  const first = SORT_COLUMNS.find(([k]) => k === col)?.[2];
  if (!first) return;
  s.sort = cur === col ? `${col}_${dir === 'asc' ? 'desc' : 'asc'}` : `${col}_${first}`;
  app.storage.set('qm_runbooks_sort', s.sort);
  drawList(app);
}

// Other screens open a runbook here, or ask for a new one attached to an inbox.
export function runbooksOpenFromNav(app, id) {
  rbState(app).openOnEntry = id;
  switchPanel(app, 'runbooks');
}

// The search palette's "New Runbook": the form opens over the screen it has just switched to.
export function openNewRunbookForm(app, { name = '' } = {}) {
  return openForm(app, null, null, { name });
}

export function runbooksNewForInbox(app, mailboxId, address) {
  rbState(app).inboxOnEntry = { mailboxId, address };
  switchPanel(app, 'runbooks');
}

// The task editor returns here: the runbook opens and its "Add task" dialog opens again.
export async function returnFromTaskEditor(app, createdTask = null) {
  const s = rbState(app);
  const id = s.returnToRunbook;
  s.returnToRunbook = null;
  if (!id) return;
  if (String(s.current?.runbook?.id) !== String(id) || app.state.panel !== 'runbooks') runbooksOpenFromNav(app, id);
  for (let i = 0; i < 40; i++) {
    if (s.view === 'detail' && String(s.current?.runbook?.id) === String(id) && byId(app, 'rb-steps')) {
      await openAddTask(app, createdTask);
      return;
    }
    await new Promise((r) => app.clock.setTimeout(r, 50));
  }
}

// Page-wide: a click elsewhere closes the pop-overs, the pointer shows and hides the inbox pop-over;
// Escape closes the inbox pop-over, the help pop-over, else the open dialog, and goes on to the other
// screens.
export function installRunbookDocumentRules(app) {
  app.doc.addEventListener('click', (e) => {
    const t = e.target;
    if (!t?.closest?.('#rb-help-pop, .rb-help-btn')) byId(app, 'rb-help-pop')?.remove();
    if (!t?.closest?.('#rb-inbox-pop, .rb-inbox-badge')) byId(app, 'rb-inbox-pop')?.remove();
  });
  app.doc.addEventListener('pointerover', (e) => inboxPopPointer(app, e, true));
  app.doc.addEventListener('pointerout', (e) => inboxPopPointer(app, e, false));
  // App logos that fail to load are hidden (no inline handlers).
  app.doc.addEventListener(
    'error',
    (e) => {
      if (e.target?.getAttribute?.('data-hide-on-error')) e.target.style.display = 'none';
    },
    true,
  );
  onKey(app, 'escape', () => {
    closeTopmost(app);
    return false;
  });
}
