// What the page knows of this screen before its code loads (spine/lazy.js). The Pages screen and its editor,
// loaded when first shown.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'pages',
  uses: { tasks: ['openTask'], projects: ['assignPicker'] },
  load: () => import('./index.js').then((m) => m.pages),
  panels: ['pages'],
  members: {
    openPage: LOAD,
    newPage: LOAD,
    leaveFocusMode: false,
    setProjectFilter: LOAD,
  },
};
