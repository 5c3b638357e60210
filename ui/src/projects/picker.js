// The project pop-over: puts one item (a task, page, file or chat) into one project, takes it out,
// or creates a project for it. The caller hears the project that now holds the item, or null.
import { escapeHtml } from '../kit/text.js';
import { projectsRequest } from '../kit/requests.js';
import { placePopover, popoverHost, closeOnOutsidePress } from '../kit/popover.js';
import { dotColor, projectsState } from './state.js';

const ID = 'projects-assign-picker';
const shownPicker = (app) => projectsState(app).assignPicker;

export function closeAssignPicker(app) {
  const picker = shownPicker(app);
  if (!picker) return;
  const { el, stopPlacing, stopWatching } = picker;
  projectsState(app).assignPicker = null;
  stopPlacing();
  stopWatching();
  el.remove();
}

const rowHtml = (p, current) =>
  `<button type="button" class="projects-picker-row" data-pick="project" data-project-id="${escapeHtml(p.id)}">
    <span class="projects-dot"
        style="background:${escapeHtml(dotColor(p.color))}"></span
      ><span class="projects-picker-name">${escapeHtml(p.name ?? '')}</span
    >${
      String(p.id) === String(current ?? '')
        ? `<i class="bi bi-check2 projects-picker-check"
    ></i>`
        : ''
    }</button>`;

function draw(picker) {
  const { el, state, current } = picker;
  let html;
  if (state.mode === 'loading') html = '<p class="projects-picker-note muted">Loading projects…</p>';
  else if (state.mode === 'failed')
    html = '<p class="projects-picker-note projects-error">Could not load projects.</p>';
  else if (state.mode === 'new') {
    html = `<div class="projects-picker-new">
      <input type="text" class="projects-picker-input" maxlength="120" placeholder="New project name">
      <div class="projects-picker-actions"
          ><button type="button" class="btn btn-small btn-ghost" data-pick="cancel">Cancel</button>
      <button type="button" class="btn btn-small btn-primary"
          data-pick="create"${state.busy ? ' disabled' : ''}
      >${state.busy ? 'Creating…' : 'Create'}</button></div></div>`;
  } else {
    const rows = state.projects.length
      ? state.projects.map((p) => rowHtml(p, current)).join('')
      : '<p class="projects-picker-note muted">No projects yet.</p>';
    html = `${rows}<div class="projects-picker-sep"></div>
      <button type="button" class="projects-picker-row"
          data-pick="new"><i class="bi bi-plus-lg"></i>New project</button>
      ${
        current
          ? `<button type="button" class="projects-picker-row"
          data-pick="remove"><i class="bi bi-x-lg"></i>Remove from project</button>`
          : ''
      }`;
  }
  const typed = el.querySelector('.projects-picker-input')?.value;
  el.innerHTML = `${html}${
    state.error
      ? `<p class="projects-picker-note projects-error"
  >${escapeHtml(state.error)}</p>`
      : ''
  }`;
  const input = el.querySelector('.projects-picker-input');
  if (input) {
    if (typed !== undefined) input.value = typed;
    input.focus();
  }
}

async function assign(app, picker, projectId) {
  const reply = await projectsRequest(app, 'POST', '/app/projects/assign', {
    itemType: picker.itemType,
    itemId: picker.itemId,
    projectId,
  });
  return reply?.project ?? null;
}

async function choose(app, picker, projectId) {
  picker.state.error = '';
  try {
    const project = await assign(app, picker, projectId);
    if (shownPicker(app) !== picker) return;
    closeAssignPicker(app);
    picker.onChange?.(
      projectId === null
        ? null
        : (project ?? picker.state.projects.find((p) => String(p.id) === String(projectId)) ?? null),
    );
  } catch {
    if (shownPicker(app) !== picker) return;
    picker.state.error = 'Could not update project.';
    draw(picker);
  }
}

async function create(app, picker) {
  const input = picker.el.querySelector('.projects-picker-input');
  const name = (input?.value ?? '').trim();
  if (!name) {
    input?.focus();
    return;
  }
  const { state } = picker;
  if (state.busy) return;
  state.busy = true;
  state.error = '';
  draw(picker);
  try {
    const created = await projectsRequest(app, 'POST', '/app/projects', { name });
    const project = created?.project;
    if (!project?.id) throw new Error('no project');
    const held = await assign(app, picker, project.id);
    if (shownPicker(app) !== picker) return;
    closeAssignPicker(app);
    picker.onChange?.(held ?? project);
  } catch {
    if (shownPicker(app) !== picker) return;
    state.busy = false;
    state.error = 'Could not create project.';
    draw(picker);
  }
}

function onClick(app, picker, e) {
  e.stopPropagation();
  const b = e.target?.closest?.('[data-pick]');
  if (!b || picker.state.busy) return;
  const pick = b.getAttribute('data-pick');
  if (pick === 'project') choose(app, picker, b.getAttribute('data-project-id'));
  else if (pick === 'remove') choose(app, picker, null);
  else if (pick === 'new') {
    picker.state.mode = 'new';
    picker.state.error = '';
    draw(picker);
  } else if (pick === 'cancel') {
    picker.state.mode = 'list';
    picker.state.error = '';
    draw(picker);
  } else if (pick === 'create') create(app, picker);
}

// anchor: the element it opens at; itemType: "task", "page", "file", "chat"; currentProjectId: the
// project holding the item, or null; onChange(project or null) after a change.
export async function projectsAssignPicker(app, { anchor, itemType, itemId, currentProjectId = null, onChange } = {}) {
  closeAssignPicker(app);
  if (!anchor || !itemType || itemId === undefined || itemId === null) return;
  const el = app.doc.createElement('div');
  el.id = ID;
  el.className = 'nv-popover projects-picker';
  el.setAttribute('role', 'menu');
  popoverHost(anchor).appendChild(el);
  const picker = {
    el,
    itemType,
    itemId,
    onChange,
    current: currentProjectId || null,
    state: { mode: 'loading', projects: [], error: '', busy: false },
    stopPlacing: () => {},
    stopWatching: () => {},
  };
  projectsState(app).assignPicker = picker;
  el.addEventListener('click', (e) => onClick(app, picker, e));
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target?.classList?.contains('projects-picker-input')) {
      e.preventDefault();
      create(app, picker);
    }
  });
  draw(picker);
  picker.stopPlacing = placePopover(anchor, el, { placement: 'bottom-end', gap: 4 });
  picker.stopWatching = closeOnOutsidePress(app, el, () => {
    if (shownPicker(app) === picker) closeAssignPicker(app);
  });
  try {
    const reply = await projectsRequest(app, 'GET', '/app/projects');
    if (shownPicker(app) !== picker) return;
    picker.state.projects = Array.isArray(reply?.projects) ? reply.projects : [];
    picker.state.mode = 'list';
  } catch {
    if (shownPicker(app) !== picker) return;
    picker.state.mode = 'failed';
  }
  draw(picker);
}
