// The Agent Inbox's state (app.state.inbox): the items, the newest load, and the two pollers', each
// with its cursor, its one timer, whether a poll is out and its back-off.
function pollState() {
  return { cursor: null, timer: null, inFlight: false, backoffMs: 0 };
}

export function createInboxState() {
  return { items: [], loadSeq: 0, events: pollState(), notices: pollState() };
}

export const inboxState = (app) => app.state.inbox;
