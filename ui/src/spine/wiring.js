// The floor under the screens: the session, the navigator, the spine's own actions, then (once the
// screens stand on it) delegation and the document-wide rules; start-up checks the screens'
// interfaces, registers the native listeners and starts the session.
import { openExternalUrl } from '../kit/bridge.js';
import { registerActions, installDelegation } from './actions.js';
import { switchPanel, setStartupPanel, executeConfirmAction, closeModal, createFramePlan } from './frame.js';
import { createSession } from './session.js';
import { createNavigator } from './navigator.js';
import { registerListeners, installDocumentRules } from './events.js';
import { installScreens, checkScreens } from './screens.js';

const SPINE_ACTIONS = {
  startBrowserAuth: (app) => app.session.startBrowserAuth(),
  copySignInAddress: (app) => app.session.copySignInAddress(),
  handleSignOut: (app) => app.session.handleSignOut(),
  confirmSignOut: (app) => app.session.confirmSignOut(),
  switchPanel: (app, el) => switchPanel(app, el.getAttribute('data-panel')),
  setStartupPanel: (app, el) => setStartupPanel(app, el.value ?? el.getAttribute('data-value')),
  executeConfirmAction: (app) => executeConfirmAction(app),
  closeModal: (app, el, _e, id) => closeModal(app, id ?? el.getAttribute('data-modal')),
  openExternalUrl: (app, el) => openExternalUrl(app, el.getAttribute('data-url')),
  openSiteUrl: (app, el, e) => {
    e.preventDefault();
    return openExternalUrl(app, new URL(el.getAttribute('data-path'), app.config.siteUrl).href);
  },
  toggleAppSidebar: (app) => app.nav.toggleAppSidebar(),
  appSplitterDown: (app, _el, e) => app.nav.appSplitterDown(e),
  'mode-explore': (app) => app.nav.setNavMode('explore'),
  'mode-create': (app) => app.nav.setNavMode('create'),
  openNavMenu: (app, _el, e) => {
    e.preventDefault();
    e.stopPropagation();
    app.nav.openMenu();
  },
  navSetToggleRow: (app, el) => app.nav.toggleRow(el),
  desktopNavSettingsReset: (app) => app.nav.reset(),
};

// Builds the page: the floor with the panels it names (see createFramePlan), every screen on it, then
// the rules that need the screens' actions.
export function buildPage(app, screens, plan = {}) {
  app.frame = createFramePlan(plan);
  app.state.panel = app.frame.firstPanel;
  app.session = createSession(app);
  app.nav = createNavigator(app);
  registerActions(app, SPINE_ACTIONS);
  installScreens(app, screens);
  installDelegation(app);
  // A sidebar item is marked active after its own action ran, even one without a panel.
  app.doc.addEventListener('click', (e) => {
    const item = e.target?.closest?.('.sidebar-item');
    if (!item) return;
    for (const el of app.doc.querySelectorAll('.sidebar-item')) el.classList.remove('active');
    item.classList.add('active');
  });
  installDocumentRules(app);
  return app;
}

export function whenReady(doc, fn) {
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', fn, { once: true });
  else fn();
}

export function startPage(app) {
  checkScreens(app);
  const listening = registerListeners(app);
  let started;
  whenReady(app.doc, () => {
    started = app.session.start();
  });
  return { listening, started: () => started };
}
