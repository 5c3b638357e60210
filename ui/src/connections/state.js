// The app connections' state (app.state.connections): the toolkits as last loaded, those with a
// connected account, the newest load, the grid's search and the app whose detail is shown.
export function createConnectionsState() {
  return { toolkits: [], connectedApps: [], loading: false, loadSeq: 0, search: '', selectedSlug: null };
}

export const connectionsState = (app) => app.state.connections;
