// Tidelist: the activity feed's probe, panel, header drop-down, unseen dot and live stream.
import { tidelistRequest } from '../kit/requests.js';
import { escapeHtml } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { openGenericConfirm, switchPanel } from '../spine/frame.js';
import { createStream } from '../kit/stream.js';
import { notifyTidelistItem } from './notify.js';
import { renderMarkdown } from '../kit/markdown.js';
import { placePopover } from '../kit/popover.js';
import { feed } from './state.js';

const ICONS = {
  task_run: 'bi-list-check',
  runbook_run: 'bi-play-circle',
  chat_turn: 'bi-chat',
  stash: 'bi-bookmark',
  system: 'bi-bell',
};
const TARGETS = { task_run: 'tasks', runbook_run: 'runbooks', chat_turn: 'quickChat', stash: 'stash' };
const REDRAW_TYPES = new Set([
  'read',
  'archived',
  'unarchived',
  'deleted',
  'archive_cleared',
  'read_all',
  'archived_all',
  'deleted_all',
]);

// A read of the items; answers null when a later read started meanwhile or the view changed, so a
// late reply never replaces what the user has moved on to (the other tab, a newer list).
async function readItems(app, query) {
  const f = feed(app);
  const seq = ++f.readSeq;
  const view = f.view;
  const reply = await tidelistRequest(app, 'GET', query);
  if (seq !== f.readSeq || view !== f.view) return null;
  return Array.isArray(reply?.items) ? reply.items : [];
}

const byId = (app, id) => app.doc.getElementById(id);
const ignore = () => {};

export function feedStream(app) {
  const f = feed(app);
  if (!f.stream) {
    f.stream = createStream(app, {
      command: 'tidelist_stream',
      cancel: 'tidelist_stream_cancel',
      prefix: 'tidelist',
      enabled: () => f.enabled,
    });
  }
  return f.stream;
}

export function updateDot(app) {
  byId(app, 'tidelist-dot')?.classList.toggle('hidden', !(feed(app).unseen > 0));
}

export async function probe(app) {
  if (!app.state.token) return false;
  let reply;
  try {
    reply = await tidelistRequest(app, 'GET', '/app/tidelist/items?limit=1');
  } catch {
    return false;
  }
  const f = feed(app);
  f.enabled = true;
  f.unseen = Number(reply?.counts?.unseen) || 0;
  byId(app, 'tidelist-btn')?.classList.remove('hidden');
  app.nav?.applyNavMenu?.();
  updateDot(app);
  feedStream(app).start();
  loadList(app).catch(ignore);
  return true;
}

export function endFeed(app) {
  feedStream(app).stop();
  const f = feed(app);
  f.enabled = false;
  f.unseen = 0;
  for (const id of ['tidelist-btn', 'sidebar-item-tidelist']) byId(app, id)?.classList.add('hidden');
}

export async function loadList(app) {
  const f = feed(app);
  try {
    const items = await readItems(app, `/app/tidelist/items?limit=50&archived=${f.view === 'archived' ? 1 : 0}`);
    if (!items) return;
    f.items = items;
    f.loaded = true;
  } catch {
    // keep what is shown
  }
  drawList(app);
  drawDropdown(app);
}

function markSeen(app) {
  const f = feed(app);
  if (!(f.unseen > 0)) return;
  f.unseen = 0;
  updateDot(app);
  tidelistRequest(app, 'POST', '/app/tidelist/seen').catch(ignore);
}

// ---- rows ----

function rowHtml(app, item, { actions }) {
  const f = feed(app);
  const type = ICONS[item.type] ? item.type : 'system';
  const unread = item.read === false;
  const acts = actions
    ? `<div class="tl-actions">${
        f.view === 'archived'
          ? `<button type="button" class="btn btn-small" data-action="tidelistRestore"
              data-item-id="${escapeHtml(item.id)}">Restore</button>`
          : `<button type="button" class="btn btn-small" data-action="tidelistArchive"
              data-item-id="${escapeHtml(item.id)}">Archive</button>`
      }
<button type="button" class="btn btn-small btn-ghost" data-action="tidelistDelete"
    data-item-id="${escapeHtml(item.id)}">Delete</button></div>`
    : '';
  return `<div class="tl-row${unread ? ' unread' : ''}" data-item-id="${escapeHtml(item.id)}">
  <span class="tl-unread-dot${unread ? '' : ' hidden'}"></span>
  <i class="bi ${ICONS[type]} tl-icon"></i>
  <div class="tl-text" data-action="tidelistOpenRow" data-item-id="${escapeHtml(item.id)}">
    <div class="tl-title">${escapeHtml(item.title ?? '')}</div>
    ${item.preview ? `<div class="tl-preview">${renderMarkdown(app, item.preview, { inline: true })}</div>` : ''}
  </div>
  <span class="tl-time muted">${escapeHtml(formatRelativeTime(item.created_at, app.clock.now()))}</span>
  ${acts}
</div>`;
}

function emptyText(app) {
  const f = feed(app);
  if (f.view === 'archived') return 'No archived messages.';
  return f.loaded ? "You're all caught up." : 'Loading…';
}

function listHtml(app) {
  const f = feed(app);
  if (!f.items.length) return `<div class="empty-state">${escapeHtml(emptyText(app))}</div>`;
  return f.items.map((i) => rowHtml(app, i, { actions: true })).join('');
}

function bulkHtml(app) {
  const f = feed(app);
  if (!f.items.length) return '';
  if (f.view === 'archived')
    return `<button type="button" class="btn btn-small btn-ghost" data-action="tidelistBulk"
        data-bulk="deleteArchived">Delete all archived</button>`;
  return [
    '<button type="button" class="btn btn-small" data-action="tidelistBulk" data-bulk="readAll">Mark read</button>',
    `<button type="button" class="btn btn-small" data-action="tidelistBulk"
        data-bulk="archiveAll">Archive all</button>`,
    `<button type="button" class="btn btn-small btn-ghost" data-action="tidelistBulk"
        data-bulk="deleteAll">Delete all</button>`,
  ].join('');
}

export function renderPanel(app) {
  const f = feed(app);
  const tab = (view, label) =>
    `<button type="button" class="tl-tab${f.view === view ? ' active' : ''}" data-action="tidelistTab"
        data-view="${view}">${label}</button>`;
  return `<section class="screen tidelist-screen">
  <header class="screen-head"><h2>Tidelist</h2></header>
  <div class="tl-bar"
      ><div class="tl-tabs">${tab('active', 'Inbox')}${tab('archived', 'Archived')}</div
      ><div id="tidelist-bulk" class="tl-bulk">${bulkHtml(app)}</div
  ></div>
  <div id="tidelist-list" class="tl-list">${listHtml(app)}</div>
</section>`;
}

export function drawList(app) {
  const list = byId(app, 'tidelist-list');
  if (list) list.innerHTML = listHtml(app);
  const bulk = byId(app, 'tidelist-bulk');
  if (bulk) bulk.innerHTML = bulkHtml(app);
  if (app.state.panel === 'tidelist' && list) {
    for (const t of app.doc.querySelectorAll('.tl-tab'))
      t.classList.toggle('active', t.getAttribute('data-view') === feed(app).view);
  }
}

// On entry (and on redraws "as on entry"): draw from memory, reload, mark everything seen.
function enterPanel(app) {
  drawList(app);
  const p = loadList(app);
  markSeen(app);
  return p;
}

export const tidelistPanel = { render: renderPanel, load: enterPanel };

function setView(app, view) {
  feed(app).view = view === 'archived' ? 'archived' : 'active';
  drawList(app);
  return loadList(app);
}

// ---- actions ----

const itemPath = (id) => `/app/tidelist/${encodeURIComponent(id)}`;

async function act(app, method, path) {
  try {
    await tidelistRequest(app, method, path);
    await loadList(app);
  } catch {
    // silent
  }
}

const BULK = {
  readAll: ['Mark all as read?', 'Marks every message in your inbox as read.', 'POST', '/app/tidelist/read-all'],
  archiveAll: ['Archive all?', 'Moves every message in your inbox to Archived.', 'POST', '/app/tidelist/archive-all'],
  deleteAll: [
    'Delete all?',
    'This permanently deletes every message in your inbox. This cannot be undone.',
    'DELETE',
    '/app/tidelist/active',
  ],
  deleteArchived: [
    'Delete all archived?',
    'This permanently deletes every archived item. This cannot be undone.',
    'DELETE',
    '/app/tidelist/archived',
  ],
};

export const feedActions = {
  toggleTidelistDropdown: (app) => toggleDropdown(app),
  tidelistTab: (app, el) => setView(app, el.getAttribute('data-view')),
  tidelistArchive: (app, el) => act(app, 'POST', `${itemPath(el.getAttribute('data-item-id'))}/archive`),
  tidelistRestore: (app, el) => act(app, 'POST', `${itemPath(el.getAttribute('data-item-id'))}/unarchive`),
  tidelistDelete: (app, el) => {
    const id = el.getAttribute('data-item-id');
    openGenericConfirm(app, 'Delete this item?', 'This removes it from your feed. This cannot be undone.', () =>
      act(app, 'DELETE', itemPath(id)),
    );
  },
  tidelistBulk: (app, el) => {
    const choice = BULK[el.getAttribute('data-bulk')];
    if (!choice) return;
    openGenericConfirm(app, choice[0], choice[1], () => act(app, choice[2], choice[3]));
  },
  tidelistOpenRow: (app, el) => {
    const id = el.getAttribute('data-item-id');
    const item = feed(app).items.find((i) => String(i.id) === id);
    if (!item) return undefined;
    if (feed(app).dropdownOpen) closeDropdown(app);
    return openItem(app, { id: item.id, type: item.type, ...(item.data ?? {}) });
  },
  tidelistViewAll: (app) => {
    closeDropdown(app);
    switchPanel(app, 'tidelist');
  },
};

// ---- opening an item ----

// An item opened reads as read at once, in the panel and in the drop-down alike.
function markRead(app, id) {
  const shown = feed(app).items.find((i) => String(i.id) === String(id));
  if (!shown || shown.read !== false) return;
  shown.read = true;
  drawList(app);
  drawDropdown(app);
}

export function openItem(app, item) {
  if (!item) return;
  if (item.id) {
    tidelistRequest(app, 'POST', `${itemPath(item.id)}/read`).catch(ignore);
    markRead(app, item.id);
  }
  const target = TARGETS[item.type];
  if (!target) {
    if (app.state.panel !== 'tidelist') switchPanel(app, 'tidelist');
    loadList(app).catch(ignore);
    return;
  }
  // The chat screen draws that conversation's loading state until it has resumed.
  if (item.type === 'chat_turn' && item.conversation_id) app.screens.chat.prepareConversation(item.conversation_id);
  switchPanel(app, target);
  const ids = {
    task_run: item.task_code,
    runbook_run: item.runbook_id,
    chat_turn: item.conversation_id,
    stash: item.stash_code,
  };
  const id = ids[item.type];
  if (!id) return;
  app.clock.setTimeout(() => {
    try {
      let p;
      if (item.type === 'task_run') p = app.screens.tasks.openTask(id);
      else if (item.type === 'runbook_run') p = app.screens.runbooks.open(id);
      else if (item.type === 'chat_turn') p = app.screens.chat.resume(id);
      else p = app.screens.stash.open(id);
      p?.catch?.(ignore);
    } catch {
      // ignored
    }
  }, 140);
}

// ---- drop-down ----

function dropdownHtml(app) {
  const f = feed(app);
  const items = f.view === 'active' ? f.items.slice(0, 10) : [];
  const body = items.length
    ? items.map((i) => rowHtml(app, i, { actions: false })).join('')
    : `<div class="empty-state">${f.loaded ? "You're all caught up." : 'Loading…'}</div>`;
  return body;
}

function drawDropdown(app) {
  const f = feed(app);
  if (!f.dropdownOpen || !f.dropdown) return;
  f.dropdown.querySelector('.tl-dd-list').innerHTML = dropdownHtml(app);
}

export function closeDropdown(app) {
  const f = feed(app);
  f.dropdownOpen = false;
  f.dropdown?.classList.add('hidden');
  if (f.outside) {
    app.doc.removeEventListener('click', f.outside.click, true);
    f.outside = null;
  }
}

export async function toggleDropdown(app) {
  const f = feed(app);
  if (f.dropdownOpen) {
    closeDropdown(app);
    return;
  }
  if (!f.dropdown) {
    const el = app.doc.createElement('div');
    el.id = 'tidelist-dropdown';
    el.className = 'tl-dropdown hidden';
    el.innerHTML = `<div class="tl-dd-head"><strong>Tidelist</strong
          ><button type="button" class="btn btn-small btn-ghost" data-action="tidelistViewAll">View all</button
      ></div
        ><div class="tl-dd-list"></div>`;
    app.doc.body.appendChild(el);
    f.dropdown = el;
  }
  f.dropdownOpen = true;
  drawDropdown(app);
  const btn = byId(app, 'tidelist-btn');
  f.dropdown.classList.remove('hidden');
  placePopover(btn, f.dropdown, { placement: 'bottom-end' });
  markSeen(app);
  app.clock.setTimeout(() => {
    if (!f.dropdownOpen || f.outside) return;
    const click = (e) => {
      const t = e.target;
      if (f.dropdown.contains(t) || btn?.contains?.(t)) return;
      closeDropdown(app);
    };
    f.outside = { click };
    app.doc.addEventListener('click', click, true);
  }, 0);
  if (f.view !== 'active') return;
  try {
    const items = await readItems(app, '/app/tidelist/items?limit=10&archived=0');
    if (!items) return;
    f.items = items;
    f.loaded = true;
    drawDropdown(app);
  } catch {
    // ignored
  }
}

// ---- stream events ----

function afterChange(app) {
  if (app.state.panel === 'tidelist') enterPanel(app).catch(ignore);
  else if (feed(app).view === 'active') loadList(app).catch(ignore);
  drawDropdown(app);
}

export function onTidelistChange(app, payload) {
  if (!payload || !app.state.token) return;
  const data = payload.data && typeof payload.data === 'object' ? payload.data : {};
  const f = feed(app);
  if (payload.event === 'ready') {
    feedStream(app).ready();
    if (data.counts) {
      f.unseen = Number(data.counts.unseen) || 0;
      updateDot(app);
    }
    return;
  }
  if (payload.event !== 'tidelist') return;
  if (data.type === 'item') {
    f.unseen += 1;
    updateDot(app);
    const item = data.item;
    if (item && f.view === 'active') {
      f.items = [item, ...f.items.filter((i) => i.id !== item.id)].slice(0, 50);
      f.loaded = true;
    }
    if (app.state.panel === 'tidelist') enterPanel(app).catch(ignore);
    else if (f.view === 'active') loadList(app).catch(ignore);
    drawDropdown(app);
    if (data.notify === true && item) notifyTidelistItem(app, item).catch?.(ignore);
  } else if (data.type === 'seen') {
    f.unseen = 0;
    updateDot(app);
  } else if (REDRAW_TYPES.has(data.type)) {
    afterChange(app);
  }
}
