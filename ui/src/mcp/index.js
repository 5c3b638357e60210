// The MCP Servers screen and its dialogs. It offers nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { mcpScreen, MCP_ACTIONS } from './mcp.js';

export const mcp = {
  name: 'mcp',
  uses: {},
  install(app) {
    registerPanel(app, 'mcpServers', mcpScreen);
    registerActions(app, MCP_ACTIONS);
    return {};
  },
};
