// The Files screens' state (app.state.files): the listed files with their filters and paging, the
// share dialog's file, the shared debounce, the pending deletion, the newest list request, the
// watched folders and the watched-file upload queue.
export const PAGE_SIZE_KEY = 'kitebinPageSize';
export const PAGE_SIZES = [10, 25, 50, 100];

export function readPageSize(storage) {
  const raw = storage.get(PAGE_SIZE_KEY);
  if (raw === 'all') return 'all';
  if (raw === null || raw === undefined || !/^\s*-?\d+\s*$/.test(raw)) return 25;
  const n = parseInt(raw, 10);
  return PAGE_SIZES.includes(n) ? n : 25;
}

// What the filters start from, and go back to when cleared.
export const NO_FILTERS = Object.freeze({ search: '', type: '', dateFrom: '', dateTo: '', projectFilter: '' });

export function createFilesState(app) {
  return {
    files: [],
    total: 0,
    ...NO_FILTERS,
    projectsForFilter: null,
    page: 1,
    pageSize: readPageSize(app.storage),
    shareId: null,
    debounce: null,
    pendingDelete: null,
    copyTimer: null,
    listSeq: 0,
    watchedFolders: [],
    watchQueue: null,
  };
}

export const filesState = (app) => app.state.files;
