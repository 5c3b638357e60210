// Three ways to act without going through the screens: the Quick Task overlay (also raised by the
// global shortcut), the search palette, and the Keyboard Shortcuts screen with its one-time prompt.
import { invoke } from '../kit/bridge.js';
import { quickChatRequest, percentEncode } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { isMac, keyText } from '../kit/keys.js';
import { switchPanel, openGenericConfirm } from '../spine/frame.js';

const byId = (app, id) => app.doc.getElementById(id);
const shown = (el) => !!el && !el.classList.contains('hidden');

// ---- Quick Task ----

function quickOverlay(app) {
  let overlay = byId(app, 'quick-invoke-overlay');
  if (overlay) return overlay;
  overlay = app.doc.createElement('div');
  overlay.id = 'quick-invoke-overlay';
  overlay.className = 'quick-overlay hidden';
  overlay.setAttribute('data-backdrop', 'quick-invoke-overlay');
  overlay.innerHTML = `<div class="modal-panel quick-invoke-panel" role="dialog" aria-modal="true"
      aria-labelledby="quick-invoke-title">
    <div class="modal-head"><h3 id="quick-invoke-title">Quick Task</h3>
      <button type="button" class="modal-close" data-action="hideQuickInvoke" title="Dismiss (Esc)"
          aria-label="Dismiss (Esc)">✕</button></div>
    <div class="modal-body">
      <textarea id="quick-invoke-input" rows="3" placeholder="What do you need?…"
          data-on-keydown="quickInvokeKey"></textarea>
      <p class="muted small">Enter to send · Shift+Enter for newline · Esc to dismiss</p>
    </div>
    <div class="modal-foot"
        ><button type="button" class="btn btn-primary" data-action="submitQuickInvoke">Send to Agent</button
    ></div>
  </div>`;
  app.doc.body.appendChild(overlay);
  return overlay;
}

export function showQuickInvoke(app) {
  quickOverlay(app).classList.remove('hidden');
  app.clock.setTimeout(() => {
    const input = byId(app, 'quick-invoke-input');
    if (!input) return;
    input.value = '';
    input.focus();
  }, 60);
}

export function hideQuickInvoke(app) {
  byId(app, 'quick-invoke-overlay')?.classList.add('hidden');
}

export const isQuickInvokeShown = (app) => shown(byId(app, 'quick-invoke-overlay'));

export async function submitQuickInvoke(app) {
  const input = byId(app, 'quick-invoke-input');
  const text = (input?.value ?? '').trim();
  if (!text) return;
  hideQuickInvoke(app);
  input.value = '';
  // From the overlay a task that cannot be sent is dropped without a message.
  await app.screens.inbox.sendQuickTask(text, { quiet: true });
}

// ---- search palette ----

export const RESULT_TYPES = {
  page: ['Page', 'bi-file-earmark-text'],
  file: ['File', 'bi-paperclip'],
  conversation: ['Chat', 'bi-chat-dots'],
  stash: ['Stash', 'bi-bookmark-heart'],
  prompt: ['Prompt', 'bi-stars'],
};
const TASK_TYPE = ['Task', 'bi-check2-square'];
export const CREATE_CHOICES = [
  ['chat', 'New Chat'],
  ['task', 'New Task'],
  ['page', 'New Page'],
  ['project', 'New Project'],
  ['runbook', 'New Runbook'],
];
export const SEARCH_DEBOUNCE_MS = 150;

const omni = (app) => app.state.quick.omni;

function omniOverlay(app) {
  let overlay = byId(app, 'omnisearch-overlay');
  if (overlay) return overlay;
  overlay = app.doc.createElement('div');
  overlay.id = 'omnisearch-overlay';
  overlay.className = 'quick-overlay omnisearch-overlay hidden';
  overlay.innerHTML = `<div class="modal-panel omnisearch-panel" role="dialog" aria-modal="true" aria-label="Search">
    <div class="omnisearch-field"><i class="bi bi-search" aria-hidden="true"></i>
      <input type="text" id="omnisearch-input" placeholder="Search tasks, pages, files, chats…" autocomplete="off"
          data-on-input="omniInput" data-on-keydown="omniKeydown">
      <button type="button" id="omnisearch-clear" class="icon-btn icon-btn-small hidden" data-action="omniClear"
          aria-label="Clear">✕</button></div>
    <div id="omnisearch-list" class="omnisearch-list" role="listbox"></div>
  </div>`;
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) hideOmnisearch(app);
  });
  app.doc.body.appendChild(overlay);
  return overlay;
}

export const isOmnisearchShown = (app) => shown(byId(app, 'omnisearch-overlay'));

export function showOmnisearch(app) {
  omniOverlay(app).classList.remove('hidden');
  const input = byId(app, 'omnisearch-input');
  input.value = '';
  byId(app, 'omnisearch-clear').classList.add('hidden');
  omni(app).active = -1;
  omniSearch(app, '');
  app.clock.setTimeout(() => byId(app, 'omnisearch-input')?.focus(), 40);
}

export function hideOmnisearch(app) {
  const s = omni(app);
  byId(app, 'omnisearch-overlay')?.classList.add('hidden');
  if (s.timer !== null) app.clock.clearTimeout(s.timer);
  s.timer = null;
  s.items = [];
  s.active = -1;
  s.query = '';
  s.reqId += 1;
  s.status = 'idle';
  byId(app, 'omnisearch-list')?.replaceChildren();
}

export function omniInput(app) {
  const input = byId(app, 'omnisearch-input');
  byId(app, 'omnisearch-clear')?.classList.toggle('hidden', !input.value);
  omniSearch(app, input.value.trim());
}

export function omniClear(app) {
  const input = byId(app, 'omnisearch-input');
  input.value = '';
  byId(app, 'omnisearch-clear')?.classList.add('hidden');
  input.focus();
  omniSearch(app, '');
}

export function omniSearch(app, text) {
  const s = omni(app);
  if (s.timer !== null) app.clock.clearTimeout(s.timer);
  s.query = text;
  const id = ++s.reqId;
  if (!s.items.length) {
    s.status = 'searching';
    drawOmni(app);
  }
  s.timer = app.clock.setTimeout(async () => {
    s.timer = null;
    const path = `/app/quick-chat/mentions?types=task,page,file,conversation,stash,prompt&q=${percentEncode(text)}`;
    let reply;
    try {
      reply = await quickChatRequest(app, 'GET', path);
    } catch {
      if (id !== s.reqId) return;
      s.items = [];
      s.active = -1;
      s.status = 'failed';
      drawOmni(app);
      return;
    }
    if (id !== s.reqId) return;
    s.items = Array.isArray(reply?.results) ? reply.results : [];
    s.active = -1;
    s.status = 'done';
    drawOmni(app);
  }, SEARCH_DEBOUNCE_MS);
}

function createRow(app) {
  return `<div class="omni-create"
      ><div class="omni-heading muted">Create new</div
      ><div class="omni-create-choices">${CREATE_CHOICES.map(
        ([type, label]) =>
          `<button type="button" class="btn btn-ghost btn-small" data-action="omniCreate"
          data-type="${type}">${escapeHtml(label)}</button>`,
      ).join('')}</div></div>`;
}

export function drawOmni(app) {
  const list = byId(app, 'omnisearch-list');
  if (!list) return;
  const s = omni(app);
  if (s.status === 'searching' && !s.items.length) {
    list.innerHTML = '<div class="omni-empty muted">Searching…</div>';
    return;
  }
  if (s.status === 'failed') {
    list.innerHTML = '<div class="omni-empty muted">Could not search.</div>';
    return;
  }
  if (!s.items.length) {
    list.innerHTML = s.query
      ? `<div class="omni-empty muted">No results for ${escapeHtml(s.query)}</div>${createRow(app)}`
      : '<div class="omni-empty muted">No matches.</div>';
    return;
  }
  const rows = s.items
    .map((item, i) => {
      const [tag, icon] = RESULT_TYPES[item?.type] ?? TASK_TYPE;
      const label = item?.label ? String(item.label) : 'Untitled';
      return `<div class="omni-row${i === s.active ? ' active' : ''}" role="option" data-action="omniSelect"
          data-index="${i}">
      <i class="bi ${icon}" aria-hidden="true"></i>
      <span class="omni-text"
          ><span class="omni-label">${escapeHtml(label)}</span
        >${
          item?.sublabel
            ? `<span class="omni-sublabel muted"
      >${escapeHtml(item.sublabel)}</span>`
            : ''
        }</span>
      <span class="omni-tag">${tag}</span></div>`;
    })
    .join('');
  list.innerHTML = `<div class="omni-results">${rows}</div>${s.query ? createRow(app) : ''}`;
  for (const row of list.querySelectorAll('.omni-row')) {
    row.addEventListener('mousemove', () => omniHover(app, Number(row.getAttribute('data-index'))));
  }
  list.querySelector('.omni-row.active')?.scrollIntoView?.({ block: 'nearest' });
}

export function omniHover(app, index) {
  const s = omni(app);
  if (s.active === index) return;
  s.active = index;
  drawOmni(app);
}

export function omniKeydown(app, e) {
  const s = omni(app);
  const n = s.items.length;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (!n) return;
    const down = e.key === 'ArrowDown';
    s.active = s.active < 0 ? (down ? 0 : n - 1) : (s.active + (down ? 1 : -1) + n) % n;
    drawOmni(app);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    if (s.active >= 0 && s.active < n) omniSelect(app, s.active);
    else if (s.query) omniCreate(app, 'chat');
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    hideOmnisearch(app);
  }
}

const later = (app, ms, fn) => app.clock.setTimeout(fn, ms);

export function omniSelect(app, index) {
  const item = omni(app).items[index];
  hideOmnisearch(app);
  if (!item) return undefined;
  const id = item.id;
  switch (item.type) {
    case 'task':
      switchPanel(app, 'tasks');
      return app.screens.tasks.openTask(id);
    case 'page':
      switchPanel(app, 'pages');
      return app.screens.pages.openPage(id, { collapseList: true });
    case 'file':
      return app.screens.files.openFile(id, item.label);
    case 'conversation':
      return app.screens.chat.resume(id);
    case 'stash':
      switchPanel(app, 'stash');
      later(app, 140, () => app.screens.stash.open(id));
      return undefined;
    case 'prompt':
      return app.screens.chat.insertPrompt(id);
    default:
      return undefined;
  }
}

export function omniCreate(app, type) {
  const query = omni(app).query.trim();
  hideOmnisearch(app);
  switch (type) {
    case 'task':
      switchPanel(app, 'tasks');
      return app.screens.tasks.newTask({ title: query });
    case 'page':
      switchPanel(app, 'pages');
      return app.screens.pages.newPage(query || 'Untitled');
    case 'project':
      switchPanel(app, 'projects');
      return app.screens.projects.openNewForm({ name: query });
    case 'runbook':
      switchPanel(app, 'runbooks');
      later(app, 0, () => app.screens.runbooks.openNewForm({ name: query }));
      return undefined;
    case 'chat':
      app.screens.chat.startNew();
      return query ? app.screens.chat.send(query) : undefined;
    default:
      return undefined;
  }
}

// ---- Keyboard Shortcuts ----

export const SHORTCUTS = [
  ['Open Quick Chat', 'Double-tap Ctrl  (global — works anywhere on screen)'],
  ['Quick invoke agent', '⌘⇧C  (global — works anywhere on screen)'],
  ['Send quick task', 'Enter in Quick Task input'],
  ['Focus agents', '⌘2'],
  ['My files', '⌘1'],
  ['Upload file', '⌘O'],
  ['Settings', '⌘,'],
  ['Sign out', '⌘⇧Q'],
  ['New task (Tasks screen)', 'N'],
  ['Search tasks (Tasks screen)', 'S'],
  ['Toggle Tasks shortcuts card', '?'],
];

// The global shortcut is not the page's to translate: away from macOS the shell binds Super+Shift+C.
const GLOBAL_ELSEWHERE = { 'Quick invoke agent': 'Super+Shift+C  (global — works anywhere on screen)' };

export function shortcutRows(app) {
  if (isMac(app)) return SHORTCUTS;
  return SHORTCUTS.map(([action, keys]) => [action, GLOBAL_ELSEWHERE[action] ?? keyText(app, keys)]);
}

export function renderShortcuts(app) {
  const macos = isMac(app);
  const rows = shortcutRows(app)
    .map(([a, k]) => `<tr><td>${escapeHtml(a)}</td><td><kbd class="shortcut-keys">${escapeHtml(k)}</kbd></td></tr>`)
    .join('');
  return `<div class="settings-screen shortcuts-screen">
    <h1>Keyboard Shortcuts</h1>
    <p class="muted">Work faster with these shortcuts.</p>
    <table class="shortcuts-table"
        ><thead
          ><tr
            ><th>Action</th
            ><th>Shortcut</th
        ></tr
      ></thead
        ><tbody>${rows}</tbody
    ></table>
    ${
      macos
        ? `<p class="muted shortcuts-note">Double-tap Ctrl needs <strong>Input Monitoring</strong
          > permission. If it doesn't work, enable Norvane Desktop in System Settings and restart the app.</p>
    <button type="button" class="btn btn-ghost"
        data-action="openInputMonitoringSettings">Open Input Monitoring settings</button>`
        : ''
    }
  </div>`;
}

export async function openInputMonitoringSettings(app) {
  try {
    await invoke(app, 'open_input_monitoring_settings');
  } catch (err) {
    app.log.warn(`Could not open Input Monitoring settings: ${errorText(err)}`);
  }
}

export const INPUT_MONITORING_KEY = 'inputMonitoringPromptShown';

export function promptInputMonitoringOnce(app) {
  if (app.state.appInfo?.platform !== 'macos') return;
  if (!app.storage.readable()) return;
  if (app.storage.get(INPUT_MONITORING_KEY) === '1') return;
  if (!app.storage.set(INPUT_MONITORING_KEY, '1')) return;
  app.clock.setTimeout(() => {
    openGenericConfirm(
      app,
      'Enable the Quick Chat shortcut',
      'Quick Chat has a global shortcut — double-tap Ctrl from anywhere to jump straight to it. macOS needs Input Monitoring permission first. Click Confirm to open System Settings, enable Norvane Desktop, then restart the app. You can also do this later from the Shortcuts panel.',
      () => openInputMonitoringSettings(app),
    );
  }, 1500);
}

export const shortcutsScreen = { render: renderShortcuts };

export const QUICK_ACTIONS = {
  showQuickInvoke: (app) => showQuickInvoke(app),
  hideQuickInvoke: (app) => hideQuickInvoke(app),
  submitQuickInvoke: (app) => submitQuickInvoke(app),
  quickInvokeKey: (app, _el, e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      return submitQuickInvoke(app);
    }
    return undefined;
  },
  showOmnisearch: (app) => showOmnisearch(app),
  hideOmnisearch: (app) => hideOmnisearch(app),
  omniInput: (app) => omniInput(app),
  omniClear: (app) => omniClear(app),
  omniKeydown: (app, _el, e) => omniKeydown(app, e),
  omniSelect: (app, el) => omniSelect(app, Number(el.getAttribute('data-index'))),
  omniCreate: (app, el) => omniCreate(app, el.getAttribute('data-type')),
  openInputMonitoringSettings: (app) => openInputMonitoringSettings(app),
};
