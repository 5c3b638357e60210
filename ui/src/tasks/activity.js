// The activity panel: what the built-in assistant does on a task, live (polled) or for a past run.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml } from '../kit/text.js';
import { costPill, modelChip } from '../kit/models.js';
import { board } from './state.js';
import { openEditor } from './editor.js';
import { isEditorOpen } from './parts.js';

const byId = (app, id) => app.doc.getElementById(id);

function toolName(x) {
  const t = String(x ?? '')
    .replace(/_/g, ' ')
    .trim();
  return t ? t[0].toUpperCase() + t.slice(1) : 'Tool';
}

function panel(app) {
  return board(app).activity;
}

function signature(p) {
  const last = p.entries.at(-1);
  return `${p.entries.length}|${last?.t ?? ''}|${String(last?.x ?? '').length}|${p.running}`;
}

function bodyHtml(p) {
  const list = p.entries.length
    ? p.entries
        .map((e) => {
          if (e.t === 't')
            return `<div class="act-tool"><i class="bi bi-tools"></i> ${escapeHtml(toolName(e.x))}</div>`;
          if (e.t === 'p') return `<div class="act-progress">${escapeHtml(e.x ?? '')}</div>`;
          return `<p class="act-reason">${escapeHtml(e.x ?? '')}</p>`;
        })
        .join('')
    : `<div class="muted">${p.running ? 'Norvane is starting up…' : 'No activity recorded for this run.'}</div>`;
  return `${list}${
    p.running
      ? `<div class="act-end"><span class="spinner"
      aria-hidden="true"></span> working…</div>`
      : `<div class="act-end muted"
  >Done</div>`
  }`;
}

function drawHead(app) {
  const p = panel(app);
  const root = byId(app, 'task-activity');
  if (!p || !root) return;
  root.classList.toggle('expanded', p.expanded);
  root.querySelector('.act-badge').textContent = p.running ? 'Live' : 'Ended';
  root.querySelector('.act-badge').classList.toggle('live', p.running);
  const expand = root.querySelector('[data-action="tasksToggleActivityExpand"]');
  expand.title = p.expanded ? 'Collapse' : 'Full screen';
  const line = root.querySelector('.act-model');
  line.innerHTML = `${modelChip(app, p.model)}${costPill(p.cost)}`;
}

function drawBody(app, force = false) {
  const p = panel(app);
  const body = byId(app, 'task-activity-body');
  if (!p || !body) return;
  const sig = signature(p);
  if (!force && sig === p.sig) return;
  p.sig = sig;
  const atEnd = body.scrollHeight - body.scrollTop - body.clientHeight <= 60;
  const top = body.scrollTop;
  body.innerHTML = bodyHtml(p);
  body.scrollTop = atEnd ? body.scrollHeight : top;
}

async function read(app) {
  const p = panel(app);
  if (!p) return;
  const q = p.runId ? `?runId=${encodeURIComponent(p.runId)}` : '';
  try {
    const reply = await tasksRequest(app, 'GET', `/app/tasks/${encodeURIComponent(p.taskId)}/activity${q}`);
    if (panel(app) !== p) return;
    p.entries = Array.isArray(reply?.activity) ? reply.activity : [];
    p.running = !!reply?.running;
    if (reply && 'model' in reply) p.model = reply.model;
    p.cost = reply?.cost_micros;
    drawHead(app);
    drawBody(app);
    if (!p.running) stopPoll(app);
  } catch {
    // keep what is shown
  }
}

function stopPoll(app) {
  const p = panel(app);
  if (p?.timer) {
    app.clock.clearTimeout(p.timer);
    p.timer = null;
  }
}

function schedulePoll(app) {
  const p = panel(app);
  if (!p || p.runId) return;
  p.timer = app.clock.setTimeout(async () => {
    p.timer = null;
    if (panel(app) !== p) return;
    await read(app);
    if (panel(app) === p && p.running) schedulePoll(app);
  }, 2500);
}

export async function openActivity(app, taskId, runId = null) {
  closeActivity(app);
  const p = {
    taskId,
    runId,
    expanded: false,
    entries: [],
    sig: null,
    running: !runId,
    timer: null,
    model: null,
    cost: undefined,
  };
  board(app).activity = p;
  const root = app.doc.createElement('div');
  root.id = 'task-activity';
  root.className = 'task-activity';
  root.innerHTML = `<div class="act-head"><strong>Norvane · Activity</strong><code class="act-task"
      data-action="tasksOpenTaskFromActivity" data-task-id="${escapeHtml(taskId)}">${escapeHtml(taskId)}</code>
<span class="act-badge"></span><span class="spacer"></span>
<button type="button" class="icon-btn" data-action="tasksToggleActivityExpand"
    title="Full screen"><i class="bi bi-arrows-fullscreen"></i></button>
<button type="button" class="icon-btn" data-action="tasksCloseActivity" title="Close">✕</button></div>
<div class="act-model"></div><div id="task-activity-body" class="act-body"></div>`;
  app.doc.body.appendChild(root);
  drawHead(app);
  drawBody(app, true);
  await read(app);
  if (panel(app) === p && p.running) schedulePoll(app);
}

export function closeActivity(app) {
  stopPoll(app);
  board(app).activity = null;
  byId(app, 'task-activity')?.remove();
}

export const activityActions = {
  tasksOpenActivity: (app, el, e) => {
    e?.stopPropagation?.();
    return openActivity(app, el.getAttribute('data-task-id'), el.getAttribute('data-run-id') || null);
  },
  tasksToggleActivityExpand: (app) => {
    const p = panel(app);
    if (!p) return;
    p.expanded = !p.expanded;
    drawHead(app);
    drawBody(app, true);
  },
  tasksCloseActivity: (app) => closeActivity(app),
  tasksOpenTaskFromActivity: (app, el) => {
    const id = el.getAttribute('data-task-id');
    if (isEditorOpen(app) && board(app).openTaskId === id) return undefined;
    return openEditor(app, id);
  },
};
