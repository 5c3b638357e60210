// The MCP Servers screen's state (app.state.mcp): the listed servers with the newest load, the
// servers a pasted configuration previews, the header rows of the add form and their mode, and the
// open configuration dialog.
export const emptyHeaderRows = () => [{ name: '', value: '' }];

export function createMcpState() {
  return {
    servers: [],
    loadSeq: 0,
    previewServers: [],
    headerRows: emptyHeaderRows(),
    headerMode: 'fields',
    config: null,
  };
}

export const mcpState = (app) => app.state.mcp;
