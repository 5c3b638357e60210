// The MCP Servers screen and its dialogs. Others may open the connections view and a server's tools.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { mcpScreen, MCP_ACTIONS, mcpViewTools, openMcpConnections } from './mcp.js';
import { createMcpState } from './state.js';

export const mcp = {
  name: 'mcp',
  uses: {},
  install(app) {
    app.state.mcp = createMcpState();
    registerPanel(app, 'mcpServers', mcpScreen);
    registerActions(app, MCP_ACTIONS);
    return {
      openConnections: () => openMcpConnections(app),
      viewTools: (id, name) => mcpViewTools(app, id, name),
    };
  },
};
