// What the page knows of this screen before its code loads (spine/lazy.js). The Agents screen: the agents are
// the session's first read.

export const door = {
  name: 'agents',
  uses: {},
  load: () => import('./index.js').then((m) => m.agents),
  session: true,
  panels: ['agents'],
};
