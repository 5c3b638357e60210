// Small pieces several task views draw or use: labels for statuses, priorities and assignees, the
// error lines, the assistant's bar, the editor's link summary, the stale-task banner's reset, and
// the confirmation dialog above the editor.
import { escapeHtml } from '../kit/text.js';
import { openDialog } from '../kit/dialog.js';
import { plural } from '../kit/plural.js';
import { board, STATUS_LABEL, STATUS_COLOR, PRIORITY_LABEL, memberName } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);

export const isEditorOpen = (app) => !!byId(app, 'task-editor');

export function showEditorError(app, message) {
  const el = byId(app, 'task-editor-error');
  if (!el) return;
  el.textContent = message;
  el.classList.remove('hidden');
}

export function hideEditorError(app) {
  byId(app, 'task-editor-error')?.classList.add('hidden');
}

export function showBoardError(app, message) {
  if (isEditorOpen(app)) {
    showEditorError(app, message);
    return;
  }
  const el = byId(app, 'tasks-error');
  if (!el) return;
  const b = board(app);
  el.textContent = message;
  el.classList.remove('hidden');
  app.clock.clearTimeout(b.errorTimer);
  b.errorTimer = app.clock.setTimeout(() => el.classList.add('hidden'), 6000);
}

const agentLabel = (a) => `<i class="bi bi-robot"></i> ${escapeHtml(a.display_name ?? '')}`;

const memberLabel = (m) => `<i class="bi bi-person"></i> ${escapeHtml(memberName(m))}`;

export const priorityPill = (p) =>
  `<span class="prio-pill prio-${escapeHtml(p)}">${escapeHtml(PRIORITY_LABEL[p] ?? p)}</span>`;

export const statusDot = (s) =>
  `<span class="status-dot" style="background:${STATUS_COLOR[s]}"></span>${escapeHtml(STATUS_LABEL[s])}`;

export function assigneeOptions(b, { filter }) {
  const agents = (b.meta.agents ?? []).map((a) => ({ value: `agent:${a.id}`, html: agentLabel(a), group: 'Agents' }));
  const members = (b.meta.members ?? []).map((m) => ({
    value: `user:${m.id}`,
    html: memberLabel(m),
    group: 'Team members',
  }));
  const head = filter
    ? [
        { value: '', label: 'All assignees' },
        { value: 'unassigned:', label: '— Unassigned only' },
      ]
    : [
        { value: '', label: '— Unassigned' },
        { value: 'builtin:norvane', label: 'Norvane' },
      ];
  return [...head, ...agents, ...members];
}

export function clearBanner(app) {
  const b = board(app);
  b.dismissedGen = b.staleGen;
  b.banner = null;
  app.doc.getElementById('tasks-stale-banner')?.remove();
}

export function formatCountdown(ms) {
  const total = Math.ceil(ms / 1000);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export function runState(t) {
  if (!t?.assignee_builtin) return 'none';
  if (t.builtin_run_state === 'running') return 'running';
  if (t.builtin_run_state === 'warming' && t.builtin_activate_at) return 'warming';
  return 'none';
}

export function builtinBarHtml(t, now) {
  const state = runState(t);
  const id = escapeHtml(t.id);
  if (state === 'running') {
    return `<div class="builtin-bar builtin-running-bar"><span class="spinner"
        aria-hidden="true"></span><span>Norvane is working…</span>
<button type="button" class="btn btn-small" data-action="tasksOpenActivity" data-task-id="${id}">Activity</button>
<button type="button" class="btn btn-small btn-danger" data-action="tasksStopBuiltin"
    data-task-id="${id}">Stop</button></div>`;
  }
  if (state === 'warming') {
    const at = Date.parse(t.builtin_activate_at);
    const left = at - now;
    const label =
      left > 0
        ? `Norvane starts in <span data-countdown-at="${escapeHtml(t.builtin_activate_at)}"
        >${formatCountdown(left)}</span>`
        : 'Norvane starting…';
    return `<div class="builtin-bar builtin-warming-bar"><i class="bi bi-robot"></i
        ><span class="builtin-countdown-label">${label}</span>
<button type="button" class="btn btn-small" data-action="tasksStartNow" data-task-id="${id}">Start now</button>
<button type="button" class="btn btn-small btn-ghost" data-action="tasksUndoWarmup"
    data-task-id="${id}">Undo</button></div>`;
  }
  return '';
}

export const LOCK_TEXT = 'Norvane is working on this task — fields are locked. Stop it to make changes.';

// A small dialog above the editor; answers true for the confirm button.
export function taskConfirm(app, title, html, confirmLabel) {
  return new Promise((resolve) => {
    const body = app.doc.createElement('div');
    body.innerHTML = html;
    let yes = false;
    openDialog(app, {
      title,
      body,
      className: 'task-dialog task-confirm',
      onClose: () => resolve(yes),
      buttons: [
        { label: 'Cancel', kind: 'ghost' },
        {
          label: confirmLabel,
          kind: 'primary',
          onClick: () => {
            yes = true;
          },
        },
      ],
    });
  });
}

export function linkSummary(ed) {
  const parts = [];
  const n = ed.linked.length + (ed.pages?.length ?? 0) + (ed.runbooks?.length ?? 0);
  if (n) parts.push(plural(n, 'link', 'links'));
  if (ed.scheduleKind && ed.scheduleKind !== 'none') parts.push('Scheduled');
  return parts.join(' · ');
}

export function refreshAdditionalSummary(app) {
  const ed = board(app).editor;
  const sum = byId(app, 'task-additional-summary');
  if (ed && sum) sum.textContent = linkSummary(ed);
}
