// What the page knows of this screen before its code loads (spine/lazy.js). The MCP Servers screen, loaded
// when first shown or asked for.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'mcp',
  uses: {},
  load: () => import('./index.js').then((m) => m.mcp),
  panels: ['mcpServers'],
  members: {
    openConnections: LOAD,
    viewTools: LOAD,
  },
  actions: ['openMcpConnections', 'mcpViewTools'],
};
