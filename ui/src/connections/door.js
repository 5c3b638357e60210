// What the page knows of this screen before its code loads (spine/lazy.js). App connections: the toolkits
// load with the session; the connection link arrives any time.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'connections',
  uses: { runbooks: ['appConnected'], templates: ['appConnected'] },
  load: () => import('./index.js').then((m) => m.connections),
  session: true,
  panels: ['connectApps', 'connectAppDetail'],
  members: {
    connectApp: LOAD,
    loadToolkits: LOAD,
    toolkitsKnown: false,
    connectedSlugs: () => [],
  },
  links: ['composio/connected'],
};
