// The Agents screen. It offers nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { agentsScreen, AGENT_ACTIONS } from './agents.js';

export const agents = {
  name: 'agents',
  uses: {},
  install(app) {
    registerPanel(app, 'agents', agentsScreen);
    registerActions(app, AGENT_ACTIONS);
    return {};
  },
};
