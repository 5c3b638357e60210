// The quick entries' state (app.state.quick): the search palette's results, the highlighted one, the
// newest search, its debounce, the query and what the palette shows.
export function createQuickState() {
  return { omni: { items: [], active: -1, reqId: 0, timer: null, query: '', status: 'idle' } };
}
