// What the page knows of this screen before its code loads (spine/lazy.js). The Projects screen, loaded when
// first shown or asked for.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'projects',
  uses: {
    tasks: ['openTask', 'setProjectFilter'],
    pages: ['openPage', 'setProjectFilter'],
    files: ['openFile', 'setProjectFilter'],
    chat: ['resume', 'openSetupConversation'],
    stash: ['open', 'setProjectFilter'],
  },
  load: () => import('./index.js').then((m) => m.projects),
  panels: ['projects'],
  members: {
    open: LOAD,
    openNewForm: LOAD,
    assignPicker: LOAD,
  },
};
