// The Agent Inbox screen with its pollers. Others may send a quick task to the user's agent and ask how
// many items it holds.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import { onNavItem } from '../spine/navigator.js';
import {
  inboxScreen,
  loadInboxItems,
  refreshInbox,
  ackItem,
  submitQuickTaskFromInput,
  sendQuickTask,
} from './inbox.js';
import { startInboxPoller, startDesktopNotifPoller, forgetPollers } from './pollers.js';
import { createInboxState } from './state.js';

const INBOX_ACTIONS = {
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
};

export const inbox = {
  name: 'inbox',
  uses: {},
  install(app) {
    app.state.inbox = createInboxState();
    // Hidden from the navigator until the user shows it there.
    onNavItem(app, 'inbox', { shownByDefault: () => false });
    registerPanel(app, 'inbox', inboxScreen);
    registerActions(app, INBOX_ACTIONS);
    onSession(app, {
      load: () => loadInboxItems(app),
      start: () => {
        startInboxPoller(app);
        startDesktopNotifPoller(app);
      },
      // Signed out: the next session starts from an empty inbox and fresh cursors.
      end: () => {
        forgetPollers(app);
        app.state.inbox.items = [];
      },
    });
    return {
      // Resolves true when sent; quiet drops a failure without a toast.
      sendQuickTask: (text, { quiet = false } = {}) => sendQuickTask(app, text, { quiet }),
      // How many items the inbox holds, done ones too.
      itemCount: () => app.state.inbox.items.length,
    };
  },
};
