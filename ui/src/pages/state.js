// The Pages screen's state (app.state.pages) and what it derives: sorting, list queries, sizes and slugs.
import { percentEncode as enc } from '../kit/requests.js';

export const SORTS = [
  ['updated', 'Recently updated'],
  ['created', 'Recently created'],
  ['title_asc', 'Title A→Z'],
  ['title_desc', 'Title Z→A'],
  ['size_desc', 'Largest first'],
  ['size_asc', 'Smallest first'],
];

export const SORT_KEYS = new Set(SORTS.map(([k]) => k));

export const validSort = (v) => (SORT_KEYS.has(v) ? v : 'updated');

export const SHORTCUTS_KEY = 'qm_pages_shortcuts_dismissed';

export const GLOBAL_LIMIT = 8000;

export { enc };

export function sizeText(n) {
  const v = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  if (v < 1024) return `${v} B`;
  if (v < 1024 * 1024) return `${(v / 1024).toFixed(1)} KB`;
  return `${(v / 1048576).toFixed(1)} MB`;
}

export function slugify(title) {
  return String(title ?? '')
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 80);
}

export function listQuery({ search, projectFilter, sort }) {
  const parts = [];
  if (search) parts.push(`q=${enc(search)}`);
  if (projectFilter) parts.push(`projectId=${enc(projectFilter)}`);
  parts.push(`sort=${enc(sort)}`, 'limit=500');
  return `/app/pages?${parts.join('&')}`;
}

export function createPagesState() {
  return {
    pages: [],
    total: 0,
    loading: false,
    search: '',
    current: null,
    slugDirty: false,
    preview: false,
    focus: false,
    listCollapsed: false,
    saveState: 'saved',
    saveTimer: null,
    searchTimer: null,
    projectFilter: '',
    projectsForFilter: null,
    sort: 'updated',
    sortLoaded: false,
    improveUndo: null,
    improving: false,
    sortMenuOpen: false,
    // the latest list load and the latest open, create or close: older replies are dropped
    listSeq: 0,
    openSeq: 0,
    // the editor (editor.js): the mounted rich editor and the page it shows, the text it was mounted
    // with and its own Markdown of that text, raw mode, a failed mount
    // (raw mode then stays for the run), the generation that drops stale mounts and the mount under way,
    // the running dictation, and for saving: a count of edits, the save on its way and the last error
    editorInstance: null,
    editorPage: null,
    mountedSource: '',
    mountedMarkdown: null,
    rawMode: false,
    editorFailed: false,
    renderGeneration: 0,
    mounting: null,
    dictation: null,
    dictationPage: null,
    dictationEnded: null,
    editSeq: 0,
    saving: null,
    saveError: '',
  };
}

export const pagesState = (app) => app.state.pages;

export const isSystem = (p) => p?.deletable === false;

export const isMemory = (p) => p?.system_name === 'memory';

export const pageOf = (reply) =>
  reply && typeof reply === 'object' && reply.page && typeof reply.page === 'object' ? reply.page : reply;
