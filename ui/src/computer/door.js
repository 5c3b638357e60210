// What the page knows of this screen before its code loads (spine/lazy.js). The Computer: its probe runs with
// the session.

export const door = {
  name: 'computer',
  uses: {},
  load: () => import('./index.js').then((m) => m.computer),
  session: true,
  panels: ['computer'],
};
