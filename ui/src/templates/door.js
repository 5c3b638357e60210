// What the page knows of this screen before its code loads (spine/lazy.js). Project templates, loaded when
// the chat composer first asks for them.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'templates',
  uses: {
    chat: ['closeComposerMenus', 'openSetupConversation'],
    connections: ['connectApp', 'loadToolkits', 'toolkitsKnown', 'connectedSlugs'],
  },
  load: () => import('./index.js').then((m) => m.templates),
  members: {
    load: LOAD,
    openBrowse: LOAD,
    appConnected: undefined,
  },
  actions: ['quickChatToggleProjTmplMenu'],
};
