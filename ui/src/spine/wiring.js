// Wires the page once: screens, actions behind the markup's data attributes, document-wide rules,
// native listeners, then start-up.
import { openExternalUrl } from '../kit/bridge.js';
import { registerActions, installDelegation } from './actions.js';
import {
  registerPanel, switchPanel, showSettings, setStartupPanel, executeConfirmAction, closeModal,
} from './frame.js';
import { createSession } from './session.js';
import { createNavigator } from './navigator.js';
import { registerListeners, installDocumentRules } from './events.js';
import { inboxScreen, refreshInbox, ackItem, submitQuickTaskFromInput } from '../inbox/inbox.js';
import { toggleDesktopNotifications, updateNotificationPreference } from '../inbox/notifications.js';
import { installFileScreens } from '../files/install.js';
import { installAgentsScreen } from '../agents/install.js';
import { installConnections } from '../connections/install.js';
import { installChat } from '../chat/install.js';
import { installPagesScreen } from '../pages/install.js';
import { installRunbooksScreen } from '../runbooks/install.js';
import { installProjectTemplates } from '../templates/install.js';
import { installTasks } from '../tasks/index.js';
import { installFeed, tidelistPanel, feedActions } from '../tidelist/feed.js';
import { installSettingsScreens } from '../settings/install.js';

const SPINE_ACTIONS = {
  startBrowserAuth: (app) => app.session.startBrowserAuth(),
  handleSignOut: (app) => app.session.handleSignOut(),
  confirmSignOut: (app) => app.session.confirmSignOut(),
  switchPanel: (app, el) => switchPanel(app, el.getAttribute('data-panel')),
  showSettings: (app) => showSettings(app),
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
  quickChatNew: (app, _el, e) => {
    e.stopPropagation();
    app.hooks.quickChatNew();
  },
  refreshInbox: (app) => refreshInbox(app),
  ackItem: (app, el) => ackItem(app, el.getAttribute('data-item-id')),
  submitQuickTaskFromInput: (app) => submitQuickTaskFromInput(app),
  quickTaskKey: (app, _el, e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      return submitQuickTaskFromInput(app);
    }
    return undefined;
  },
  toggleDesktopNotifications: (app, el) => toggleDesktopNotifications(app, !!el.checked),
  updateNotificationPreference: (app, el) =>
    updateNotificationPreference(app, el.getAttribute('data-pref'), !!el.checked),
};

// Screens written apart call some features by other names than their owners give them.
const HOOK_ALIASES = [
  ['openPage', 'pagesOpen'],
  ['openRunbook', 'runbooksOpenFromNav'],
];

export function linkHookNames(app) {
  for (const [wanted, given] of HOOK_ALIASES) {
    if (typeof app.hooks[wanted] !== 'function' && typeof app.hooks[given] === 'function') {
      app.hooks[wanted] = (...args) => app.hooks[given](...args);
    }
  }
}

export function installPage(app) {
  app.session = createSession(app);
  app.nav = createNavigator(app);
  registerPanel(app, 'inbox', inboxScreen);
  registerActions(app, SPINE_ACTIONS);
  installFileScreens(app);
  installAgentsScreen(app);
  installConnections(app);
  installChat(app);
  installPagesScreen(app);
  installRunbooksScreen(app);
  installProjectTemplates(app);
  installTasks(app);
  registerPanel(app, 'tidelist', tidelistPanel);
  registerActions(app, feedActions);
  installFeed(app);
  installSettingsScreens(app);
  linkHookNames(app);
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
  const listening = registerListeners(app);
  let started;
  whenReady(app.doc, () => {
    started = app.session.start();
  });
  return { listening, started: () => started };
}
