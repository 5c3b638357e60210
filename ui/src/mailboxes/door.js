// What the page knows of this screen before its code loads (spine/lazy.js). The E-mail inboxes screen, loaded
// when first shown or asked for.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'mailboxes',
  uses: { runbooks: ['newForInbox'] },
  load: () => import('./index.js').then((m) => m.mailboxes),
  panels: ['mailboxes'],
  members: {
    createInboxForRunbook: LOAD,
  },
};
