// Registers the Agents screen and its actions.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { agentsScreen, AGENT_ACTIONS } from './agents.js';

export function installAgentsScreen(app) {
  registerPanel(app, 'agents', agentsScreen);
  registerActions(app, AGENT_ACTIONS);
}
