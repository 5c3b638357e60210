// The add dialog of a dashboard section: the user's items of that kind that are not yet in this
// project, searchable, each added with one click. Stash sections also take a pasted link.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { plural } from '../kit/plural.js';
import { invoke } from '../kit/bridge.js';
import {
  projectsRequest,
  tasksRequest,
  pagesRequest,
  quickChatRequest,
  stashRequest,
  percentEncode,
} from '../kit/requests.js';
import { kindOf, projectsState, candidateLabel } from './state.js';
import { addToSection, currentId } from './views.js';
import { openProjectsDialog, dialogHead } from './dialog.js';

export const MAX_ROWS = 100;

// The list in a reply: under its own key, else `files`, else `items`, else the reply itself.
export function listOf(reply, key) {
  for (const k of [key, 'files', 'items']) if (Array.isArray(reply?.[k])) return reply[k];
  return Array.isArray(reply) ? reply : [];
}

const SOURCES = {
  tasks: async (app) => listOf(await tasksRequest(app, 'GET', '/app/tasks'), 'tasks'),
  pages: async (app) => listOf(await pagesRequest(app, 'GET', '/app/pages'), 'pages'),
  files: async (app) => listOf(await invoke(app, 'list_kitebin_files', {}), 'files'),
  chats: async (app) => listOf(await quickChatRequest(app, 'GET', '/app/quick-chat/conversations'), 'conversations'),
  stash: async (app) => listOf(await stashRequest(app, 'GET', '/app/stash'), 'items'),
};

// The drop box's entries carry no project, so the files already in this project are asked for by
// the project filter of the listing.
async function filesInProject(app, projectId) {
  const reply = await invoke(app, 'list_kitebin_files', { projectId });
  return new Set(listOf(reply, 'files').map((f) => String(f.id)));
}

const extension = (name) => {
  const m = /\.([^./\\]+)$/.exec(String(name ?? ''));
  return m ? m[1].toLowerCase() : '';
};

// What a section keeps of an item added to it.
export function shortRecord(key, item) {
  switch (key) {
    case 'tasks':
      return { id: item.id, title: item.title, status: item.status, updated_at: item.updated_at };
    case 'pages':
      return { id: item.id, slug: item.slug, title: item.title, updated_at: item.updated_at };
    case 'files':
      return {
        id: item.id,
        original_name: item.original_name ?? item.filename,
        filename: item.filename,
        mime_type: item.mime_type,
        extension: extension(item.original_name ?? item.filename),
        created_at: item.created_at,
      };
    case 'stash':
      return {
        id: item.id,
        kind: item.kind,
        url: item.url,
        title: item.title,
        note: item.note,
        site_name: item.site_name,
        image_url: item.image_url,
        created_at: item.created_at,
      };
    default:
      return {
        id: item.id,
        title: item.title,
        origin: item.origin ?? 'web',
        activity_at: item.updated_at ?? item.last_activity_at,
      };
  }
}

function inThisProject(add, item) {
  const id = String(item.id);
  if (add.added.has(id) || add.members.has(id)) return true;
  if (add.key === 'stash') return Array.isArray(item.projects) && item.projects.some((p) => p?.id === add.projectId);
  return item.project?.id === add.projectId;
}

function elsewhere(add, item) {
  if (add.key === 'stash') {
    const n = Array.isArray(item.projects) ? item.projects.length : 0;
    return n ? `in ${plural(n, 'project')}` : '';
  }
  const p = item.project;
  return p?.id && p.id !== add.projectId && p.name ? `in ${p.name}` : '';
}

// The rows to show: not in this project, matching the search, at most MAX_ROWS.
export function candidateRows(add, search) {
  const q = String(search ?? '')
    .trim()
    .toLowerCase();
  const rows = [];
  add.items.forEach((item, index) => {
    if (rows.length >= MAX_ROWS || item?.id === undefined || item?.id === null || inThisProject(add, item)) return;
    const label = candidateLabel(add.key, item);
    if (q && !label.toLowerCase().includes(q)) return;
    rows.push({ index, label, where: elsewhere(add, item) });
  });
  return rows;
}

const openAdd = (app) => projectsState(app).add ?? null;
const listEl = (app) => app.doc.getElementById('projects-add-list');

export function drawCandidates(app) {
  const add = openAdd(app);
  const el = listEl(app);
  if (!add || !el) return;
  if (add.error) {
    el.innerHTML = `<p class="projects-error">${escapeHtml(add.error)}</p>`;
    return;
  }
  if (!add.items) {
    el.innerHTML = '<p class="muted">Loading…</p>';
    return;
  }
  const rows = candidateRows(add, app.doc.getElementById('projects-add-search')?.value);
  el.innerHTML = rows.length
    ? rows
        .map(
          (r) => `<button type="button" class="projects-add-row${add.pending.has(r.index) ? ' is-pending' : ''}"
              data-action="projectsAddPick" data-index="${r.index}"${add.pending.has(r.index) ? ' disabled' : ''}>
        <span class="projects-add-label">${escapeHtml(r.label)}</span
        >${
          r.where
            ? `<span class="projects-add-where muted"
        >${escapeHtml(r.where)}</span>`
            : ''
        }</button>`,
        )
        .join('')
    : '<p class="muted">Nothing to add.</p>';
}

export async function openAddDialog(app, key) {
  const projectId = currentId(app);
  const k = kindOf(key);
  if (!projectId || !k) return;
  const s = projectsState(app);
  const add = { key, projectId, items: null, error: '', added: new Set(), members: new Set(), pending: new Set() };
  s.add = add;
  const link =
    key === 'stash'
      ? `<div class="projects-add-link"
          ><input type="url" id="projects-add-url" placeholder="Paste a link to stash into this project"
              data-on-keydown="projectsAddLinkKey"
          ><button type="button" class="btn" data-action="projectsAddLink">Stash</button
      ></div>`
      : '';
  openProjectsDialog(
    app,
    `${dialogHead(`Add ${k.label}`)}
    <div class="modal-body projects-add-body">${link}
      <input type="search" id="projects-add-search" class="projects-add-search"
          placeholder="Search ${k.label.toLowerCase()}…" data-on-input="projectsAddFilter">
      <div id="projects-add-list" class="projects-add-list"><p class="muted">Loading…</p></div>
    </div>
    <div class="modal-foot"
        ><button type="button" class="btn btn-primary" data-action="projectsCloseDialog">Done</button
    ></div>`,
    'projects-add-dialog',
  );
  app.doc.getElementById('projects-add-search')?.focus();
  try {
    const [items, members] = await Promise.all([
      SOURCES[key](app),
      key === 'files' ? filesInProject(app, projectId) : new Set(),
    ]);
    add.items = items;
    add.members = members;
  } catch (err) {
    add.error = errorText(err) || 'Could not load the list.';
  }
  if (openAdd(app) === add) drawCandidates(app);
}

export async function pickCandidate(app, index) {
  const add = openAdd(app);
  const item = add?.items?.[index];
  if (!item || add.pending.has(index)) return;
  add.pending.add(index);
  drawCandidates(app);
  try {
    if (add.key === 'stash')
      await projectsRequest(
        app,
        'POST',
        `/app/projects/${percentEncode(add.projectId)}/stash/${percentEncode(item.id)}`,
      );
    else
      await projectsRequest(app, 'POST', '/app/projects/assign', {
        itemType: kindOf(add.key).type,
        itemId: item.id,
        projectId: add.projectId,
      });
    add.added.add(String(item.id));
    if (currentId(app) === add.projectId) addToSection(app, add.key, shortRecord(add.key, item));
  } catch (err) {
    showToast(app, errorText(err) || 'Could not add that item.', 'error');
  } finally {
    add.pending.delete(index);
    if (openAdd(app) === add) drawCandidates(app);
  }
}

export async function stashLink(app) {
  const add = openAdd(app);
  const field = app.doc.getElementById('projects-add-url');
  const url = (field?.value ?? '').trim();
  if (!add || !url) return;
  try {
    const reply = await stashRequest(app, 'POST', '/app/stash', { url, projectId: add.projectId, source: 'desktop' });
    const item = reply?.item;
    if (item?.id !== undefined) {
      add.added.add(String(item.id));
      if (currentId(app) === add.projectId) addToSection(app, 'stash', shortRecord('stash', item));
    }
    if (field) field.value = '';
  } catch (err) {
    showToast(app, errorText(err) || 'Could not stash that.', 'error');
  }
}
