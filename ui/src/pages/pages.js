// The Pages screen's behaviour: loading the list, opening and creating pages, saving the open page
// after a short pause, focus mode, sharing, the global page, deletion and the keys. What it draws is
// in view.js.
import { openExternalUrl } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { pagesRequest, themeRequest } from '../kit/requests.js';
import { copyText } from '../kit/clipboard.js';
import { openGenericConfirm, isConfirmOpen, switchPanel } from '../spine/frame.js';
import { COLLAPSED_KEY } from '../spine/navigator.js';
import {
  GLOBAL_LIMIT, SHORTCUTS_KEY, enc, isSystem, listQuery, pageOf, pagesState, slugify, validSort,
} from './state.js';
import {
  capture, fillProjectFilter, innerHtml, redrawList, redrawSaveState, redrawShortcuts, rerender, rootClass,
  sortMenuHtml,
} from './view.js';

const SAVE_DELAY_MS = 800;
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

// Editing and saving ------------------------------------------------------------------------------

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

