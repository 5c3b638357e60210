// The Pages screen's behaviour: loading the list, opening and creating pages, focus mode, sharing,
// the global page, deletion and the keys. The open page's editor and its saving are editor.js; what
// the screen draws is view.js.
import { openExternalUrl } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { pagesRequest, themeRequest } from '../kit/requests.js';
import { copyText } from '../kit/clipboard.js';
import { openGenericConfirm, isConfirmOpen, switchPanel } from '../spine/frame.js';
import { COLLAPSED_KEY } from '../spine/sidebar.js';
import {
  GLOBAL_LIMIT,
  SHORTCUTS_KEY,
  enc,
  isSystem,
  listQuery,
  pageOf,
  pagesState,
  slugify,
  validSort,
} from './state.js';
import { fillProjectFilter, innerHtml, redrawShortcuts, redrawList, rootClass, sortMenuHtml } from './view.js';
import {
  capture,
  contentInput,
  flushSave,
  forgetImproveUndo,
  improve,
  rerender,
  saveBeforeLeaving,
  scheduleSave,
  toggleDictation,
  toggleRawMode,
  undoImprove,
} from './editor.js';

const SEARCH_DELAY_MS = 250;

const byId = (app, id) => app.doc.getElementById(id);
const fail = (app, prefix, err) => showToast(app, prefix + errorText(err), 'error');

export const pagesScreen = {
  render(app) {
    return `<div id="pages-root" class="${rootClass(app)}">${innerHtml(app)}</div>`;
  },
  load(app) {
    fillProjectFilter(app);
    return pagesBoot(app);
  },
};

// Loading -----------------------------------------------------------------------------------------

export async function pagesBoot(app) {
  const s = pagesState(app);
  // Only the latest load draws: a slower reply for an earlier search or filter is dropped.
  const seq = ++s.listSeq;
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
    if (seq !== s.listSeq) return;
    s.pages = Array.isArray(reply?.pages) ? reply.pages : [];
    s.total = typeof reply?.total === 'number' ? reply.total : s.pages.length;
  } catch (err) {
    if (seq !== s.listSeq) return;
    s.pages = [];
    s.total = 0;
    fail(app, 'Could not load pages. ', err);
  }
  s.loading = false;
  rerender(app);
}

// The open page's row shows what the editor shows: its badges and its project.
function syncRow(app, p) {
  const row = pagesState(app).pages.find((x) => x.id === p.id);
  if (row)
    Object.assign(row, { is_public: p.is_public, share_url: p.share_url, is_global: p.is_global, project: p.project });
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

// Opening, creating and closing each count as the user's latest move: a page read that answers after
// another move is dropped. What was typed while a page loaded is saved to the page it was typed in.
export async function pagesOpen(app, id, { collapseList = false } = {}) {
  const s = pagesState(app);
  const seq = ++s.openSeq;
  if (!(await saveBeforeLeaving(app))) return;
  try {
    const reply = await pagesRequest(app, 'GET', `/app/pages/${enc(id)}`);
    if (seq !== s.openSeq) return;
    if (!reply?.page) throw new Error('Page not found');
    if (!(await saveBeforeLeaving(app)) || seq !== s.openSeq) return;
    if (s.focus) setFocusMode(app, false);
    Object.assign(s, { current: reply.page, slugDirty: true, preview: false, saveState: 'saved', improveUndo: null });
    if (collapseList) s.listCollapsed = true;
    rerender(app);
  } catch (err) {
    if (seq === s.openSeq) fail(app, 'Could not open page. ', err);
  }
}

export async function pagesNew(app, title) {
  const s = pagesState(app);
  const name = typeof title === 'string' && title.trim() ? title.trim() : 'Untitled';
  const seq = ++s.openSeq;
  if (!(await saveBeforeLeaving(app))) return;
  try {
    const page = pageOf(await pagesRequest(app, 'POST', '/app/pages', { title: name, content: '' }));
    if (!page?.id) throw new Error('Create failed');
    s.pages = [{ ...page, content_size: 0 }, ...s.pages.filter((x) => x.id !== page.id)];
    // Made, but the user has moved on (another page opened meanwhile): listed, not opened.
    if (seq !== s.openSeq || !(await saveBeforeLeaving(app)) || seq !== s.openSeq) {
      redrawList(app);
      return;
    }
    // A new page is written in the rich editor again, unless it failed to mount in this run.
    Object.assign(s, {
      current: page,
      slugDirty: false,
      preview: false,
      saveState: 'saved',
      improveUndo: null,
      rawMode: s.editorFailed,
    });
    if (s.focus) setFocusMode(app, false);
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
  ++s.openSeq;
  forgetImproveUndo(app);
  if (!(await saveBeforeLeaving(app))) return;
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
      syncRow(app, p);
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
  openGenericConfirm(
    app,
    'Make global page',
    'The global page is injected into every agent prompt as high-priority context. Only one page can be global at a time — setting this will replace any current global page. Continue?',
    async () => {
      try {
        await pagesRequest(app, 'PUT', `/app/pages/${enc(p.id)}/global`);
        p.is_global = true;
        // One page at a time is global: the one before it is not any more.
        for (const row of s.pages) row.is_global = false;
        syncRow(app, p);
        rerender(app);
      } catch (err) {
        fail(app, 'Could not set global. ', err);
      }
    },
  );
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
    syncRow(app, p);
    rerender(app);
  } catch (err) {
    fail(app, 'Could not update sharing. ', err);
  }
}

function pagesUnshareAll(app) {
  openGenericConfirm(
    app,
    'Unshare all pages',
    'Revoke every public page link? Existing links will stop working.',
    async () => {
      try {
        await pagesRequest(app, 'POST', '/app/pages/share/disable-all');
        showToast(app, 'All pages unshared', 'success');
        const open = pagesState(app).current;
        if (open) Object.assign(open, { is_public: false, share_url: null });
        await pagesBoot(app);
      } catch (err) {
        fail(app, 'Could not unshare pages. ', err);
      }
    },
  );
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
        syncRow(app, p);
        // Listed by project, the page may have left the list or joined it.
        if (pagesState(app).projectFilter) return pagesBoot(app);
        rerender(app);
        return undefined;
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
    if (await copyText(app, pagesState(app).current?.share_url ?? '')) showToast(app, 'Link copied', 'success');
    else showToast(app, 'Could not copy the link', 'error');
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
  pagesOnContentInput: (app, el) => contentInput(app, el),
  pagesToggleContentDictation: (app) => toggleDictation(app),
  pagesFlushSave: (app) => flushSave(app),
  pagesToggleRawMode: (app) => toggleRawMode(app),
  pagesTogglePreview: (app) => {
    const s = pagesState(app);
    forgetImproveUndo(app);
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
  pagesUndoImproveContent: (app) => undoImprove(app),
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
  return (
    tag === 'input' ||
    tag === 'textarea' ||
    tag === 'select' ||
    !!t.isContentEditable ||
    t.getAttribute?.('contenteditable') === 'true'
  );
}

// Keys of the screen: answers true when it took the key.
export function onPagesKey(app, e) {
  if (app.state.panel !== 'pages') return false;
  if (e.metaKey || e.ctrlKey || e.altKey || isEditableTarget(e.target) || isConfirmOpen(app)) return false;
  const action = { n: 'new', s: 'search', d: 'delete', '?': 'toggle' }[
    String(e.key).length === 1 ? e.key.toLowerCase() : ''
  ];
  if (!action) return false;
  e.preventDefault?.();
  shortcut(app, action);
  return true;
}
