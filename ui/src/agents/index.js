// The Agents screen. It offers nothing to other screens.
import { registerPanel, switchPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import { onKey, onDocumentClick } from '../spine/events.js';
import { onNavItem } from '../spine/navigator.js';
import { agentsScreen, AGENT_ACTIONS, onAgentsClick } from './agents.js';
import { createAgentsState, agentsState, loadAgents } from './state.js';

export const agents = {
  name: 'agents',
  uses: {},
  install(app) {
    app.state.agents = createAgentsState();
    registerPanel(app, 'agents', agentsScreen);
    registerActions(app, AGENT_ACTIONS);
    // The agents are the session's first read: one the service refuses ends a restored start.
    onSession(app, { verify: ({ interactive }) => loadAgents(app, { throwOnError: !interactive }) });
    // Shown in the navigator once the user has an agent (or shows it there).
    onNavItem(app, 'agents', { shownByDefault: () => agentsState(app).list.length > 0 });
    onKey(app, 'modified', (e) => {
      if (e.key !== '2') return false;
      switchPanel(app, 'agents');
      return true;
    });
    onDocumentClick(app, (e) => onAgentsClick(app, e));
    return {};
  },
};
