// What the page knows of this screen before its code loads (spine/lazy.js). The Runbooks screen, loaded when
// first shown or asked for.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'runbooks',
  uses: {
    tasks: ['openTask', 'newTaskForRunbook'],
    chat: ['openSetupConversation'],
    connections: ['connectApp', 'loadToolkits', 'toolkitsKnown', 'connectedSlugs'],
    mailboxes: ['createInboxForRunbook'],
  },
  load: () => import('./index.js').then((m) => m.runbooks),
  panels: ['runbooks'],
  members: {
    open: LOAD,
    openNewForm: LOAD,
    newForInbox: LOAD,
    returnFromTaskEditor: LOAD,
    appConnected: undefined,
  },
};
