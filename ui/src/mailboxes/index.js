// The E-mail inboxes screen: inboxes with their keys, filters, activity and runbooks. The runbook
// triggers dialog asks it for a new inbox attached to a runbook.
import { registerPanel, switchPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onKey } from '../spine/events.js';
import { pickerActions } from '../kit/picker.js';
import { createMailboxesState, mbState, wireMailboxes, closeTopDialog } from './state.js';
import { screenHtml, loadMailboxes, createInbox, LIST_ACTIONS } from './list.js';
import { closeQuickstart, QUICKSTART_ACTIONS } from './quickstart.js';
import { closeFilters, FILTER_ACTIONS } from './filters.js';
import { closeActivity, ACTIVITY_ACTIONS } from './activity.js';

export const mailboxes = {
  name: 'mailboxes',
  uses: { runbooks: ['newForInbox'] },
  install(app) {
    app.state.mailboxes = createMailboxesState();
    wireMailboxes(app, {
      reload: (opts) => loadMailboxes(app, opts),
      close: {
        quickstart: () => closeQuickstart(app),
        filters: () => closeFilters(app),
        activity: () => closeActivity(app),
      },
    });
    registerPanel(app, 'mailboxes', { render: (app) => screenHtml(app), load: (app) => loadMailboxes(app) });
    registerActions(app, pickerActions);
    registerActions(app, {
      ...LIST_ACTIONS,
      ...QUICKSTART_ACTIONS,
      ...FILTER_ACTIONS,
      ...ACTIVITY_ACTIONS,
      mbCreate: (app) => createInbox(app),
      mbNewKey: (app, _el, e) => {
        if (e.key !== 'Enter') return undefined;
        e.preventDefault();
        return createInbox(app);
      },
    });
    onKey(app, 'escape', () => closeTopDialog(app));
    return {
      // The runbook ({id, name}) the next inbox created here is attached to.
      createInboxForRunbook: ({ id, name } = {}) => {
        mbState(app).pendingForRunbook = { id, name };
        switchPanel(app, 'mailboxes');
      },
    };
  },
};
