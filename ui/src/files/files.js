// The Files screen: the user's stored files with filters, paging and per-file actions (its dialogs
// are in dialogs.js). Everything goes through the drop box's native commands.
import { invoke } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { showToast } from '../kit/toast.js';
import { showOpenedNotice } from '../kit/opened.js';
import { projectsRequest } from '../kit/requests.js';
import { plural } from '../kit/plural.js';
import { mimeIconClass } from '../kit/file-icons.js';
import { filesState, NO_FILTERS, PAGE_SIZE_KEY, PAGE_SIZES } from './state.js';

export const TYPE_OPTIONS = [
  ['', 'All types'],
  ['images', 'Images'],
  ['documents', 'Documents'],
  ['spreadsheets', 'Spreadsheets'],
  ['presentations', 'Presentations'],
  ['archives', 'Archives'],
  ['videos', 'Videos'],
  ['audio', 'Audio'],
  ['code', 'Code'],
  ['text', 'Text'],
  ['other', 'Other'],
];

export function truncateMiddle(name, max) {
  const text = String(name ?? '');
  if (text.length <= max) return text;
  const dot = text.lastIndexOf('.');
  const ext = dot > 0 && text.length - dot <= 8 ? text.slice(dot) : '';
  const stem = ext ? text.slice(0, text.length - ext.length) : text;
  const keep = Math.max(8, max - ext.length - 1);
  const head = Math.ceil(keep * 0.6);
  const tail = keep - head;
  if (stem.length <= keep) return text;
  return stem.slice(0, head) + '…' + (tail > 0 ? stem.slice(stem.length - tail) : '') + ext;
}

export const orNull = (v) => (v ? v : null);

function anyFilter(s) {
  return !!(s.search || s.type || s.dateFrom || s.dateTo || s.projectFilter);
}

// The project filter is not counted for the "filtered" header and the offer of the matching deletion;
// the deletion itself keeps to the project, so it removes what the header counted.
function isFiltered(s) {
  return !!(s.search || s.type || s.dateFrom || s.dateTo);
}

const byId = (app, id) => app.doc.getElementById(id);

export function renderFilesScreen(app) {
  const s = filesState(app);
  const types = TYPE_OPTIONS.map(
    ([v, label]) => `<option value="${v}"${s.type === v ? ' selected' : ''}>${label}</option>`,
  ).join('');
  return `<section class="screen files-screen">
  <header class="screen-head">
    <h2>My Files</h2>
    <button type="button" class="icon-btn" data-action="loadKitebinFiles" title="Refresh"><i id="kitebin-refresh-icon"
        class="bi bi-arrow-clockwise"></i></button>
  </header>
  <p class="muted screen-sub">Your files — click a file to open it, or use the Upload panel to add more.</p>
  <div class="kb-filters">
    <input id="kitebin-search-input" type="search" placeholder="Search by name…" value="${escapeHtml(s.search)}"
        data-on-input="handleKitebinSearch" autocomplete="off">
    <select id="kitebin-type-filter" data-on-change="handleKitebinTypeFilter">${types}</select>
    <span id="kitebin-project-filter-wrap" class="hidden"
        ><select id="kitebin-project-filter" data-on-change="handleKitebinProjectFilter"></select></span>
    <label class="kb-date">From <input id="kitebin-date-from" type="date" value="${escapeHtml(s.dateFrom)}"
        data-on-change="handleKitebinDateFilter"></label>
    <label class="kb-date">To <input id="kitebin-date-to" type="date" value="${escapeHtml(s.dateTo)}"
        data-on-change="handleKitebinDateFilter"></label>
    <button id="kitebin-clear-filters-btn" type="button" class="btn btn-ghost btn-small${anyFilter(s) ? '' : ' hidden'}"
        data-action="clearKitebinFilters">Clear</button>
  </div>
  <div id="kitebin-file-list" class="kb-list"><div class="empty-state">Loading…</div></div>
</section>`;
}

export async function loadKitebinProjectFilter(app) {
  const wrap = byId(app, 'kitebin-project-filter-wrap');
  const select = byId(app, 'kitebin-project-filter');
  if (!wrap || !select) return;
  const s = filesState(app);
  if (s.projectsForFilter === null) {
    let projects = [];
    try {
      const reply = await projectsRequest(app, 'GET', '/app/projects');
      projects = Array.isArray(reply?.projects) ? reply.projects : [];
    } catch {
      projects = [];
    }
    if (s.projectsForFilter === null) s.projectsForFilter = projects;
  }
  const list = s.projectsForFilter;
  // The screen may have been drawn anew while the projects loaded.
  const wrapNow = byId(app, 'kitebin-project-filter-wrap');
  const selectNow = byId(app, 'kitebin-project-filter');
  if (!wrapNow || !selectNow) return;
  if (!list.length) {
    wrapNow.classList.add('hidden');
    return;
  }
  const cur = s.projectFilter;
  selectNow.innerHTML =
    `<option value=""${cur ? '' : ' selected'}>All projects</option>` +
    list
      .map(
        (p) =>
          `<option value="${escapeHtml(p?.id)}"${String(p?.id) === cur && cur ? ' selected' : ''}
          >${escapeHtml(p?.name)}</option>`,
      )
      .join('');
  wrapNow.classList.remove('hidden');
}

export async function loadKitebinFiles(app) {
  const s = filesState(app);
  if (!byId(app, 'kitebin-file-list') || !app.state.token) return;
  // Only the latest request draws: an earlier, slower reply is for filters no longer shown.
  const seq = ++filesState(app).listSeq;
  const latest = () => seq === filesState(app).listSeq;
  loadKitebinProjectFilter(app).catch(() => {});
  const icon = () => byId(app, 'kitebin-refresh-icon');
  icon()?.classList.add('spinning');
  byId(app, 'kitebin-clear-filters-btn')?.classList.toggle('hidden', !anyFilter(s));
  const args = {
    q: orNull(s.search),
    fileType: orNull(s.type),
    dateFrom: orNull(s.dateFrom),
    dateTo: orNull(s.dateTo),
    projectId: orNull(s.projectFilter),
  };
  if (typeof s.pageSize === 'number') {
    args.limit = s.pageSize;
    const offset = (s.page - 1) * s.pageSize;
    if (offset > 0) args.offset = offset;
  }
  try {
    const reply = await invoke(app, 'list_kitebin_files', args);
    if (!latest()) return;
    const files = Array.isArray(reply?.files) ? reply.files : [];
    s.files = files;
    s.total = typeof reply?.total === 'number' ? reply.total : files.length;
    renderKitebinFileList(app);
  } catch (err) {
    if (!latest()) return;
    app.log.error('Failed to load KiteBin files:', err);
    const list = byId(app, 'kitebin-file-list');
    if (list) list.innerHTML = '<div class="empty-state">Failed to load files</div>';
  } finally {
    if (latest()) icon()?.classList.remove('spinning');
  }
}

function pageCount(s, n) {
  return s.pageSize === 'all' ? 1 : Math.max(1, Math.ceil(n / s.pageSize));
}

// An entry names its project when the service sent one; while the list is filtered by a project,
// every file shown is in it.
function projectOf(app, f) {
  if (f?.project && typeof f.project === 'object') return f.project;
  const id = filesState(app).projectFilter;
  if (!id) return null;
  const known = (filesState(app).projectsForFilter ?? []).find((p) => String(p?.id) === String(id));
  return { id, name: known?.name ?? '' };
}

function rowHtml(app, f) {
  const id = escapeHtml(f?.id);
  const rawName = f?.filename || '';
  const name = escapeHtml(rawName || 'file');
  const project = projectOf(app, f);
  const meta = [
    f?.file_size_formatted ? `<span class="kb-tag">${escapeHtml(f.file_size_formatted)}</span>` : '',
    f?.mime_type ? `<span>${escapeHtml(f.mime_type)}</span>` : '',
    f?.created_at ? `<span>${escapeHtml(formatRelativeTime(f.created_at, app.clock.now()))}</span>` : '',
  ].join('');
  const open = `data-action="openKitebinFile" data-file-id="${id}" data-file-name="${name}" title="Open file"`;
  const projectTitle = project ? `Project: ${project.name ?? ''}` : 'Add to project';
  return `<div class="kb-row" data-file-id="${id}">
  <span class="kb-icon" ${open}><i class="bi ${mimeIconClass(f?.mime_type)}"></i></span>
  <div class="kb-body" ${open}>
    <div class="kb-name"
        title="${escapeHtml(rawName || 'File')}">${escapeHtml(truncateMiddle(rawName || 'File', 48))}</div>
    <div class="kb-meta">${meta}</div>
  </div>
  <div class="kb-actions">
    <button type="button" class="icon-btn${project ? ' active' : ''}" data-action="kitebinAssignProject"
        data-file-id="${id}" data-project-id="${escapeHtml(project?.id ?? '')}"
        title="${escapeHtml(projectTitle)}"><i class="bi bi-kanban"></i></button>
    <button type="button" class="icon-btn${f?.is_public ? ' active' : ''}" data-action="toggleKitebinShare"
        data-file-id="${id}" data-public="${f?.is_public ? '1' : ''}"
        title="${f?.is_public ? 'Public — click to manage' : 'Share publicly'}"
        ><i class="bi ${f?.is_public ? 'bi-share-fill' : 'bi-share'}"></i></button>
    <button type="button" class="icon-btn" data-action="sendFileToAgent" data-file-id="${id}" data-file-name="${name}"
        title="Send to agent"><i class="bi bi-send"></i></button>
    <button type="button" class="icon-btn" data-action="deleteKitebinFile" data-file-id="${id}" data-file-name="${name}"
        title="Delete file"><i class="bi bi-trash"></i></button>
  </div>
</div>`;
}

export function renderKitebinFileList(app) {
  const list = byId(app, 'kitebin-file-list');
  if (!list) return;
  const s = filesState(app);
  const files = s.files;
  const filtered = isFiltered(s);
  if (!files.length) {
    list.innerHTML = filtered
      ? `<div class="empty-state">No files match your filters <button type="button" class="btn btn-small"
          data-action="clearKitebinFilters">Clear filters</button></div>`
      : '<div class="empty-state">No files yet</div>';
    return;
  }
  const n = s.total || files.length;
  const pages = pageCount(s, n);
  s.page = Math.min(Math.max(1, s.page), pages);
  const all = s.pageSize === 'all';
  const first = all ? 1 : (s.page - 1) * s.pageSize + 1;
  const last = all ? n : Math.min(n, s.page * s.pageSize);
  const head = filtered ? `${plural(n, 'result', 'results')} (filtered)` : `Files · ${n}`;
  const delAll =
    filtered && n > 0
      ? `<button type="button" class="btn btn-ghost btn-small kb-delete-all"
          data-action="deleteKitebinMatching">Delete all ${n} matching</button>`
      : '';
  let paging = '';
  if (n > 10) {
    const sizes = [...PAGE_SIZES.map(String), 'all']
      .map(
        (v) => `<option value="${v}"${String(s.pageSize) === v ? ' selected' : ''}>${v === 'all' ? 'All' : v}</option>`,
      )
      .join('');
    const where = all ? `Showing all ${n}` : `Page ${s.page} of ${pages} · ${first}–${last} of ${n}`;
    paging = `<div class="kb-paging">
  <span>Show <select id="kitebin-page-size" data-on-change="kitebinOnPageSizeChange">${sizes}</select> per page</span>
  <span class="kb-pager">
    <button type="button" class="icon-btn" data-action="kitebinGoToPage"
        data-page="${s.page - 1}"${s.page <= 1 || all ? ' disabled' : ''}
        title="Previous page"><i class="bi bi-chevron-left"></i></button>
    <span class="kb-where">${where}</span>
    <button type="button" class="icon-btn" data-action="kitebinGoToPage"
        data-page="${s.page + 1}"${s.page >= pages || all ? ' disabled' : ''}
        title="Next page"><i class="bi bi-chevron-right"></i></button>
  </span>
</div>`;
  }
  list.innerHTML = `<div class="kb-head"><span class="kb-count">${head}</span>${delAll}</div>
${files.map((f) => rowHtml(app, f)).join('')}
${paging}
<div class="kb-foot"><a href="#" class="kb-unshare-all"
    data-action="confirmUnshareAllKitebin">Unshare all files</a></div>`;
}

function debounced(app, fn) {
  const m = filesState(app);
  if (m.debounce !== null) app.clock.clearTimeout(m.debounce);
  m.debounce = app.clock.setTimeout(() => {
    m.debounce = null;
    fn();
  }, 300);
}

function reloadFromFirstPage(app) {
  filesState(app).page = 1;
  return loadKitebinFiles(app);
}

export function handleKitebinSearch(app, value) {
  filesState(app).search = String(value ?? '').trim();
  debounced(app, () => reloadFromFirstPage(app));
}

export function handleKitebinDateFilter(app) {
  filesState(app).dateFrom = byId(app, 'kitebin-date-from')?.value || '';
  filesState(app).dateTo = byId(app, 'kitebin-date-to')?.value || '';
  debounced(app, () => reloadFromFirstPage(app));
}

export function handleKitebinTypeFilter(app, value) {
  filesState(app).type = String(value ?? '');
  return reloadFromFirstPage(app);
}

export function handleKitebinProjectFilter(app, value) {
  filesState(app).projectFilter = String(value ?? '');
  return reloadFromFirstPage(app);
}

export function clearKitebinFilters(app) {
  Object.assign(filesState(app), { ...NO_FILTERS, page: 1 });
  for (const id of [
    'kitebin-search-input',
    'kitebin-type-filter',
    'kitebin-project-filter',
    'kitebin-date-from',
    'kitebin-date-to',
  ]) {
    const el = byId(app, id);
    if (el) el.value = '';
  }
  return loadKitebinFiles(app);
}

export function kitebinOnPageSizeChange(app, value) {
  let size;
  if (value === 'all') size = 'all';
  else {
    const n = parseInt(value, 10);
    size = PAGE_SIZES.includes(n) ? n : 25;
  }
  filesState(app).pageSize = size;
  app.storage.set(PAGE_SIZE_KEY, String(size));
  return reloadFromFirstPage(app);
}

export function kitebinGoToPage(app, n) {
  const s = filesState(app);
  if (s.pageSize === 'all') return undefined;
  const pages = Math.max(1, Math.ceil(s.total / s.pageSize));
  const target = Number.isFinite(n) ? Math.trunc(n) : 1;
  s.page = Math.min(Math.max(1, target), pages);
  return loadKitebinFiles(app);
}

export async function openKitebinFile(app, id, name) {
  if (!id) return;
  showToast(app, `Opening ${name}…`, 'info');
  try {
    showOpenedNotice(app, name, await invoke(app, 'open_kitebin_file', { id, filename: name }));
  } catch (err) {
    showToast(app, `Failed to open: ${errorText(err)}`, 'error');
  }
}

// The project pop-over is the Projects screen's.
export function assignProject(app, anchor, id, projectId) {
  return app.screens.projects.assignPicker({
    anchor,
    itemType: 'file',
    itemId: id,
    currentProjectId: projectId || null,
    onChange: () => loadKitebinFiles(app),
  });
}

const fileArgs = (el) => [el.getAttribute('data-file-id'), el.getAttribute('data-file-name') || 'file'];

export const FILES_ACTIONS = {
  loadKitebinFiles: (app) => loadKitebinFiles(app),
  handleKitebinSearch: (app, el) => handleKitebinSearch(app, el.value),
  handleKitebinTypeFilter: (app, el) => handleKitebinTypeFilter(app, el.value),
  handleKitebinDateFilter: (app) => handleKitebinDateFilter(app),
  handleKitebinProjectFilter: (app, el) => handleKitebinProjectFilter(app, el.value),
  clearKitebinFilters: (app) => clearKitebinFilters(app),
  kitebinOnPageSizeChange: (app, el) => kitebinOnPageSizeChange(app, el.value),
  kitebinGoToPage: (app, el) => kitebinGoToPage(app, parseInt(el.getAttribute('data-page'), 10)),
  openKitebinFile: (app, el) => openKitebinFile(app, ...fileArgs(el)),
  kitebinAssignProject: (app, el) =>
    assignProject(app, el, el.getAttribute('data-file-id'), el.getAttribute('data-project-id')),
};

export const filesScreen = { render: renderFilesScreen, load: loadKitebinFiles };
