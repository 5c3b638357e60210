// The Runbooks screen with its runs, triggers and templates. Others may open a runbook, open the
// new-runbook form, ask for a runbook attached to an inbox, hand back a task made for a runbook, and
// say that an app connection completed.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onDocumentClick } from '../spine/events.js';
import { createRunbooksState, useRuns, rbState } from './state.js';
import {
  runbooksScreen,
  RUNBOOK_ACTIONS,
  installRunbookDocumentRules,
  runbooksOpenFromNav,
  runbooksNewForInbox,
  returnFromTaskEditor,
  openNewRunbookForm,
} from './runbooks.js';
import { RUN_ACTIONS, runPanelHtml, historyHtml, stopPolls, resetRuns, afterOpen, leaveRunbooks } from './runs.js';
import { TRIGGER_ACTIONS } from './triggers.js';
import { TEMPLATE_ACTIONS, redrawTemplatesAfterConnect } from './templates.js';
import { stepModelMenu } from './models.js';

export const runbooks = {
  name: 'runbooks',
  uses: {
    tasks: ['openTask', 'newTaskForRunbook'],
    chat: ['openSetupConversation'],
    connections: ['connectApp', 'loadToolkits', 'toolkitsKnown', 'connectedSlugs'],
    mailboxes: ['createInboxForRunbook'],
  },
  install(app) {
    app.state.runbooks = createRunbooksState();
    useRuns(app, { panelHtml: runPanelHtml, historyHtml, stopPolls, reset: resetRuns, afterOpen });
    registerPanel(app, 'runbooks', {
      ...runbooksScreen,
      leave: (app) => {
        rbState(app).modelMenu?.close();
        leaveRunbooks(app);
      },
    });
    registerActions(app, RUNBOOK_ACTIONS);
    registerActions(app, { ...RUN_ACTIONS, ...TRIGGER_ACTIONS, ...TEMPLATE_ACTIONS });
    installRunbookDocumentRules(app);
    onDocumentClick(app, (e) => stepModelMenu(app).onDocumentClick(e));
    return {
      open: (id) => runbooksOpenFromNav(app, id),
      openNewForm: ({ name = '' } = {}) => openNewRunbookForm(app, { name }),
      newForInbox: (mailboxId, address) => runbooksNewForInbox(app, mailboxId, address),
      // The task editor's return: the new task ({ id, title, status }), or null when none was made.
      returnFromTaskEditor: (task = null) => returnFromTaskEditor(app, task),
      appConnected: () => redrawTemplatesAfterConnect(app),
    };
  },
};
