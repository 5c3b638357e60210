// Keys of events already told about, forgotten ten minutes after they were first seen.
import { perPage } from '../kit/own.js';

export const SEEN_TTL_MS = 600_000;

const seenAt = perPage(() => new Map());

function prune(app) {
  const now = app.clock.now();
  const seen = seenAt(app);
  for (const [key, at] of seen) {
    if (now - at > SEEN_TTL_MS) seen.delete(key);
  }
}

export function isSeen(app, key) {
  prune(app);
  return !!key && seenAt(app).has(key);
}

export function markSeen(app, key) {
  prune(app);
  if (key) seenAt(app).set(key, app.clock.now());
}
