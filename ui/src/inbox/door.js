// What the page knows of this screen before its code loads (spine/lazy.js). The Agent Inbox: its pollers run
// with the session.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'inbox',
  uses: {},
  load: () => import('./index.js').then((m) => m.inbox),
  session: true,
  panels: ['inbox'],
  members: {
    sendQuickTask: LOAD,
    itemCount: 0,
  },
};
