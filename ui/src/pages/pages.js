// The Pages screen: the list of the user's Markdown pages with search, project filter and sort, and
// the editor pane of the open page (title, slug, raw Markdown with a rendered preview, saved
// automatically after a short pause), with sharing, the global page and deletion.
import { openExternalUrl } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { shortAgo } from '../kit/time.js';
import { renderMarkdown } from '../kit/markdown.js';
import { showToast } from '../kit/toast.js';
import { pagesRequest, themeRequest, projectsRequest } from '../kit/requests.js';
import { copyText } from '../kit/clipboard.js';
import { plural } from '../kit/plural.js';
import { openGenericConfirm, isConfirmOpen, switchPanel } from '../spine/frame.js';
import { COLLAPSED_KEY } from '../spine/navigator.js';

export const SORTS = [
  ['updated', 'Recently updated'], ['created', 'Recently created'], ['title_asc', 'Title A→Z'],
  ['title_desc', 'Title Z→A'], ['size_desc', 'Largest first'], ['size_asc', 'Smallest first'],
];
const SORT_KEYS = new Set(SORTS.map(([k]) => k));
export const validSort = (v) => (SORT_KEYS.has(v) ? v : 'updated');

const SAVE_LABELS = { saved: 'Saved', dirty: 'Unsaved', saving: 'Saving…', error: 'Save failed' };
const SYSTEM_HINT = 'System page — cannot be deleted (you can still edit it)';
const SHORTCUTS_KEY = 'qm_pages_shortcuts_dismissed';
const GLOBAL_LIMIT = 8000;
const SAVE_DELAY_MS = 800;
const SEARCH_DELAY_MS = 250;

const enc = (s) =>
  Array.from(new TextEncoder().encode(String(s)), (b) => {
    const c = String.fromCharCode(b);
    return /[A-Za-z0-9\-._~]/.test(c) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  }).join('');

export function sizeText(n) {
  const v = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  if (v < 1024) return `${v} B`;
  if (v < 1024 * 1024) return `${(v / 1024).toFixed(1)} KB`;
  return `${(v / 1048576).toFixed(1)} MB`;
}

export function slugify(title) {
  return String(title ?? '')
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 80);
}

export function listQuery({ search, projectFilter, sort }) {
  const parts = [];
  if (search) parts.push(`q=${enc(search)}`);
  if (projectFilter) parts.push(`projectId=${enc(projectFilter)}`);
  parts.push(`sort=${enc(sort)}`, 'limit=500');
  return `/app/pages?${parts.join('&')}`;
}

export function createPagesState() {
  return {
    pages: [], total: 0, loading: false, search: '', current: null, slugDirty: false,
    preview: false, focus: false, listCollapsed: false, saveState: 'saved', saveTimer: null,
    searchTimer: null, projectFilter: '', projectsForFilter: null, sort: 'updated', sortLoaded: false,
    improveUndo: null, improving: false, saving: null, sortMenuOpen: false,
  };
}

export function pagesState(app) {
  if (!app.state.pagesState) app.state.pagesState = createPagesState();
  return app.state.pagesState;
}

const byId = (app, id) => app.doc.getElementById(id);
const shown = (app) => app.state.panel === 'pages' && !!byId(app, 'pages-root');
const isSystem = (p) => p?.deletable === false;
const isMemory = (p) => p?.system_name === 'memory';
const pageOf = (reply) => (reply && typeof reply === 'object' && reply.page && typeof reply.page === 'object' ? reply.page : reply);
const fail = (app, prefix, err) => showToast(app, prefix + errorText(err), 'error');

// Rendering ---------------------------------------------------------------------------------------

function rowHtml(app, p, activeId) {
  const badges = [
    isSystem(p) ? `<i class="bi bi-lock-fill pages-badge" title="${escapeHtml(SYSTEM_HINT)}"></i>` : '',
    p.is_global ? '<i class="bi bi-globe pages-badge" title="Global page"></i>' : '',
    p.is_public ? '<i class="bi bi-share pages-badge" title="Shared"></i>' : '',
  ].join('');
  const meta = [p.slug, sizeText(p.content_size), shortAgo(p.updated_at, app.clock.now())]
    .filter((x) => x !== '' && x !== undefined && x !== null)
    .map((x) => `<span>${escapeHtml(x)}</span>`)
    .join('<span class="pages-sep">·</span>');
  return `<div class="pages-row${p.id === activeId ? ' active' : ''}" data-action="pagesOpen" data-page-id="${escapeHtml(p.id)}">
    <div class="pages-row-title"><span class="pages-title-text">${escapeHtml(p.title || 'Untitled')}</span>${badges}</div>
    <div class="pages-row-meta muted">${meta}</div></div>`;
}

function listHtml(app) {
  const s = pagesState(app);
  if (s.loading) return '<div class="pages-empty muted">Loading…</div>';
  if (!s.pages.length) {
    return `<div class="pages-empty muted">${s.search ? 'No pages match your search.' : 'No pages yet. Click “New page” to start.'}</div>`;
  }
  const n = s.total || s.pages.length;
  const rows = s.pages.map((p) => rowHtml(app, p, s.current?.id)).join('');
  return `${rows}<div class="pages-footer muted"><span>${plural(n, 'page')}</span><span class="pages-sep">·</span><a href="#" class="pages-link" data-action="pagesUnshareAll">Unshare all</a></div>`;
}

function sortMenuHtml(app) {
  const s = pagesState(app);
  return SORTS.map(([k, label]) =>
    `<button type="button" class="pages-sort-item${k === s.sort ? ' active' : ''}" data-action="pagesSetSort" data-sort="${k}">${escapeHtml(label)}</button>`).join('');
}

function listPaneHtml(app) {
  const s = pagesState(app);
  return `<div class="pages-list-pane" id="pages-list-pane">
    <div class="pages-toolbar">
      <input type="search" id="pages-search" class="pages-search" placeholder="Search pages…" value="${escapeHtml(s.search)}" data-on-input="pagesOnSearchInput">
      <div class="pages-sort-wrap">
        <button type="button" id="pages-sort-btn" class="icon-btn" title="Sort" data-action="pagesToggleSortMenu"><i class="bi bi-sort-down"></i></button>
        <div id="pages-sort-menu" class="pages-sort-menu${s.sortMenuOpen ? '' : ' hidden'}">${sortMenuHtml(app)}</div>
      </div>
      <button type="button" class="btn btn-primary btn-sm" data-action="pagesNew">New</button>
    </div>
    <select id="pages-project-filter" class="pages-project-filter hidden" data-on-change="pagesOnProjectFilter"></select>
    <div id="pages-list" class="pages-list">${listHtml(app)}</div>
  </div>`;
}

function memoryNoteHtml() {
  return `<div class="pages-memory-note"><div class="pages-memory-title">How Memory works</div><p>This is your long-term <strong>Memory</strong> — durable facts about you that agents use to personalize help. Entries are added automatically after chats and when you (or an agent) call <code>memory_save</code> — e.g. “remember that when I ask for Norvane stats use PostHog MCP”. You can edit this page directly, or tell the assistant to <em>search</em>, <em>forget</em>, <em>clean up</em>, or <em>clear</em> your memory. It is already injected into every agent turn (<code>## Norvane Memory</code>), so never try to make it Global or add it to a project.</p></div>`;
}

function editorPaneHtml(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p) {
    return '<div class="pages-editor-pane"><div class="pages-placeholder muted">Select a page on the left, or click <strong>New page</strong> to start.</div></div>';
  }
  const memory = isMemory(p);
  const delTitle = isSystem(p) ? SYSTEM_HINT : p.is_global ? 'Unset global before deleting' : 'Delete page';
  const delDisabled = isSystem(p) || p.is_global;
  const actions = [
    `<button type="button" class="btn btn-sm" data-action="pagesToggleListPane" title="${s.listCollapsed ? 'Show page list' : 'Hide page list'}"><i class="bi bi-layout-sidebar"></i></button>`,
    `<button type="button" class="btn btn-sm" data-action="pagesToggleFocus" title="${s.focus ? 'Exit focus mode' : 'Focus mode'}">${s.focus ? 'Exit focus' : 'Focus'}</button>`,
    `<button type="button" class="btn btn-sm" data-action="pagesTogglePreview">${s.preview ? 'Edit' : 'Preview'}</button>`,
    `<button type="button" class="btn btn-sm" id="pages-improve-btn" data-action="pagesImproveContent">Improve</button>`,
    s.improveUndo !== null ? '<button type="button" class="btn btn-sm" id="pages-undo-improve" data-action="pagesUndoImproveContent">Undo improve</button>' : '',
    memory ? '' : `<button type="button" class="btn btn-sm" data-action="pagesDesktopOpenProjectPicker">${escapeHtml(p.project?.name || 'Add to Project')}</button>`,
    memory ? '' : `<button type="button" class="btn btn-sm" data-action="pagesToggleGlobal">${p.is_global ? 'Unset global' : 'Make global'}</button>`,
    `<button type="button" class="btn btn-sm" data-action="pagesToggleShare">${p.is_public ? 'Unshare' : 'Share'}</button>`,
    `<button type="button" class="btn btn-sm btn-danger" id="pages-delete-btn" data-action="pagesDelete" title="${escapeHtml(delTitle)}"${delDisabled ? ' disabled' : ''}>Delete</button>`,
  ].join('');
  const link = p.is_public && p.share_url
    ? `<div class="pages-share-row">Public link: <a href="#" class="pages-link" data-action="pagesOpenShareUrl">${escapeHtml(p.share_url)}</a> <button type="button" class="btn btn-sm" data-action="pagesCopyShareUrl">Copy</button></div>`
    : '';
  const tasks = Array.isArray(p.referencing_tasks) && p.referencing_tasks.length
    ? `<div class="pages-tasks-row"><span class="muted">Tasks referencing this page</span>${p.referencing_tasks
      .map((t) => `<button type="button" class="pages-task-chip" data-action="pagesOpenTask" data-task-id="${escapeHtml(t.id)}" title="${escapeHtml(t.title)}">${escapeHtml(t.id)}</button>`).join('')}</div>`
    : '';
  const body = s.preview
    ? `<div class="pages-preview markdown-body" id="pages-preview">${renderMarkdown(app, p.content, { breaks: false })}</div>`
    : `<textarea id="pages-content" class="pages-content" placeholder="# Start writing…" data-on-input="pagesOnContentInput">${escapeHtml(p.content ?? '')}</textarea>`;
  return `<div class="pages-editor-pane" id="pages-editor" data-page-id="${escapeHtml(p.id)}">
    <div class="pages-editor-head">
      <button type="button" class="icon-btn" data-action="pagesBack" title="Close">×</button>
      <span id="pages-save-state" class="pages-save-state ${s.saveState}">${SAVE_LABELS[s.saveState]}</span>
    </div>
    <input id="pages-title" class="pages-title" maxlength="500" placeholder="Untitled" value="${escapeHtml(p.title ?? '')}" data-on-input="pagesOnTitleInput">
    <div class="pages-slug-row"><span class="muted">Slug:</span><input id="pages-slug" class="pages-slug" maxlength="200" value="${escapeHtml(p.slug ?? '')}" data-on-input="pagesOnSlugInput" data-on-change="pagesFlushSave"></div>
    <div class="pages-actions">${actions}</div>
    ${memory ? memoryNoteHtml() : ''}${link}${tasks}
    ${body}
  </div>`;
}

function shortcutsHtml(app) {
  if (app.storage.get(SHORTCUTS_KEY) === '1') {
    return '<button type="button" class="pages-shortcuts-show" title="Show keyboard shortcuts" data-action="pagesSetShortcutsDismissed" data-value="0">?</button>';
  }
  const item = (key, action, label) =>
    `<button type="button" class="pages-shortcut" data-action="pagesShortcutClick" data-shortcut="${action}"><kbd>${key}</kbd> ${label}</button>`;
  return `<div class="pages-shortcuts">${item('N', 'new', 'New page')}${item('S', 'search', 'Search')}${item('D', 'delete', 'Delete')}${item('?', 'toggle', 'Toggle')}
    <button type="button" class="icon-btn" title="Hide shortcuts" data-action="pagesSetShortcutsDismissed" data-value="1">×</button></div>`;
}

function rootClass(app) {
  const s = pagesState(app);
  const cls = ['pages-root'];
  if (s.current && s.focus) cls.push('pages-focus');
  if (s.current && s.listCollapsed) cls.push('pages-list-collapsed');
  return cls.join(' ');
}

function innerHtml(app) {
  return `${listPaneHtml(app)}${editorPaneHtml(app)}<div id="pages-shortcuts-host" class="pages-shortcuts-host">${shortcutsHtml(app)}</div>`;
}

export const pagesScreen = {
  render(app) {
    return `<div id="pages-root" class="${rootClass(app)}">${innerHtml(app)}</div>`;
  },
  load(app) {
    fillProjectFilter(app);
    return pagesBoot(app);
  },
};

function rerender(app) {
  if (!shown(app)) return;
  const root = byId(app, 'pages-root');
  const active = app.doc.activeElement?.id;
  const search = byId(app, 'pages-search');
  const caret = active === 'pages-search' ? search.selectionStart : null;
  if (pagesState(app).current) capture(app);
  root.className = rootClass(app);
  root.innerHTML = innerHtml(app);
  fillProjectFilter(app);
  // A list reload while typing keeps the typing where it was.
  if (active === 'pages-search' || active === 'pages-content' || active === 'pages-title') {
    const el = byId(app, active);
    el?.focus();
    if (caret !== null) el?.setSelectionRange?.(caret, caret);
  }
}

function redrawList(app) {
  const list = byId(app, 'pages-list');
  if (list) list.innerHTML = listHtml(app);
}

function redrawShortcuts(app) {
  const host = byId(app, 'pages-shortcuts-host');
  if (host) host.innerHTML = shortcutsHtml(app);
}

function redrawSaveState(app) {
  const el = byId(app, 'pages-save-state');
  const s = pagesState(app);
  if (!el) return;
  el.className = `pages-save-state ${s.saveState}`;
  el.textContent = SAVE_LABELS[s.saveState];
}

// Loading -----------------------------------------------------------------------------------------

export async function pagesBoot(app) {
  const s = pagesState(app);
  if (!s.sortLoaded) {
    s.sortLoaded = true;
    try {
      const reply = await themeRequest(app, 'GET', '/app/settings/advanced');
      const stored = reply?.advanced_settings?.pages_sort;
      s.sort = validSort(typeof stored === 'string' ? stored : s.sort);
    } catch {
      // keeps the default order
    }
  }
  s.loading = true;
  redrawShortcuts(app);
  redrawList(app);
  try {
    const reply = await pagesRequest(app, 'GET', listQuery(s));
    s.pages = Array.isArray(reply?.pages) ? reply.pages : [];
    s.total = typeof reply?.total === 'number' ? reply.total : s.pages.length;
  } catch (err) {
    s.pages = [];
    s.total = 0;
    fail(app, 'Could not load pages. ', err);
  } finally {
    s.loading = false;
    rerender(app);
  }
}

async function fillProjectFilter(app) {
  const s = pagesState(app);
  if (s.projectsForFilter === null) {
    s.projectsForFilter = [];
    try {
      const reply = await projectsRequest(app, 'GET', '/app/projects');
      s.projectsForFilter = Array.isArray(reply?.projects) ? reply.projects : [];
    } catch {
      s.projectsForFilter = [];
    }
  }
  const sel = byId(app, 'pages-project-filter');
  if (!sel) return;
  if (!s.projectsForFilter.length) {
    sel.classList.add('hidden');
    return;
  }
  sel.replaceChildren();
  const add = (value, label) => {
    const o = app.doc.createElement('option');
    o.value = value;
    o.textContent = label;
    if (value === s.projectFilter) o.selected = true;
    sel.appendChild(o);
  };
  add('', 'All projects');
  for (const p of s.projectsForFilter) add(String(p.id), p.name ?? '');
  sel.value = s.projectFilter;
  sel.classList.remove('hidden');
}

// Editing and saving ------------------------------------------------------------------------------

// Takes the fields into the open page, only when the editor on screen shows that page.
function capture(app) {
  const p = pagesState(app).current;
  if (!p || byId(app, 'pages-editor')?.getAttribute('data-page-id') !== String(p.id)) return;
  const content = byId(app, 'pages-content');
  if (content) p.content = content.value;
  const title = byId(app, 'pages-title');
  if (title) p.title = title.value;
  const slug = byId(app, 'pages-slug');
  if (slug) p.slug = slug.value;
}

function scheduleSave(app) {
  const s = pagesState(app);
  s.saveState = 'dirty';
  redrawSaveState(app);
  if (s.saveTimer) app.clock.clearTimeout(s.saveTimer);
  s.saveTimer = app.clock.setTimeout(() => {
    s.saveTimer = null;
    savePage(app);
  }, SAVE_DELAY_MS);
}

export async function savePage(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p?.id) return;
  if (s.current === p) capture(app);
  s.saveState = 'saving';
  redrawSaveState(app);
  const run = (async () => {
    try {
      const reply = pageOf(await pagesRequest(app, 'PUT', `/app/pages/${enc(p.id)}`, {
        title: p.title ?? '', content: p.content ?? '', slug: p.slug ?? '',
      }));
      for (const k of ['slug', 'is_public', 'is_global', 'share_url', 'content_size']) {
        if (reply && k in reply) p[k] = reply[k];
      }
      const slugField = byId(app, 'pages-slug');
      if (slugField && s.current === p && app.doc.activeElement !== slugField && slugField.value !== (p.slug ?? '')) {
        slugField.value = p.slug ?? '';
      }
      const row = s.pages.find((x) => x.id === p.id);
      if (row) {
        Object.assign(row, {
          title: p.title, slug: p.slug, is_public: p.is_public, is_global: p.is_global,
          content_size: p.content_size, updated_at: reply?.updated_at ?? row.updated_at,
        });
        redrawList(app);
      }
      s.saveState = 'saved';
    } catch {
      s.saveState = 'error';
    }
    if (s.current === p || !s.current) redrawSaveState(app);
  })();
  s.saving = run;
  await run;
}

export async function flushSave(app) {
  const s = pagesState(app);
  if (s.saveTimer) {
    app.clock.clearTimeout(s.saveTimer);
    s.saveTimer = null;
  }
  if (s.saveState === 'dirty') await savePage(app);
  else if (s.saveState === 'saving' && s.saving) await s.saving;
}

function setFocusMode(app, on) {
  const s = pagesState(app);
  s.focus = on;
  const body = byId(app, 'app-body');
  if (on) {
    body?.classList.add('sidebar-collapsed');
    byId(app, 'app-sidebar-toggle')?.classList.add('active');
  } else {
    const stored = app.storage.get(COLLAPSED_KEY) === '1';
    body?.classList.toggle('sidebar-collapsed', stored);
    byId(app, 'app-sidebar-toggle')?.classList.toggle('active', stored);
  }
}

// Actions -----------------------------------------------------------------------------------------

export async function pagesOpen(app, id, { collapseList = false } = {}) {
  const s = pagesState(app);
  if (s.current) {
    capture(app);
    await flushSave(app);
  }
  try {
    const reply = await pagesRequest(app, 'GET', `/app/pages/${enc(id)}`);
    if (!reply?.page) throw new Error('Page not found');
    if (s.focus) setFocusMode(app, false);
    Object.assign(s, { current: reply.page, slugDirty: true, preview: false, saveState: 'saved', improveUndo: null });
    if (collapseList) s.listCollapsed = true;
    rerender(app);
  } catch (err) {
    fail(app, 'Could not open page. ', err);
  }
}

export async function pagesNew(app, title) {
  const s = pagesState(app);
  const name = typeof title === 'string' && title.trim() ? title.trim() : 'Untitled';
  if (s.current) {
    capture(app);
    await flushSave(app);
  }
  try {
    const page = pageOf(await pagesRequest(app, 'POST', '/app/pages', { title: name, content: '' }));
    if (!page?.id) throw new Error('Create failed');
    Object.assign(s, { current: page, slugDirty: false, preview: false, saveState: 'saved', improveUndo: null });
    if (s.focus) setFocusMode(app, false);
    s.pages = [{ ...page, content_size: 0 }, ...s.pages.filter((x) => x.id !== page.id)];
    rerender(app);
    const field = byId(app, 'pages-title');
    field?.focus();
    field?.select?.();
  } catch (err) {
    fail(app, 'Could not create page. ', err);
  }
}

export async function pagesBack(app) {
  const s = pagesState(app);
  s.improveUndo = null;
  capture(app);
  await flushSave(app);
  s.current = null;
  if (s.focus) setFocusMode(app, false);
  rerender(app);
}

export function pagesDelete(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p || p.is_global || isSystem(p)) return;
  openGenericConfirm(app, 'Delete page', `Delete “${p.title || 'this page'}”? This cannot be undone.`, async () => {
    if (s.saveTimer) app.clock.clearTimeout(s.saveTimer);
    s.saveTimer = null;
    try {
      await pagesRequest(app, 'DELETE', `/app/pages/${enc(p.id)}`);
      s.current = null;
      s.saveState = 'saved';
      rerender(app);
      await pagesBoot(app);
    } catch (err) {
      fail(app, 'Could not delete page. ', err);
    }
  });
}

export async function pagesToggleGlobal(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p) return;
  capture(app);
  await flushSave(app);
  if (p.is_global) {
    try {
      await pagesRequest(app, 'DELETE', `/app/pages/${enc(p.id)}/global`);
      p.is_global = false;
      rerender(app);
    } catch (err) {
      fail(app, 'Could not unset global. ', err);
    }
    return;
  }
  const length = String(p.content ?? '').length;
  if (length > GLOBAL_LIMIT) {
    showToast(app, `Global page content must be 8000 characters or fewer (currently ${length}).`, 'error');
    return;
  }
  openGenericConfirm(app, 'Make global page',
    'The global page is injected into every agent prompt as high-priority context. Only one page can be global at a time — setting this will replace any current global page. Continue?',
    async () => {
      try {
        await pagesRequest(app, 'PUT', `/app/pages/${enc(p.id)}/global`);
        p.is_global = true;
        rerender(app);
      } catch (err) {
        fail(app, 'Could not set global. ', err);
      }
    });
}

export async function pagesToggleShare(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p) return;
  capture(app);
  await flushSave(app);
  try {
    if (p.is_public) {
      await pagesRequest(app, 'DELETE', `/app/pages/${enc(p.id)}/share`);
      p.is_public = false;
      p.share_url = null;
    } else {
      const reply = pageOf(await pagesRequest(app, 'POST', `/app/pages/${enc(p.id)}/share`));
      p.is_public = true;
      p.share_url = reply?.share_url ?? null;
    }
    rerender(app);
  } catch (err) {
    fail(app, 'Could not update sharing. ', err);
  }
}

function pagesUnshareAll(app) {
  openGenericConfirm(app, 'Unshare all pages', 'Revoke every public page link? Existing links will stop working.', async () => {
    try {
      await pagesRequest(app, 'POST', '/app/pages/share/disable-all');
      showToast(app, 'All pages unshared', 'success');
      await pagesBoot(app);
    } catch (err) {
      fail(app, 'Could not unshare pages. ', err);
    }
  });
}

function setSort(app, key) {
  const s = pagesState(app);
  s.sortMenuOpen = false;
  byId(app, 'pages-sort-menu')?.classList.add('hidden');
  const next = validSort(key);
  if (next === s.sort) return undefined;
  s.sort = next;
  themeRequest(app, 'POST', '/app/settings/advanced', { pages_sort: next }).catch(() => {});
  return pagesBoot(app);
}

function toggleSortMenu(app, e) {
  e?.stopPropagation?.();
  const s = pagesState(app);
  const menu = byId(app, 'pages-sort-menu');
  s.sortMenuOpen = !s.sortMenuOpen;
  if (!menu) return;
  menu.innerHTML = sortMenuHtml(app);
  menu.classList.toggle('hidden', !s.sortMenuOpen);
  if (!s.sortMenuOpen) return;
  app.clock.setTimeout(() => {
    const outside = (ev) => {
      const m = byId(app, 'pages-sort-menu');
      const b = byId(app, 'pages-sort-btn');
      if (m?.contains(ev.target) || b?.contains(ev.target)) return;
      app.doc.removeEventListener('click', outside, true);
      s.sortMenuOpen = false;
      m?.classList.add('hidden');
    };
    app.doc.addEventListener('click', outside, true);
  }, 0);
}

function setShortcutsDismissed(app, hide) {
  app.storage.set(SHORTCUTS_KEY, hide ? '1' : '0');
  if (hide) showToast(app, 'Press ? to show shortcuts again', 'info');
  redrawShortcuts(app);
}

function shortcut(app, action) {
  if (action === 'new') return pagesNew(app);
  if (action === 'search') return byId(app, 'pages-search')?.focus();
  if (action === 'delete') return pagesDelete(app);
  if (action === 'toggle') return setShortcutsDismissed(app, app.storage.get(SHORTCUTS_KEY) !== '1');
  return undefined;
}

async function improve(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p || s.improving) return;
  capture(app);
  const content = String(p.content ?? '');
  if (!content.trim()) {
    showToast(app, 'Write something first.', 'info');
    return;
  }
  s.improveUndo = null;
  s.improving = true;
  byId(app, 'pages-undo-improve')?.remove();
  byId(app, 'pages-improve-btn')?.classList.add('loading');
  try {
    const reply = await pagesRequest(app, 'POST', '/app/pages/improve-content', { content, title: String(p.title ?? '').trim() });
    const improved = reply?.improved;
    if (typeof improved === 'string' && improved !== content && s.current === p) {
      setContent(app, improved);
      s.improveUndo = content;
      scheduleSave(app);
      rerender(app);
    }
  } catch (err) {
    showToast(app, errorText(err) || 'Could not improve the page', 'error');
  } finally {
    s.improving = false;
    byId(app, 'pages-improve-btn')?.classList.remove('loading');
  }
}

function setContent(app, text) {
  const p = pagesState(app).current;
  if (!p) return;
  p.content = text;
  const field = byId(app, 'pages-content');
  if (field) field.value = text;
}

export const PAGES_ACTIONS = {
  pagesBoot: (app) => pagesBoot(app),
  pagesToggleSortMenu: (app, _el, e) => toggleSortMenu(app, e),
  pagesSetSort: (app, el) => setSort(app, el.getAttribute('data-sort')),
  pagesOnSearchInput: (app, el) => {
    const s = pagesState(app);
    s.search = el.value;
    if (s.searchTimer) app.clock.clearTimeout(s.searchTimer);
    s.searchTimer = app.clock.setTimeout(() => {
      s.searchTimer = null;
      pagesBoot(app);
    }, SEARCH_DELAY_MS);
  },
  pagesOnProjectFilter: (app, el) => {
    pagesState(app).projectFilter = el.value;
    return pagesBoot(app);
  },
  pagesOpen: (app, el) => pagesOpen(app, el.getAttribute('data-page-id')),
  pagesNew: (app) => pagesNew(app),
  pagesToggleListPane: (app) => {
    const s = pagesState(app);
    capture(app);
    s.listCollapsed = !s.listCollapsed;
    rerender(app);
  },
  pagesDesktopOpenProjectPicker: (app, el) => {
    const p = pagesState(app).current;
    if (!p) return undefined;
    return app.screens.projects.assignPicker({
      anchor: el,
      itemType: 'page',
      itemId: p.id,
      currentProjectId: p.project?.id ?? null,
      onChange: (project) => {
        p.project = project ?? null;
        capture(app);
        rerender(app);
      },
    });
  },
  pagesBack: (app) => pagesBack(app),
  pagesDelete: (app) => pagesDelete(app),
  pagesUnshareAll: (app, _el, e) => {
    e?.preventDefault?.();
    pagesUnshareAll(app);
  },
  pagesToggleGlobal: (app) => pagesToggleGlobal(app),
  pagesToggleShare: (app) => pagesToggleShare(app),
  pagesCopyShareUrl: async (app) => {
    await copyText(app, pagesState(app).current?.share_url ?? '');
    showToast(app, 'Link copied', 'success');
  },
  pagesOpenShareUrl: (app, _el, e) => {
    e?.preventDefault?.();
    const url = pagesState(app).current?.share_url;
    if (url) return openExternalUrl(app, url);
    return undefined;
  },
  pagesSetShortcutsDismissed: (app, el) => setShortcutsDismissed(app, el.getAttribute('data-value') === '1'),
  pagesShortcutClick: (app, el) => shortcut(app, el.getAttribute('data-shortcut')),
  pagesOpenTask: (app, el) => {
    const id = el.getAttribute('data-task-id');
    switchPanel(app, 'tasks');
    app.screens.tasks.openTask(id);
  },
  pagesOnTitleInput: (app, el) => {
    const s = pagesState(app);
    if (!s.current) return;
    s.current.title = el.value;
    if (!s.slugDirty) {
      s.current.slug = slugify(el.value);
      const slug = byId(app, 'pages-slug');
      if (slug && app.doc.activeElement !== slug) slug.value = s.current.slug;
    }
    scheduleSave(app);
  },
  pagesOnSlugInput: (app, el) => {
    const s = pagesState(app);
    if (!s.current) return;
    s.slugDirty = el.value.trim() !== '';
    s.current.slug = el.value;
    scheduleSave(app);
  },
  pagesOnContentInput: (app, el) => {
    const s = pagesState(app);
    if (!s.current) return;
    s.improveUndo = null;
    byId(app, 'pages-undo-improve')?.remove();
    s.current.content = el.value;
    scheduleSave(app);
  },
  pagesFlushSave: (app) => flushSave(app),
  pagesTogglePreview: (app) => {
    const s = pagesState(app);
    s.improveUndo = null;
    capture(app);
    s.preview = !s.preview;
    rerender(app);
  },
  pagesToggleFocus: (app) => {
    const s = pagesState(app);
    capture(app);
    setFocusMode(app, !s.focus);
    rerender(app);
  },
  pagesImproveContent: (app) => improve(app),
  pagesUndoImproveContent: (app) => {
    const s = pagesState(app);
    if (s.improveUndo === null) return;
    setContent(app, s.improveUndo);
    s.improveUndo = null;
    scheduleSave(app);
    rerender(app);
  },
};

// Escape in focus mode: answers true when it left focus mode.
export function leaveFocusMode(app) {
  const s = pagesState(app);
  if (!s.current || !s.focus) return false;
  capture(app);
  setFocusMode(app, false);
  rerender(app);
  return true;
}

function isEditableTarget(t) {
  if (!t || !t.tagName) return false;
  const tag = t.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || !!t.isContentEditable || t.getAttribute?.('contenteditable') === 'true';
}

// Keys of the screen: answers true when it took the key.
export function onPagesKey(app, e) {
  if (app.state.panel !== 'pages') return false;
  if (e.metaKey || e.ctrlKey || e.altKey || isEditableTarget(e.target) || isConfirmOpen(app)) return false;
  const action = { n: 'new', s: 'search', d: 'delete', '?': 'toggle' }[String(e.key).length === 1 ? e.key.toLowerCase() : ''];
  if (!action) return false;
  e.preventDefault?.();
  shortcut(app, action);
  return true;
}

