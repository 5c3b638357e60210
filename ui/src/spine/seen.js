// Keys of events already told about, forgotten ten minutes after they were first seen.
export const SEEN_TTL_MS = 600_000;

function prune(app) {
  const now = app.clock.now();
  for (const [key, at] of app.state.seenPushEvents) {
    if (now - at > SEEN_TTL_MS) app.state.seenPushEvents.delete(key);
  }
}

export function isSeen(app, key) {
  prune(app);
  return !!key && app.state.seenPushEvents.has(key);
}

export function markSeen(app, key) {
  prune(app);
  if (key) app.state.seenPushEvents.set(key, app.clock.now());
}
