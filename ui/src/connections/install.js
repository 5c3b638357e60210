// Registers the app connection screens, their actions and the hooks the spine calls.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import {
  connectAppsScreen, connectAppDetailScreen, loadComposioToolkits, handleComposioConnectedLink, connectApp,
  CONNECTION_ACTIONS,
} from './connections.js';

export function installConnections(app) {
  registerPanel(app, 'connectApps', connectAppsScreen);
  registerPanel(app, 'connectAppDetail', connectAppDetailScreen);
  registerActions(app, CONNECTION_ACTIONS);
  Object.assign(app.hooks, {
    loadComposioToolkits: () => loadComposioToolkits(app),
    handleComposioConnectedLink: (link) => handleComposioConnectedLink(app, link),
    connectApp: (slug) => connectApp(app, slug),
  });
}
