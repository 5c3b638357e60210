// "Add to Project" of the detail view: a floating list of the projects, each ticked when it holds
// the item; a click puts the item in or takes it out (an item can be in several).
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { projectsRequest, percentEncode } from '../kit/requests.js';
import { placePopover, closeOnOutsidePress } from '../kit/popover.js';
import { reloadItem } from './screen.js';
import { stashState } from './state.js';

const ID = 'stash-projects-menu';
const HEX = /^#[0-9a-fA-F]{3,8}$/;

export function closeProjectsMenu(app) {
  const open = stashState(app).projectsMenu;
  if (!open) return;
  stashState(app).projectsMenu = null;
  open.stop();
  open.el.remove();
}

function draw(menu) {
  const { el, projects, held } = menu;
  if (!projects) {
    el.innerHTML = '<p class="stash-menu-note muted">Loading projects…</p>';
    return;
  }
  el.innerHTML = projects.length
    ? projects
        .map((p) => {
          const color = HEX.test(String(p.color ?? '')) ? p.color : 'var(--accent)';
          const on = held.has(String(p.id));
          return `<button type="button" class="stash-menu-row" data-project-id="${escapeHtml(p.id)}">
        <span class="projects-dot"
            style="background:${escapeHtml(color)}"></span
          ><span class="stash-menu-name">${escapeHtml(p.name ?? '')}</span>
        <input type="checkbox" tabindex="-1"${on ? ' checked' : ''}></button>`;
        })
        .join('')
    : '<p class="stash-menu-note muted">No projects yet.</p>';
}

async function toggle(app, menu, projectId) {
  const on = menu.held.has(projectId);
  try {
    await projectsRequest(
      app,
      on ? 'DELETE' : 'POST',
      `/app/projects/${percentEncode(projectId)}/stash/${percentEncode(menu.itemId)}`,
    );
    if (on) menu.held.delete(projectId);
    else menu.held.add(projectId);
    if (stashState(app).projectsMenu === menu) draw(menu);
    await reloadItem(app, menu.itemId);
  } catch (err) {
    showToast(app, errorText(err) || 'Could not update the project.', 'error');
  }
}

export async function openProjectsMenu(app, anchor, item) {
  closeProjectsMenu(app);
  if (!anchor || !item) return;
  const el = app.doc.createElement('div');
  el.id = ID;
  el.className = 'nv-popover stash-projects-menu';
  app.doc.body.appendChild(el);
  const held = new Set((Array.isArray(item.projects) ? item.projects : []).map((p) => String(p?.id)));
  const menu = { el, itemId: item.id, projects: null, held, stop: () => {} };
  stashState(app).projectsMenu = menu;
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    e.preventDefault();
    const row = e.target?.closest?.('[data-project-id]');
    if (row) toggle(app, menu, row.getAttribute('data-project-id'));
  });
  draw(menu);
  const stopPlacing = placePopover(anchor, el, { placement: 'bottom-start', gap: 4 });
  const stopWatching = closeOnOutsidePress(app, el, () => {
    if (stashState(app).projectsMenu === menu) closeProjectsMenu(app);
  });
  menu.stop = () => {
    stopPlacing();
    stopWatching();
  };
  try {
    const reply = await projectsRequest(app, 'GET', '/app/projects');
    menu.projects = Array.isArray(reply?.projects) ? reply.projects : [];
  } catch (err) {
    menu.projects = [];
    showToast(app, errorText(err) || 'Could not load projects.', 'error');
  }
  if (stashState(app).projectsMenu === menu) draw(menu);
}
