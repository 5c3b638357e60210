// The app connection screens, the sidebar's connected apps and the connection deep link. Others may
// start a connection, load the toolkits and ask which apps are connected.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onDeepLink } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import {
  connectAppsScreen,
  connectAppDetailScreen,
  loadComposioToolkits,
  handleComposioConnectedLink,
  connectApp,
  connectedSlugs,
  CONNECTION_ACTIONS,
} from './connections.js';
import { createConnectionsState, connectionsState } from './state.js';

export const connections = {
  name: 'connections',
  uses: { runbooks: ['appConnected'], templates: ['appConnected'] },
  install(app) {
    app.state.connections = createConnectionsState();
    registerPanel(app, 'connectApps', connectAppsScreen);
    registerPanel(app, 'connectAppDetail', connectAppDetailScreen);
    registerActions(app, CONNECTION_ACTIONS);
    onDeepLink(app, 'composio/connected', (link) => handleComposioConnectedLink(app, link));
    // After an interactive sign-in too, or a first run shows "App connections not available".
    onSession(app, {
      restored: () => loadComposioToolkits(app),
      start: ({ interactive }) => interactive && loadComposioToolkits(app),
    });
    return {
      connectApp: (slug) => connectApp(app, slug),
      loadToolkits: () => loadComposioToolkits(app),
      // The toolkit list has been loaded and holds at least one toolkit.
      toolkitsKnown: () => connectionsState(app).toolkits.length > 0,
      connectedSlugs: () => connectedSlugs(app),
    };
  },
};
