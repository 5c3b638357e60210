// What the page knows of this screen before its code loads (spine/lazy.js). The Stash screen, loaded when
// first shown or asked for.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'stash',
  uses: {},
  load: () => import('./index.js').then((m) => m.stash),
  panels: ['stash'],
  members: {
    open: LOAD,
    setProjectFilter: LOAD,
  },
  nav: { stash: { explore: true } },
};
