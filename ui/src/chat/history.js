// The sidebar's History: the conversation list, its refresh, search, sort and row actions.
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { openGenericConfirm } from '../spine/frame.js';
import { enc, labelsOnly, quickChatApi, settingsApi, mergeShare, qcState } from './state.js';
import { ICON_NAMES, filterIcons } from './icons.js';
import { openDialog } from '../kit/dialog.js';
import { copyText } from '../kit/clipboard.js';
import { placePopover } from '../kit/popover.js';

const byId = (app, id) => app.doc.getElementById(id);

export const REFRESH_MS = 15_000;
export const ACTIVATION_GAP_MS = 1500;
export const SEARCH_QUIET_MS = 160;

export const searchActive = (app) => qcState(app).historyQuery !== '';
export const shownList = (qc) => qc.historyResults ?? qc.conversations;
export const historyVisible = (app, id) =>
  !!byId(app, 'qc-history-list')?.querySelector(`[data-conv-id="${cssId(id)}"]`);

function cssId(id) {
  return String(id).replace(/["\\]/g, '\\$&');
}

export function markStreaming(app, id, on) {
  const qc = qcState(app);
  if (!id) return;
  if (on) qc.streamingConvIds.add(id);
  else qc.streamingConvIds.delete(id);
}

const listPath = (qc, query) =>
  `/app/quick-chat/conversations?sort=${enc(qc.historySort)}${query ? `&q=${enc(query)}` : ''}`;

// Only the newest load is taken: an older reply (another sort, or asked for before a change made
// here) is dropped.
export async function loadHistory(app, { soft = false } = {}) {
  const qc = qcState(app);
  const isSoft = soft || qc.historyLoaded;
  const seq = ++qc.historyLoadSeq;
  qc.historyLoadPending = true;
  if (!isSoft) {
    qc.loadingHistory = true;
    drawHistory(app);
  }
  try {
    const reply = await quickChatApi(app, 'GET', listPath(qc));
    if (seq !== qc.historyLoadSeq) return;
    qc.conversations = Array.isArray(reply?.conversations) ? reply.conversations : [];
    qc.loadingHistory = false;
    qc.historyLoaded = true;
    qc.historyLoadError = false;
    if (!searchActive(app)) {
      qc.historyResults = null;
      drawHistory(app);
    }
  } catch {
    if (seq !== qc.historyLoadSeq) return;
    qc.loadingHistory = false;
    qc.historyLoadError = true;
    if (!isSoft) drawHistory(app);
  }
  qc.loadingHistory = false;
  qc.historyLoadPending = false;
}

// A change made here to the list (a title, an icon, a chat gone): a list or a search asked for
// before it would bring the old state back, so it is asked for again.
export function listChanged(app) {
  const qc = qcState(app);
  if (qc.historyLoadPending) loadHistory(app, { soft: true });
  if (qc.historySearchPending && searchActive(app)) runSearch(app);
}

export function rowIcon(qc, c) {
  if (qc.streamingConvIds.has(c.id)) return '<span class="qc-row-spin" title="Agent is working…"></span>';
  let name = 'chat-left-text';
  let style = '';
  if (c.icon && ICON_NAMES.has(c.icon)) name = c.icon;
  else if (c.invited) name = 'people';
  else if (c.agent_id === 'project-creation') {
    name = 'folder-fill';
    const color = c.project?.color;
    if (typeof color === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(color)) style = ` style="color:${color}"`;
  } else if (c.agent_id === 'runbook-creation') name = 'collection-play';
  const dot =
    c.id !== qc.conversationId && qc.unreadConvIds.has(c.id)
      ? '<span class="qc-unread-dot" title="New response ready"></span>'
      : '';
  return `<i class="bi bi-${name}"${style}></i>${dot}`;
}

function rowHtml(qc, c) {
  const title = labelsOnly(c.title).trim() || 'Chat';
  const classes = ['qc-history-row'];
  if (c.id === qc.conversationId) classes.push('active');
  if (c.pinned) classes.push('pinned');
  return `<div class="${classes.join(' ')}" data-conv-id="${escapeHtml(c.id)}" data-action="quickChatResumeRow">
<button type="button" class="qc-row-icon" data-action="quickChatOpenIconPicker" data-id="${escapeHtml(c.id)}"
    title="Change icon">${rowIcon(qc, c)}</button>
<span class="qc-row-title">${escapeHtml(title)}</span
>${
    c.pinned
      ? `<i class="bi bi-pin-angle-fill qc-row-mark"
    title="Pinned"></i>`
      : ''
  }${
    c.is_public
      ? `<i class="bi bi-globe2 qc-row-mark"
    title="Shared publicly"></i>`
      : ''
  }
<button type="button" class="qc-row-more" data-action="quickChatOpenHistoryMenu" data-id="${escapeHtml(c.id)}"
    title="More"><i class="bi bi-three-dots"></i></button></div>`;
}

export function drawHistory(app) {
  const qc = qcState(app);
  const list = byId(app, 'qc-history-list');
  if (!list) return;
  const clear = byId(app, 'qc-clear-all');
  if (clear) clear.classList.toggle('hidden', qc.conversations.length === 0);
  if (qc.loadingHistory && !qc.historyLoaded) {
    list.innerHTML = '<div class="qc-history-note muted">Loading…</div>';
    return;
  }
  const rows = shownList(qc);
  if (!rows.length) {
    if (qc.historyLoadError && !qc.historyLoaded) {
      list.innerHTML = `<div class="qc-history-note muted">Couldn\'t load chats. <a href="#"
            data-action="quickChatRetryHistory">Retry</a></div>`;
    } else {
      list.innerHTML = `<div class="qc-history-note muted"
      >${searchActive(app) ? 'No matching chats.' : 'No chats yet.'}</div>`;
    }
    return;
  }
  // Rows are keyed by conversation id: an unchanged row stays in place.
  const existing = new Map();
  for (const el of list.querySelectorAll('.qc-history-row')) existing.set(el.getAttribute('data-conv-id'), el);
  for (const el of list.querySelectorAll('.qc-history-note')) el.remove();
  let prev = null;
  const keep = new Set();
  for (const c of rows) {
    const html = rowHtml(qc, c);
    let el = existing.get(String(c.id));
    if (!el || el.getAttribute('data-html') !== html) {
      const tpl = app.doc.createElement('div');
      tpl.innerHTML = html;
      const fresh = tpl.firstElementChild;
      fresh.setAttribute('data-html', html);
      if (el) el.replaceWith(fresh);
      el = fresh;
    }
    keep.add(el);
    const want = prev ? prev.nextSibling : list.firstChild;
    if (want !== el) list.insertBefore(el, want);
    prev = el;
  }
  for (const el of existing.values()) if (!keep.has(el)) el.remove();
}

export function refreshHistoryIcons(app) {
  const qc = qcState(app);
  const list = byId(app, 'qc-history-list');
  if (!list) return;
  for (const c of shownList(qc)) {
    const btn = list.querySelector(`[data-conv-id="${cssId(c.id)}"] .qc-row-icon`);
    if (btn) btn.innerHTML = rowIcon(qc, c);
  }
}

export function refreshHistory(app) {
  const qc = qcState(app);
  if (qc.historyRefreshPromise) return qc.historyRefreshPromise;
  const btn = byId(app, 'qc-history-refresh-btn');
  btn?.classList.add('is-refreshing');
  if (btn) btn.disabled = true;
  qc.historyRefreshing = true;
  qc.historyRefreshPromise = (async () => {
    try {
      await loadHistory(app, { soft: true });
      if (searchActive(app)) await runSearch(app);
    } finally {
      btn?.classList.remove('is-refreshing');
      if (btn) btn.disabled = false;
      qc.historyRefreshing = false;
      qc.historyRefreshPromise = null;
    }
  })();
  return qc.historyRefreshPromise;
}

async function runSearch(app) {
  const qc = qcState(app);
  const seq = ++qc.historySearchSeq;
  const query = qc.historyQuery;
  qc.historySearchPending = true;
  let results = [];
  try {
    const reply = await quickChatApi(app, 'GET', listPath(qc, query));
    results = Array.isArray(reply?.conversations) ? reply.conversations : [];
  } catch {
    results = [];
  }
  if (seq !== qc.historySearchSeq) return;
  qc.historySearchPending = false;
  if (!searchActive(app)) return;
  qc.historyResults = results;
  drawHistory(app);
}

export function onHistorySearchInput(app, value) {
  const qc = qcState(app);
  qc.historyQuery = String(value ?? '').trim();
  if (qc.searchTimer != null) app.clock.clearTimeout(qc.searchTimer);
  qc.searchTimer = null;
  if (!qc.historyQuery) {
    qc.historySearchSeq++;
    qc.historyResults = null;
    drawHistory(app);
    return;
  }
  qc.searchTimer = app.clock.setTimeout(() => {
    qc.searchTimer = null;
    runSearch(app);
  }, SEARCH_QUIET_MS);
}

export function toggleHistorySearch(app) {
  const wrap = byId(app, 'qc-history-search-wrap');
  const box = byId(app, 'qc-history-search');
  if (!wrap) return;
  const show = wrap.classList.contains('hidden');
  wrap.classList.toggle('hidden', !show);
  if (show) app.clock.setTimeout(() => box?.focus?.(), 30);
  else {
    if (box) box.value = '';
    onHistorySearchInput(app, '');
  }
}

export function setSort(app, sort) {
  const qc = qcState(app);
  byId(app, 'qc-sort-menu')?.classList.add('hidden');
  if (sort !== 'updated' && sort !== 'created') return;
  if (sort === qc.historySort) return;
  qc.historySort = sort;
  markSortMenu(app);
  if (searchActive(app)) runSearch(app);
  else {
    qc.historyResults = null;
    loadHistory(app, { soft: true });
  }
  settingsApi(app, 'POST', { chat_history_sort: sort }).catch(() => {});
}

function markSortMenu(app) {
  for (const b of app.doc.querySelectorAll('#qc-sort-menu [data-sort]')) {
    b.classList.toggle('active', b.getAttribute('data-sort') === qcState(app).historySort);
  }
}

export function toggleSortMenu(app) {
  const menu = byId(app, 'qc-sort-menu');
  if (!menu) return;
  markSortMenu(app);
  menu.classList.toggle('hidden');
}

// The 15 s refresh runs while the window is visible; coming back refreshes at once.
export function startHistoryTimer(app) {
  const qc = qcState(app);
  stopHistoryTimer(app);
  const tick = () => {
    qc.historyTimer = app.clock.setTimeout(() => {
      if (app.doc.visibilityState !== 'hidden' && !searchActive(app)) refreshHistory(app);
      tick();
    }, REFRESH_MS);
  };
  tick();
}

export function stopHistoryTimer(app) {
  const qc = qcState(app);
  if (qc.historyTimer != null) app.clock.clearTimeout(qc.historyTimer);
  qc.historyTimer = null;
}

export function activationRefresh(app) {
  const qc = qcState(app);
  if (!qc.historyLoaded) return;
  const now = app.clock.now();
  if (qc.lastActivation && now - qc.lastActivation < ACTIVATION_GAP_MS) return;
  qc.lastActivation = now;
  refreshHistory(app);
}

export function wireWindowActivation(app) {
  const qc = qcState(app);
  if (qc.activationWired) return;
  qc.activationWired = true;
  app.doc.addEventListener('visibilitychange', () => {
    if (app.doc.visibilityState === 'hidden') stopHistoryTimer(app);
    else {
      activationRefresh(app);
      startHistoryTimer(app);
      qcState(app).wire.resyncLive(app);
    }
  });
  const onActive = () => {
    activationRefresh(app);
    qcState(app).wire.resyncLive(app);
  };
  app.win.addEventListener('focus', onActive);
  app.win.addEventListener('pageshow', onActive);
}

// Row actions.
const findConv = (qc, id) => qc.conversations.find((c) => c.id === id) ?? qc.historyResults?.find((c) => c.id === id);
const dropConv = (qc, id) => {
  qc.conversations = qc.conversations.filter((c) => c.id !== id);
  if (qc.historyResults) qc.historyResults = qc.historyResults.filter((c) => c.id !== id);
};
const convPath = (id) => `/app/quick-chat/conversations/${enc(id)}`;

function reloadOrSearch(app) {
  return searchActive(app) ? runSearch(app) : loadHistory(app, { soft: true });
}

export async function togglePin(app, id, pinned) {
  try {
    await quickChatApi(app, 'PATCH', convPath(id), { pinned });
    await reloadOrSearch(app);
  } catch {
    showToast(app, 'Could not update pin.', 'error');
  }
}

export async function renameConversation(app, id, title) {
  const qc = qcState(app);
  const conv = findConv(qc, id);
  const text = String(title ?? '').trim();
  const current = labelsOnly(conv?.title ?? '').trim();
  if (!conv || !text || text === current) {
    drawHistory(app);
    return;
  }
  try {
    await quickChatApi(app, 'PATCH', convPath(id), { title: text });
    for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.title = text;
    listChanged(app);
  } catch {
    showToast(app, 'Could not rename conversation.', 'error');
  }
  drawHistory(app);
}

export async function archiveConversation(app, id) {
  const qc = qcState(app);
  try {
    await quickChatApi(app, 'PATCH', convPath(id), { archived: true });
  } catch {
    showToast(app, 'Could not archive conversation.', 'error');
    return;
  }
  if (qc.conversationId === id) qc.wire.startNew(app);
  dropConv(qc, id);
  drawHistory(app);
  listChanged(app);
  showToast(app, 'Conversation archived', 'success');
}

export function deleteConversation(app, id) {
  const qc = qcState(app);
  const title = labelsOnly(findConv(qc, id)?.title ?? '').trim() || 'this conversation';
  openGenericConfirm(app, 'Delete conversation?', `Delete "${title}"? This cannot be undone.`, async () => {
    try {
      await quickChatApi(app, 'DELETE', convPath(id));
    } catch {
      showToast(app, 'Could not delete conversation.', 'error');
      return;
    }
    if (qc.conversationId === id) qc.wire.startNew(app);
    dropConv(qc, id);
    drawHistory(app);
    listChanged(app);
  });
}

export function clearAllConversations(app) {
  const qc = qcState(app);
  if (!qc.conversations.length) return;
  openGenericConfirm(
    app,
    'Clear all conversations?',
    'This permanently deletes all of your chat conversations. This cannot be undone.',
    async () => {
      try {
        await quickChatApi(app, 'DELETE', '/app/quick-chat/conversations');
      } catch {
        showToast(app, 'Could not clear conversations.', 'error');
        return;
      }
      qc.wire.startNew(app);
      qc.historyResults = null;
      await loadHistory(app, { soft: true });
    },
  );
}

export async function shareConversation(app, id) {
  const qc = qcState(app);
  let reply;
  try {
    reply = await quickChatApi(app, 'POST', `${convPath(id)}/share`);
  } catch {
    reply = null;
  }
  if (!reply?.shareUrl) {
    showToast(app, 'Could not create a share link.', 'error');
    return;
  }
  for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.is_public = true;
  drawHistory(app);
  listChanged(app);
  if (qc.conversationId === id) {
    mergeShare(qc.share, reply);
    Object.assign(qc.share, { is_public: true, shareUrl: reply.shareUrl });
    qc.wire.syncLive(app);
    qc.wire.shareChanged(app);
  }
  if (await copyText(app, reply.shareUrl)) showToast(app, 'Share link copied to clipboard', 'success');
  else showToast(app, `Share link created, but it could not be copied: ${reply.shareUrl}`, 'warn');
}

export function stopSharing(app, id) {
  const qc = qcState(app);
  openGenericConfirm(app, 'Stop sharing?', 'This revokes the public link for this conversation.', async () => {
    try {
      await quickChatApi(app, 'DELETE', `${convPath(id)}/share`);
    } catch {
      showToast(app, 'Could not stop sharing.', 'error');
      return;
    }
    for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.is_public = false;
    drawHistory(app);
    listChanged(app);
    if (qc.conversationId === id) {
      Object.assign(qc.share, { is_public: false, shareUrl: null, has_password: false });
      qc.wire.syncLive(app);
      qc.wire.shareChanged(app);
      qc.wire.closeSharePop(app);
    }
    showToast(app, 'Stopped sharing', 'success');
  });
}

// The overflow menu of a row.
export function openHistoryMenu(app, button, id) {
  const qc = qcState(app);
  const open = app.doc.getElementById('qc-history-menu');
  const wasFor = open?.getAttribute('data-id');
  open?.remove();
  if (wasFor === id) return;
  const conv = findConv(qc, id);
  if (!conv) return;
  const items = [
    [conv.pinned ? 'Unpin' : 'Pin', 'quickChatTogglePin'],
    ['Rename', 'quickChatRenameStart'],
    ['Change icon', 'quickChatOpenIconPicker'],
    [conv.is_public ? 'Stop sharing' : 'Share', conv.is_public ? 'quickChatStopShare' : 'quickChatShare'],
    ['Add to Project', 'quickChatDesktopProjectPicker'],
    ['Archive', 'quickChatArchive'],
    ['Delete', 'quickChatDeleteOne'],
  ];
  const menu = app.doc.createElement('div');
  menu.id = 'qc-history-menu';
  menu.className = 'qc-history-menu';
  menu.setAttribute('data-id', id);
  menu.innerHTML = items
    .map(
      ([label, action]) =>
        `<button type="button" class="qc-menu-item" data-action="${action}" data-id="${escapeHtml(id)}"
            data-pinned="${conv.pinned ? '1' : ''}">${escapeHtml(label)}</button>`,
    )
    .join('');
  app.doc.body.appendChild(menu);
  placePopover(button, menu, { placement: 'bottom-end', gap: 4 });
}

// "Add to Project": where the project pop-over opens (the row's menu button), what it starts from and
// what it does with the answer. `picker` is the Projects screen's pop-over.
export function pickConversationProject(app, id, picker) {
  const qc = qcState(app);
  const conv = findConv(qc, id);
  const anchor = byId(app, 'qc-history-list')?.querySelector(`[data-conv-id="${cssId(id)}"] .qc-row-more`);
  if (!conv || !anchor) return undefined;
  return picker({
    anchor,
    itemType: 'chat',
    itemId: id,
    currentProjectId: conv.project?.id ?? null,
    onChange: (project) => {
      for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) {
        if (c.id === id) c.project = project ? { id: project.id, name: project.name, color: project.color } : null;
      }
      drawHistory(app);
      listChanged(app);
    },
  });
}

export function closeHistoryMenu(app) {
  app.doc.getElementById('qc-history-menu')?.remove();
}

export function startRename(app, id) {
  const row = byId(app, 'qc-history-list')?.querySelector(`[data-conv-id="${cssId(id)}"]`);
  const conv = findConv(qcState(app), id);
  const title = row?.querySelector('.qc-row-title');
  if (!title || !conv) return;
  const field = app.doc.createElement('input');
  field.type = 'text';
  field.className = 'qc-rename';
  field.value = labelsOnly(conv.title ?? '').trim();
  let done = false;
  const finish = (commit) => {
    if (done) return;
    done = true;
    if (commit) renameConversation(app, id, field.value);
    else {
      row.removeAttribute('data-html');
      drawHistory(app);
    }
  };
  field.addEventListener('click', (e) => e.stopPropagation());
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finish(false);
    }
  });
  field.addEventListener('blur', () => finish(true));
  row.removeAttribute('data-html');
  title.replaceWith(field);
  field.focus?.();
  field.select?.();
}

// The icon picker of a row.
export function openIconPicker(app, id) {
  const qc = qcState(app);
  if (!id || String(id).startsWith('pending-')) return;
  const conv = findConv(qc, id);
  if (!conv) return;
  closeIconPicker(app);
  const doc = app.doc;
  const body = doc.createElement('div');
  const search = doc.createElement('input');
  search.type = 'search';
  search.placeholder = 'Search icons…';
  search.className = 'qc-icon-search';
  const grid = doc.createElement('div');
  grid.className = 'qc-icon-grid';
  const reset = doc.createElement('button');
  reset.type = 'button';
  reset.className = 'btn btn-ghost';
  reset.textContent = 'Reset to default';
  reset.addEventListener('click', () => applyIconChoice(app, id, null));
  const paint = () => {
    const q = search.value.trim().toLowerCase();
    const icons = filterIcons(q);
    grid.replaceChildren();
    if (!icons.length) {
      const none = doc.createElement('p');
      none.className = 'muted';
      none.textContent = `No icons match “${search.value.trim()}”.`;
      grid.appendChild(none);
      return;
    }
    for (const [name] of icons) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = `qc-icon-choice${conv.icon === name ? ' active' : ''}`;
      b.title = name;
      b.setAttribute('data-icon', name);
      const i = doc.createElement('i');
      i.className = `bi bi-${name}`;
      b.appendChild(i);
      b.addEventListener('click', () => applyIconChoice(app, id, name));
      grid.appendChild(b);
    }
  };
  search.addEventListener('input', paint);
  paint();
  body.append(search, grid, reset);
  qc.iconPicker = openDialog(app, {
    title: 'Choose an icon',
    body,
    className: 'qc-icon-picker',
    onClose: () => {
      qc.iconPicker = null;
    },
  });
  app.clock.setTimeout(() => search.focus?.(), 30);
}

export function closeIconPicker(app) {
  qcState(app).iconPicker?.close();
}

export async function applyIconChoice(app, id, name) {
  const qc = qcState(app);
  let reply;
  try {
    reply = await quickChatApi(app, 'PATCH', convPath(id), { icon: name });
  } catch {
    showToast(app, 'Could not update icon.', 'error');
    return;
  }
  const icon = reply?.conversation && 'icon' in reply.conversation ? reply.conversation.icon : name;
  for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.icon = icon;
  refreshHistoryIcons(app);
  listChanged(app);
  closeIconPicker(app);
  showToast(app, name === null ? 'Icon reset' : 'Icon updated', 'success');
}
