// Texting's state (app.state.texting): the settings section as last read with the number waiting for
// its code, and the "Set up texting" dialog while it is open.
export function createTextingState() {
  return { section: { data: null, pending: '' }, setup: null };
}
