// The frame: panels and their render dispatcher, switchPanel, the start-up panel, the generic confirm
// dialog and the modal convention.
import { trackEvent } from '../kit/bridge.js';
import { showToast } from '../kit/toast.js';
import { wireDialog, showDialog, hideDialog, isDialogShown } from '../kit/dialog.js';

export const STARTUP_PANELS = [
  ['quickChat', 'Chats'],
  ['agents', 'Agents'],
  ['inbox', 'Agent Inbox'],
  ['tasks', 'Tasks'],
  ['pages', 'Pages'],
  ['files', 'Files'],
];
const STARTUP_IDS = new Set(STARTUP_PANELS.map(([id]) => id));

// A screen: render(app) answers its HTML (every outside value escaped) or a node; load(app) runs after;
// leave(app), when given, runs as the user switches away from it.
export function registerPanel(app, id, screen) {
  app.panels.set(id, screen);
}

export function renderPanel(app, target) {
  const main = app.doc.getElementById('main-content');
  if (!main) return;
  const screen = app.panels.get(target);
  main.setAttribute('data-panel', target);
  if (!screen) {
    main.innerHTML = '<p class="muted coming-soon">Coming soon.</p>';
  } else {
    const out = screen.render(app);
    if (typeof out === 'string') main.innerHTML = out;
    else {
      main.replaceChildren();
      if (out) main.appendChild(out);
    }
  }
  main.style.transition = 'none';
  main.style.opacity = '0';
  app.clock.nextFrame(() => {
    main.style.transition = 'opacity 0.18s ease';
    main.style.opacity = '1';
  });
  if (screen?.load) {
    try {
      const p = screen.load(app);
      if (p && typeof p.catch === 'function') p.catch((err) => app.log.error(`${target} loader failed:`, err));
    } catch (err) {
      app.log.error(`${target} loader failed:`, err);
    }
  }
}

function leave(app, from, to) {
  if (from === to) return;
  try {
    app.panels.get(from)?.leave?.(app);
  } catch {
    // A failing teardown must not stop the switch.
  }
}

export function switchPanel(app, target) {
  const { state } = app;
  const from = state.panel;
  if (target !== from) trackEvent(app, 'desktop_panel_switched', { panel: target, from });
  leave(app, from, target);
  // Each screen opens at its top, not where the previous one was left.
  const main = app.doc.getElementById('main-content');
  if (main && target !== from) main.scrollTop = 0;
  state.panel = target;
  app.nav?.onPanelSwitched(target);
  for (const item of app.doc.querySelectorAll('.sidebar-item')) item.classList.remove('active');
  for (const item of app.doc.querySelectorAll('.sidebar-item[data-panel]')) {
    if (item.getAttribute('data-panel') === target) item.classList.add('active');
  }
  renderPanel(app, target);
}

export function showSettings(app) {
  switchPanel(app, 'settings');
}

export function getStartupPanel(app) {
  const stored = app.storage.get('nv_startup_panel');
  if (app.storage.get('vnq_desktop_nav_mode') === 'explore') return 'stash';
  return stored && STARTUP_IDS.has(stored) ? stored : 'quickChat';
}

export function setStartupPanel(app, value) {
  if (!STARTUP_IDS.has(value)) return;
  app.storage.set('nv_startup_panel', value);
  showToast(app, 'Startup screen updated', 'success');
}

// A modal the page's HTML declares: a <dialog> shown modal (Escape and its backdrop close it), or an
// element shown and hidden by the class "hidden".
export function openModal(app, id) {
  const el = app.doc.getElementById(id);
  if (!el) return;
  if (el.tagName === 'DIALOG') {
    wireDialog(el, () => closeModal(app, id));
    showDialog(el);
  } else el.classList.remove('hidden');
}

export function closeModal(app, id) {
  if (!id) return;
  const el = app.doc.getElementById(id);
  if (el?.tagName === 'DIALOG') hideDialog(el);
  else el?.classList.add('hidden');
}

export const isModalOpen = (app, id) => {
  const el = app.doc.getElementById(id);
  return el?.tagName === 'DIALOG' ? isDialogShown(el) : !!el && !el.classList.contains('hidden');
};

export function openGenericConfirm(app, title, message, action) {
  const modal = app.doc.getElementById('modal-confirm');
  if (!modal) {
    if (app.win.confirm(`${title}\n\n${message}`)) action?.();
    return;
  }
  app.doc.getElementById('modal-confirm-title').textContent = title;
  app.doc.getElementById('modal-confirm-msg').textContent = message;
  app.state.pendingConfirmAction = action;
  // Opened again over itself: closed first, so it comes back on top of what opened it.
  if (isModalOpen(app, 'modal-confirm')) closeModal(app, 'modal-confirm');
  openModal(app, 'modal-confirm');
}

export function executeConfirmAction(app) {
  closeModal(app, 'modal-confirm');
  const action = app.state.pendingConfirmAction;
  app.state.pendingConfirmAction = null;
  if (typeof action === 'function') return action();
  return undefined;
}

export const isConfirmOpen = (app) => isModalOpen(app, 'modal-confirm');
