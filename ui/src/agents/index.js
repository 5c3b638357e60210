// The Agents screen. It offers nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import { agentsScreen, AGENT_ACTIONS } from './agents.js';
import { createAgentsState, loadAgents } from './state.js';

export const agents = {
  name: 'agents',
  uses: {},
  install(app) {
    app.state.agents = createAgentsState();
    registerPanel(app, 'agents', agentsScreen);
    registerActions(app, AGENT_ACTIONS);
    // The agents are the session's first read: one the service refuses ends a restored start.
    onSession(app, { verify: ({ interactive }) => loadAgents(app, { throwOnError: !interactive }) });
    return {};
  },
};
