// The frame: panels and their render dispatcher, switchPanel, the start-up panel, the generic confirm
// dialog and the modal convention, and the app's information in the frame.
import { trackEvent } from '../kit/bridge.js';
import { showToast } from '../kit/toast.js';
import { wireDialog, showDialog, hideDialog, isDialogShown } from '../kit/dialog.js';

export const STARTUP_KEY = 'nv_startup_panel';

// The panels the frame names, handed in by the page that knows the screens:
//   firstPanel     the panel until start-up switches to the start-up panel
//   startupPanels  the start-up options [panel, label], in the order Settings offers them; the first
//                  is the default
//   homes          the panel each navigator mode opens on ({ create, explore })
export function createFramePlan({ firstPanel = null, startupPanels = [], homes = {} } = {}) {
  return Object.freeze({
    firstPanel,
    startupPanels: Object.freeze([...startupPanels]),
    homes: Object.freeze({ ...homes }),
  });
}

export const startupPanels = (app) => app.frame.startupPanels;
const isStartupPanel = (app, id) => startupPanels(app).some(([panel]) => panel === id);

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
  const from = app.state.panel;
  if (target !== from) trackEvent(app, 'desktop_panel_switched', { panel: target, from });
  leave(app, from, target);
  // Each screen opens at its top, not where the previous one was left.
  const main = app.doc.getElementById('main-content');
  if (main && target !== from) main.scrollTop = 0;
  app.state.panel = target;
  app.nav?.onPanelSwitched(target);
  for (const item of app.doc.querySelectorAll('.sidebar-item')) item.classList.remove('active');
  for (const item of app.doc.querySelectorAll('.sidebar-item[data-panel]')) {
    if (item.getAttribute('data-panel') === target) item.classList.add('active');
  }
  renderPanel(app, target);
}

// Explore mode, as the navigator stored it, opens on its own home.
export function getStartupPanel(app) {
  const stored = app.storage.get(STARTUP_KEY);
  if (app.storage.get('vnq_desktop_nav_mode') === 'explore') return app.frame.homes.explore;
  return stored && isStartupPanel(app, stored) ? stored : startupPanels(app)[0]?.[0];
}

export function setStartupPanel(app, value) {
  if (!isStartupPanel(app, value)) return;
  app.storage.set(STARTUP_KEY, value);
  showToast(app, 'Startup screen updated', 'success');
}

// The app's information where the frame shows it: the platform's class on the root (for its own
// styles), the sidebar's status line and the version on the sign-in card.
export function showAppInfo(app, info) {
  const byId = (id) => app.doc.getElementById(id);
  if (info?.platform) app.doc.documentElement.classList.add(`platform-${info.platform}`);
  byId('conn-dot')?.classList.add('live');
  const status = byId('conn-status');
  if (status) status.textContent = `v${info.version} · ${info.platform}`;
  const version = byId('version');
  if (version) version.textContent = `Version ${info.version} · ${info.platform} ${info.arch}`;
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
