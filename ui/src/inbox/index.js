// The Agent Inbox screen with its pollers. Others may send a quick task to the user's agent.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import {
  inboxScreen, loadInboxItems, refreshInbox, ackItem, submitQuickTaskFromInput, sendQuickTask,
} from './inbox.js';
import { startInboxPoller, stopInboxPoller, startDesktopNotifPoller, stopDesktopNotifPoller } from './pollers.js';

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
    registerPanel(app, 'inbox', inboxScreen);
    registerActions(app, INBOX_ACTIONS);
    onSession(app, {
      load: () => loadInboxItems(app),
      start: () => {
        startInboxPoller(app);
        startDesktopNotifPoller(app);
      },
      end: () => {
        stopInboxPoller(app);
        stopDesktopNotifPoller(app);
      },
    });
    return {
      // Resolves true when sent; quiet drops a failure without a toast.
      sendQuickTask: (text, { quiet = false } = {}) => sendQuickTask(app, text, { quiet }),
    };
  },
};
