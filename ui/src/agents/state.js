// The Agents screen's state (app.state.agents): the team agents, the creation poll with its timer,
// the agent the notes and repurpose dialogs are for, and whether the user typed the bot's username.
import { invoke } from '../kit/bridge.js';
import { withAuthRetry } from '../kit/requests.js';
import { errorText } from '../kit/text.js';

export function createAgentsState() {
  return {
    list: [],
    createPollTimer: null,
    poll: null,
    notesAgentId: null,
    repurposeAgentId: null,
    usernameTyped: false,
  };
}

export const agentsState = (app) => app.state.agents;

// The team agents; the navigator shows the Agents item by default once there is one. A service
// without agents (404) is an empty list; another failure empties the list and, with throwOnError,
// reaches the caller.
export async function loadAgents(app, { throwOnError = false } = {}) {
  const s = agentsState(app);
  try {
    const agents = await withAuthRetry(app, () => invoke(app, 'list_team_agents'));
    s.list = Array.isArray(agents) ? agents : [];
    app.nav?.applyNavMenu();
    return true;
  } catch (err) {
    s.list = [];
    app.nav?.applyNavMenu();
    if (errorText(err).includes('404')) return true;
    if (throwOnError) throw err;
    return false;
  }
}
