// Registers the Runbooks screen, its actions, its document-wide rules and the hooks it supplies.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import {
  runbooksScreen, RUNBOOK_ACTIONS, installRunbookDocumentRules, runbooksOpenFromNav, runbooksNewForInbox,
  returnFromTaskEditor,
} from './runbooks.js';
import {
  RUN_ACTIONS, runPanelHtml, historyHtml, stopPolls, resetRuns, afterOpen, leaveRunbooks, redrawTemplatesAfterConnect,
} from './runs.js';

export function installRunbooksScreen(app) {
  registerPanel(app, 'runbooks', runbooksScreen);
  registerActions(app, RUNBOOK_ACTIONS);
  registerActions(app, RUN_ACTIONS);
  Object.assign(app.hooks, {
    rbRunPanelHtml: () => runPanelHtml(app),
    rbHistoryHtml: () => historyHtml(app),
    rbStopPolls: () => stopPolls(app),
    rbResetRuns: () => resetRuns(app),
    rbAfterOpen: () => afterOpen(app),
    leaveRunbooks: () => leaveRunbooks(app),
    refreshRunbookTemplateAppBadges: () => redrawTemplatesAfterConnect(app),
    runbooksOpenFromNav: (id) => runbooksOpenFromNav(app, id),
    runbooksNewForInbox: (mailboxId, address) => runbooksNewForInbox(app, mailboxId, address),
    runbooksReturnFromTaskEditor: (task) => returnFromTaskEditor(app, task),
  });
  installRunbookDocumentRules(app);
}
