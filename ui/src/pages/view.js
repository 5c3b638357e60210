// What the Pages screen draws: the list pane with its sort menu and project filter, the editor pane
// with its preview or its content area (the rich editor's mount, the raw text area and the tools),
// the shortcuts card and the save state.
import { escapeHtml } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { renderMarkdown } from '../kit/markdown.js';
import { plural } from '../kit/plural.js';
import { projectsRequest } from '../kit/requests.js';
import { dictationAvailable } from '../kit/dictation.js';
import { SHORTCUTS_KEY, SORTS, isMemory, isSystem, pagesState, sizeText } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);

export const SAVE_LABELS = { saved: 'Saved', dirty: 'Unsaved', saving: 'Saving…', error: 'Save failed' };

export const SYSTEM_HINT = 'System page — cannot be deleted (you can still edit it)';

export const shown = (app) => app.state.panel === 'pages' && !!byId(app, 'pages-root');

export function rowHtml(app, p, activeId) {
  const badges = [
    isSystem(p) ? `<i class="bi bi-lock-fill pages-badge" title="${escapeHtml(SYSTEM_HINT)}"></i>` : '',
    p.is_global ? '<i class="bi bi-globe pages-badge" title="Global page"></i>' : '',
    p.is_public ? '<i class="bi bi-share pages-badge" title="Shared"></i>' : '',
  ].join('');
  const meta = [p.slug, sizeText(p.content_size), formatRelativeTime(p.updated_at, app.clock.now())]
    .filter((x) => x !== '' && x !== undefined && x !== null)
    .map((x) => `<span>${escapeHtml(x)}</span>`)
    .join('<span class="pages-sep">·</span>');
  return `<div class="pages-row${p.id === activeId ? ' active' : ''}" data-action="pagesOpen"
      data-page-id="${escapeHtml(p.id)}">
    <div class="pages-row-title"
        ><span class="pages-title-text">${escapeHtml(p.title || 'Untitled')}</span>${badges}</div>
    <div class="pages-row-meta muted">${meta}</div></div>`;
}

export function listHtml(app) {
  const s = pagesState(app);
  if (s.loading) return '<div class="pages-empty muted">Loading…</div>';
  if (!s.pages.length) {
    return `<div class="pages-empty muted"
    >${s.search ? 'No pages match your search.' : 'No pages yet. Click “New page” to start.'}</div>`;
  }
  const n = s.total || s.pages.length;
  const rows = s.pages.map((p) => rowHtml(app, p, s.current?.id)).join('');
  return `${rows}<div class="pages-footer muted"><span>${plural(n, 'page')}</span><span class="pages-sep">·</span
      ><a href="#" class="pages-link" data-action="pagesUnshareAll">Unshare all</a></div>`;
}

export function sortMenuHtml(app) {
  const s = pagesState(app);
  return SORTS.map(
    ([k, label]) =>
      `<button type="button" class="pages-sort-item${k === s.sort ? ' active' : ''}" data-action="pagesSetSort"
          data-sort="${k}">${escapeHtml(label)}</button>`,
  ).join('');
}

export function listPaneHtml(app) {
  const s = pagesState(app);
  return `<div class="pages-list-pane" id="pages-list-pane">
    <div class="pages-toolbar">
      <input type="search" id="pages-search" class="pages-search" placeholder="Search pages…"
          value="${escapeHtml(s.search)}" data-on-input="pagesOnSearchInput">
      <div class="pages-sort-wrap">
        <button type="button" id="pages-sort-btn" class="icon-btn" title="Sort"
            data-action="pagesToggleSortMenu"><i class="bi bi-sort-down"></i></button>
        <div id="pages-sort-menu" class="pages-sort-menu${s.sortMenuOpen ? '' : ' hidden'}">${sortMenuHtml(app)}</div>
      </div>
      <button type="button" class="btn btn-primary btn-sm" data-action="pagesNew" title="New page">New</button>
    </div>
    <select id="pages-project-filter" class="pages-project-filter hidden"
        data-on-change="pagesOnProjectFilter"></select>
    <div id="pages-list" class="pages-list">${listHtml(app)}</div>
  </div>`;
}

export function memoryNoteHtml() {
  return `<div class="pages-memory-note"
      ><div class="pages-memory-title">How Memory works</div
      ><p>This is your long-term <strong>Memory</strong
      > — durable facts about you that agents use to personalize help. Entries are added automatically after chats and when you (or an agent) call <code
      >memory_save</code
      > — e.g. “remember that when I ask for Norvane stats use PostHog MCP”. You can edit this page directly, or tell the assistant to <em
      >search</em>, <em>forget</em>, <em>clean up</em>, or <em>clear</em
      > your memory. It is already injected into every agent turn (<code>## Norvane Memory</code
      >), so never try to make it Global or add it to a project.</p
  ></div>`;
}

export const RAW_PLACEHOLDER = '# Start typing markdown…\n\nUse **bold**, _italic_, `code`, headings, lists, links…';

// The dictation button's face: a microphone, or the stop sign while it listens.
export function dictateLabel(on) {
  return on ? '<i class="bi bi-stop-fill"></i> Stop' : '<i class="bi bi-mic"></i> Dictate';
}

export function paintDictate(app) {
  const btn = byId(app, 'pages-dictate-btn');
  if (!btn) return;
  const on = !!pagesState(app).dictation?.running;
  btn.innerHTML = dictateLabel(on);
  btn.classList.toggle('recording', on);
  if (on) btn.title = 'Stop dictation';
  else btn.removeAttribute('title');
}

// The content area: the rich editor's mount (hidden in raw mode), the raw text area (hidden in rich
// mode) and the tools.
function contentAreaHtml(app, p) {
  const s = pagesState(app);
  const raw = s.rawMode || s.editorFailed;
  return `<div class="pages-content-area${raw ? ' raw' : ' rich'}">
    <div id="pages-rich" class="pages-rich${raw ? ' hidden' : ''}"></div>
    <textarea id="pages-content" class="pages-content${raw ? '' : ' hidden'}"
        placeholder="${escapeHtml(RAW_PLACEHOLDER)}"
        data-on-input="pagesOnContentInput">${escapeHtml(p.content ?? '')}</textarea>
    <div class="pages-tools">
      <button type="button" class="btn btn-sm${s.improveUndo !== null ? ' shown' : ' hidden'}" id="pages-undo-improve"
          data-action="pagesUndoImproveContent">Undo improve</button>
      <button type="button" class="btn btn-sm" id="pages-improve-btn"
          data-action="pagesImproveContent"><i class="bi bi-stars"></i> Improve with AI</button>
      ${
        dictationAvailable(app)
          ? `<button type="button" class="btn btn-sm" id="pages-dictate-btn"
          data-action="pagesToggleContentDictation">${dictateLabel(!!s.dictation?.running)}</button>`
          : ''
      }
    </div>
  </div>`;
}

export function editorPaneHtml(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p) {
    return `<div class="pages-editor-pane"
        ><div class="pages-placeholder muted">Select a page on the left, or click <strong>New page</strong
        > to start.</div
    ></div>`;
  }
  const memory = isMemory(p);
  const delTitle = isSystem(p) ? SYSTEM_HINT : p.is_global ? 'Unset global before deleting' : 'Delete page';
  const delDisabled = isSystem(p) || p.is_global;
  const rawSwitch = s.editorFailed
    ? ''
    : `<button type="button" class="btn btn-sm" id="pages-raw-btn" data-action="pagesToggleRawMode"
        title="${s.rawMode ? 'Switch to the rich editor' : 'Edit raw markdown'}"
    >${s.rawMode ? 'Rich editor' : 'Markdown'}</button>`;
  const actions = [
    `<button type="button" class="btn btn-sm" data-action="pagesToggleListPane"
        title="${s.listCollapsed ? 'Show page list' : 'Hide page list'}"><i class="bi bi-layout-sidebar"></i></button>`,
    `<button type="button" class="btn btn-sm" data-action="pagesToggleFocus"
        title="${s.focus ? 'Exit focus mode' : 'Focus mode'}">${s.focus ? 'Exit focus' : 'Focus'}</button>`,
    rawSwitch,
    `<button type="button" class="btn btn-sm"
        data-action="pagesTogglePreview">${s.preview ? 'Edit' : 'Preview'}</button>`,
    memory
      ? ''
      : `<button type="button" class="btn btn-sm"
          data-action="pagesDesktopOpenProjectPicker">${escapeHtml(p.project?.name || 'Add to Project')}</button>`,
    memory
      ? ''
      : `<button type="button" class="btn btn-sm"
          data-action="pagesToggleGlobal">${p.is_global ? 'Unset global' : 'Make global'}</button>`,
    `<button type="button" class="btn btn-sm"
        data-action="pagesToggleShare">${p.is_public ? 'Unshare' : 'Share'}</button>`,
    `<button type="button" class="btn btn-sm btn-danger" id="pages-delete-btn" data-action="pagesDelete"
        title="${escapeHtml(delTitle)}"${delDisabled ? ' disabled' : ''}>Delete</button>`,
  ].join('');
  const link =
    p.is_public && p.share_url
      ? `<div class="pages-share-row">Public link: <a href="#" class="pages-link"
          data-action="pagesOpenShareUrl">${escapeHtml(p.share_url)}</a> <button type="button" class="btn btn-sm"
          data-action="pagesCopyShareUrl">Copy</button></div>`
      : '';
  const tasks =
    Array.isArray(p.referencing_tasks) && p.referencing_tasks.length
      ? `<div class="pages-tasks-row"><span class="muted">Tasks referencing this page</span>${p.referencing_tasks
          .map(
            (t) =>
              `<button type="button" class="pages-task-chip" data-action="pagesOpenTask"
                  data-task-id="${escapeHtml(t.id)}" title="${escapeHtml(t.title)}">${escapeHtml(t.id)}</button>`,
          )
          .join('')}</div>`
      : '';
  const body = s.preview
    ? `<div class="pages-preview markdown-body"
        id="pages-preview">${renderMarkdown(app, p.content, { breaks: false })}</div>`
    : contentAreaHtml(app, p);
  return `<div class="pages-editor-pane" id="pages-editor" data-page-id="${escapeHtml(p.id)}">
    <div class="pages-editor-head">
      <button type="button" class="icon-btn" data-action="pagesBack" title="Close">×</button>
      <span id="pages-save-state" class="pages-save-state ${s.saveState}">${SAVE_LABELS[s.saveState]}</span>
    </div>
    <input id="pages-title" class="pages-title" maxlength="500" placeholder="Untitled"
        value="${escapeHtml(p.title ?? '')}" data-on-input="pagesOnTitleInput">
    <div class="pages-slug-row"><span class="muted">Slug:</span
        ><input id="pages-slug" class="pages-slug" maxlength="200" value="${escapeHtml(p.slug ?? '')}"
            data-on-input="pagesOnSlugInput" data-on-change="pagesFlushSave"
    ></div>
    <div class="pages-actions">${actions}</div>
    ${memory ? memoryNoteHtml() : ''}${link}${tasks}
    ${body}
  </div>`;
}

export function shortcutsHtml(app) {
  if (app.storage.get(SHORTCUTS_KEY) === '1') {
    return `<button type="button" class="pages-shortcuts-show" title="Show keyboard shortcuts"
        data-action="pagesSetShortcutsDismissed" data-value="0">?</button>`;
  }
  const item = (key, action, label) =>
    `<button type="button" class="pages-shortcut" data-action="pagesShortcutClick"
        data-shortcut="${action}"><kbd>${key}</kbd> ${label}</button>`;
  return `<div class="pages-shortcuts"
  >${item('N', 'new', 'New page')}${item('S', 'search', 'Search')}${item('D', 'delete', 'Delete')}${item('?', 'toggle', 'Toggle')}
    <button type="button" class="icon-btn" title="Hide shortcuts" data-action="pagesSetShortcutsDismissed"
        data-value="1">×</button></div>`;
}

export function rootClass(app) {
  const s = pagesState(app);
  const cls = ['pages-root'];
  if (s.current && s.focus) cls.push('pages-focus');
  if (s.current && s.listCollapsed) cls.push('pages-list-collapsed');
  return cls.join(' ');
}

export function innerHtml(app) {
  return `${listPaneHtml(app)}${editorPaneHtml(app)}<div id="pages-shortcuts-host"
      class="pages-shortcuts-host">${shortcutsHtml(app)}</div>`;
}

// Replaces both panes; a list reload while typing keeps the typing where it was.
export function redrawScreen(app) {
  const root = byId(app, 'pages-root');
  const active = app.doc.activeElement?.id;
  const search = byId(app, 'pages-search');
  const caret = active === 'pages-search' ? search.selectionStart : null;
  root.className = rootClass(app);
  root.innerHTML = innerHtml(app);
  fillProjectFilter(app);
  if (active === 'pages-search' || active === 'pages-content' || active === 'pages-title') {
    const el = byId(app, active);
    el?.focus();
    if (caret !== null) el?.setSelectionRange?.(caret, caret);
  }
}

export function redrawList(app) {
  const list = byId(app, 'pages-list');
  if (list) list.innerHTML = listHtml(app);
}

export function redrawShortcuts(app) {
  const host = byId(app, 'pages-shortcuts-host');
  if (host) host.innerHTML = shortcutsHtml(app);
}

export function redrawSaveState(app) {
  const el = byId(app, 'pages-save-state');
  const s = pagesState(app);
  if (!el) return;
  el.className = `pages-save-state ${s.saveState}`;
  el.textContent = SAVE_LABELS[s.saveState];
}

export async function fillProjectFilter(app) {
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
