// The project list and one project's dashboard: loading, drawing, opening the items, "View all"
// and removing an item from its project.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { plural } from '../kit/plural.js';
import { projectsRequest, percentEncode } from '../kit/requests.js';
import { switchPanel } from '../spine/frame.js';
import { KINDS, kindOf, dotColor, projectsState, itemText } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);
const root = (app) => (app.state.panel === 'projects' ? byId(app, 'projects-root') : null);
const dot = (color) => `<span class="projects-dot" style="background:${escapeHtml(dotColor(color))}"></span>`;

function setRoot(app, html) {
  const el = root(app);
  if (el) el.innerHTML = html;
}

const errorHtml = (err) => `<p class="projects-error">${escapeHtml(errorText(err) || 'Something went wrong.')}</p>`;

export function screenHtml() {
  return `<div class="screen projects-screen">
    <div class="screen-head"><h2>Projects</h2></div>
    <p class="screen-sub muted">Group related Tasks, Files, Pages &amp; Chats.</p>
    <div id="projects-root" class="projects-root"><p class="muted">Loading projects…</p></div>
  </div>`;
}

// ---- the list ----

function cardHtml(p) {
  const counts = KINDS.map((k) => {
    const n = Number(p.counts?.[k.type]) || 0;
    return `<span class="project-count" title="${escapeHtml(k.label)}"><i class="bi ${k.icon}"></i>${n}</span>`;
  }).join('');
  return `<div class="project-card" data-action="projectsOpen" data-project-id="${escapeHtml(p.id)}">
    <div class="project-card-head">${dot(p.color)}<span class="project-card-name"
      >${escapeHtml(p.name ?? '')}</span></div>
    ${p.description ? `<p class="project-card-desc muted">${escapeHtml(p.description)}</p>` : ''}
    <div class="project-counts">${counts}</div>
  </div>`;
}

export function listHtml(app) {
  const s = projectsState(app);
  const n = s.projects.length;
  const toolbar = `<div class="projects-toolbar">
    <span class="muted">${plural(n, 'project')}</span>
    <div class="projects-toolbar-actions">
      ${
        s.wizardEnabled
          ? `<button type="button" class="btn"
          data-action="projectsNewAi"><i class="bi bi-stars"></i>Create with AI</button>`
          : ''
      }
      <button type="button" class="btn btn-primary"
          data-action="projectsNew"><i class="bi bi-plus-lg"></i>New Project</button>
    </div></div>`;
  if (!n) {
    return `${toolbar}<div class="projects-empty"
        ><p>No projects yet.</p
        ><p class="muted">Create one to group related tasks, files, pages, and chats.</p
    ></div>`;
  }
  return `${toolbar}<div class="projects-grid">${s.projects.map(cardHtml).join('')}</div>`;
}

// Each load of a view counts; an answer that arrives after a later load started is dropped, so
// opening a dashboard straight after entering the screen is not undone by the list's answer.
export function loadList(app) {
  const s = projectsState(app);
  const seq = ++s.seq;
  s.view = 'list';
  s.current = null;
  setRoot(app, '<p class="muted">Loading projects…</p>');
  s.listLoad = (async () => {
    try {
      const reply = await projectsRequest(app, 'GET', '/app/projects');
      if (seq !== s.seq) return;
      s.projects = Array.isArray(reply?.projects) ? reply.projects : [];
      s.wizardEnabled = reply?.projectWizard === true;
      setRoot(app, listHtml(app));
    } catch (err) {
      if (seq === s.seq) setRoot(app, errorHtml(err));
    }
  })();
  return s.listLoad;
}

// ---- the dashboard ----

function sectionOf(s, key) {
  const sec = s.current?.sections?.[key];
  return { items: Array.isArray(sec?.items) ? sec.items : [], total: Number(sec?.total) || 0 };
}

function sectionBodyHtml(app, key) {
  const s = projectsState(app);
  const k = kindOf(key);
  const { items, total } = sectionOf(s, key);
  const title =
    key === 'chats'
      ? `<span class="project-section-title"
          ><i class="bi ${k.icon}"></i>${k.label}<span class="project-section-total">${total}</span></span>`
      : `<span class="project-section-title is-link" role="link" tabindex="0" data-action="projectsViewAll"
          data-on-keydown="projectsViewAllKey" data-kind="${key}"
          title="View all ${k.label} in this project"
          ><i class="bi ${k.icon}"></i>${k.label}<span class="project-section-total">${total}</span></span>`;
  const rows = items
    .map((item) => {
      const { label, sub } = itemText(key, item);
      return `<div class="project-item" data-action="projectsOpenItem" data-kind="${key}"
          data-item-id="${escapeHtml(item.id)}">
      <span class="project-item-label">${escapeHtml(label)}</span
      >${
        sub
          ? `<span class="project-item-sub muted"
      >${escapeHtml(sub)}</span>`
          : ''
      }
      <button type="button" class="icon-btn icon-btn-small project-item-remove" data-action="projectsRemoveItem"
          data-kind="${key}" data-item-id="${escapeHtml(item.id)}" title="Remove from project">×</button>
    </div>`;
    })
    .join('');
  const more = total > items.length ? `<div class="project-more muted">+${total - items.length} more</div>` : '';
  return `<div class="project-section-head">${title}
      <button type="button" class="icon-btn icon-btn-small" data-action="projectsAdd" data-kind="${key}"
          title="Add ${k.label}"><i class="bi bi-plus-lg"></i></button></div>
    <div class="project-items"
    >${
      rows ||
      (total
        ? ''
        : `<p class="project-nothing muted"
    >Nothing here yet.</p>`)
    }${more}</div>`;
}

function headHtml(p) {
  return `${dot(p.color)}<div class="project-head-text"
      ><h3>${escapeHtml(p.name ?? '')}</h3
    >${
      p.description
        ? `<p class="muted"
  >${escapeHtml(p.description)}</p>`
        : ''
    }</div>
    <div class="project-head-actions"
        ><button type="button" class="btn btn-small" data-action="projectsEdit">Edit</button
        ><button type="button" class="btn btn-small" data-action="projectsDelete">Delete</button
    ></div>`;
}

function dashboardHtml(app) {
  const s = projectsState(app);
  const p = s.current.project ?? {};
  const sections = KINDS.map(
    (k) => `<section class="project-section" data-section="${k.key}">${sectionBodyHtml(app, k.key)}</section>`,
  ).join('');
  return `<button type="button" class="btn btn-ghost projects-back"
      data-action="projectsBack"><i class="bi bi-arrow-left"></i>All projects</button>
    <div class="project-head" id="project-head">${headHtml(p)}</div>
    <div class="project-sections">${sections}</div>`;
}

export function drawSection(app, key) {
  const el = root(app)?.querySelector(`[data-section="${key}"]`);
  if (el) el.innerHTML = sectionBodyHtml(app, key);
}

export function drawHead(app) {
  const el = root(app) && byId(app, 'project-head');
  const p = projectsState(app).current?.project;
  if (el && p) el.innerHTML = headHtml(p);
}

export async function openProject(app, id) {
  const s = projectsState(app);
  const seq = ++s.seq;
  s.view = 'dashboard';
  setRoot(app, '<p class="muted">Loading…</p>');
  try {
    const reply = await projectsRequest(app, 'GET', `/app/projects/${percentEncode(id)}`);
    if (seq !== s.seq) return;
    s.current = { project: reply?.project ?? { id }, sections: reply?.sections ?? {} };
    setRoot(app, dashboardHtml(app));
  } catch (err) {
    if (seq === s.seq) setRoot(app, errorHtml(err));
  }
}

export const currentId = (app) => projectsState(app).current?.project?.id ?? null;

// Puts an item first in its section unless it is there, and counts it.
export function addToSection(app, key, record) {
  const s = projectsState(app);
  if (!s.current) return;
  const sections = (s.current.sections ??= {});
  const sec = (sections[key] ??= { items: [], total: 0 });
  if (!Array.isArray(sec.items)) sec.items = [];
  if (sec.items.some((i) => String(i.id) === String(record.id))) return;
  sec.items.unshift(record);
  sec.total = (Number(sec.total) || 0) + 1;
  drawSection(app, key);
}

// ---- acting on items ----

// Each screen acts once it has been drawn.
const OPEN_DELAY = { tasks: 140, pages: 140, files: 160, chats: 140, stash: 140 };

export function openItem(app, key, id) {
  const s = projectsState(app);
  const item = sectionOf(s, key).items.find((i) => String(i.id) === String(id));
  const later = (fn) =>
    app.clock.setTimeout(() => {
      Promise.resolve()
        .then(fn)
        .catch((err) => app.log.error('Opening a project item failed:', err));
    }, OPEN_DELAY[key]);
  switch (key) {
    case 'tasks':
      switchPanel(app, 'tasks');
      return later(() => app.screens.tasks.openTask(id));
    case 'pages':
      switchPanel(app, 'pages');
      return later(() => app.screens.pages.openPage(id, { collapseList: true }));
    case 'files':
      switchPanel(app, 'files');
      return later(() => app.screens.files.openFile(id, item ? itemText('files', item).label : 'File'));
    case 'chats':
      switchPanel(app, 'quickChat');
      return later(() => app.screens.chat.resume(id));
    case 'stash':
      switchPanel(app, 'stash');
      return later(() => app.screens.stash.open(id));
    default:
      return undefined;
  }
}

// "View all": the other screen filtered to this project.
export function viewAll(app, key) {
  const id = currentId(app);
  if (!id) return;
  switch (key) {
    case 'tasks':
      app.screens.tasks.setProjectFilter(id);
      switchPanel(app, 'tasks');
      break;
    case 'pages':
      app.screens.pages.setProjectFilter(id);
      switchPanel(app, 'pages');
      break;
    case 'files':
      app.screens.files.setProjectFilter(id);
      switchPanel(app, 'files');
      break;
    case 'stash':
      app.screens.stash.setProjectFilter(id);
      switchPanel(app, 'stash');
      break;
    default:
  }
}

// The item leaves at once; a failure says so and reloads the dashboard as the service has it.
export async function removeItem(app, key, itemId) {
  const s = projectsState(app);
  const projectId = currentId(app);
  const sec = s.current?.sections?.[key];
  if (!projectId || !sec || !Array.isArray(sec.items)) return;
  sec.items = sec.items.filter((i) => String(i.id) !== String(itemId));
  sec.total = Math.max(0, (Number(sec.total) || 0) - 1);
  drawSection(app, key);
  try {
    if (key === 'stash')
      await projectsRequest(app, 'DELETE', `/app/projects/${percentEncode(projectId)}/stash/${percentEncode(itemId)}`);
    else
      await projectsRequest(app, 'POST', '/app/projects/assign', {
        itemType: kindOf(key).type,
        itemId,
        projectId: null,
      });
  } catch (err) {
    showToast(app, errorText(err) || 'Could not remove that item.', 'error');
    if (currentId(app) === projectId && s.view === 'dashboard') await openProject(app, projectId);
  }
}
