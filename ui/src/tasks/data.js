// The board's data: the list read with the current filters, the one shared metadata read, and the
// quiet window after the page's own writes (live changes inside it are its own echo).
import { tasksRequest } from '../kit/requests.js';
import { board, listQuery } from './state.js';

export async function readList(app) {
  const reply = await tasksRequest(app, 'GET', `/app/tasks${listQuery(board(app))}`);
  return Array.isArray(reply?.tasks) ? reply.tasks : [];
}

// The list read that the board draws: answers null when a later read started meanwhile (a newer
// filter, search or sort, or a change from elsewhere), so an older reply, or its failure, never
// draws over what the user has moved on to.
export async function readLatestList(app) {
  const b = board(app);
  const seq = ++b.listSeq;
  try {
    const tasks = await readList(app);
    return seq === b.listSeq ? tasks : null;
  } catch (err) {
    if (seq !== b.listSeq) return null;
    throw err;
  }
}

// One shared metadata read for the editor, the export dialog and the settings; failures stay silent.
export function ensureMeta(app) {
  const b = board(app);
  if (b.metaLoaded) return Promise.resolve(b.meta);
  if (!b.metaInFlight) {
    b.metaInFlight = tasksRequest(app, 'GET', '/app/tasks/meta')
      .then((meta) => {
        if (meta && typeof meta === 'object') Object.assign(b.meta, meta);
        b.metaLoaded = true;
        return b.meta;
      })
      .catch(() => b.meta)
      .finally(() => {
        b.metaInFlight = null;
      });
  }
  return b.metaInFlight;
}

const QUIET_MS = 2000;

export function openQuietWindow(app) {
  board(app).quietUntil = app.clock.now() + QUIET_MS;
}

export const inQuiet = (app) => app.clock.now() < board(app).quietUntil;
