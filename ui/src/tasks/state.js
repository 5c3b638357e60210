// The Tasks screen's state (app.state.tasks, one record for the page session), its constant tables and
// its stored preferences.
export const STATUSES = [
  ['later', 'Later', '#b0b4be'],
  ['todo', 'To-do', '#b8b8e8'],
  ['doing', 'Doing', '#80c0f0'],
  ['verify', 'Verify', '#f0c080'],
  ['done', 'Done', '#80d090'],
];
export const STATUS_LABEL = Object.fromEntries(STATUSES.map(([k, l]) => [k, l]));
export const STATUS_COLOR = Object.fromEntries(STATUSES.map(([k, , c]) => [k, c]));

export const PRIORITIES = [
  ['none', 'No priority'],
  ['low', 'Low'],
  ['medium', 'Medium'],
  ['high', 'High'],
  ['urgent', 'Urgent'],
];
export const PRIORITY_LABEL = Object.fromEntries(PRIORITIES);

export const SORTS = [
  ['manual', 'Manual (kanban order)'],
  ['updated_desc', 'Updated (newest)'],
  ['updated_asc', 'Updated (oldest)'],
  ['created_desc', 'Created (newest)'],
  ['created_asc', 'Created (oldest)'],
  ['priority_desc', 'Priority (high → low)'],
  ['priority_asc', 'Priority (low → high)'],
  ['title_asc', 'Title (A → Z)'],
  ['title_desc', 'Title (Z → A)'],
  ['status_asc', 'Status (Later → Done)'],
  ['status_desc', 'Status (Done → Later)'],
  ['id_asc', 'ID (A → Z)'],
  ['id_desc', 'ID (Z → A)'],
];
const SORT_KEYS = new Set(SORTS.map(([k]) => k));
export const DEFAULT_SORT = 'updated_desc';

export const KEYS = {
  sort: 'qm_tasks_sort',
  hideDone: 'qm_tasks_hide_done',
  hideLater: 'qm_tasks_hide_later',
  projectBadge: 'qm_tasks_show_project_badge',
  shortcutsDismissed: 'qm_tasks_shortcuts_dismissed',
};

export function validSort(key) {
  return SORT_KEYS.has(key) ? key : DEFAULT_SORT;
}

export function createTasksState() {
  return {
    tasks: [],
    meta: { agents: [], members: [], tags: [], team_role: null, github: null },
    metaLoaded: false,
    metaInFlight: null,
    projects: [],
    recentProjectIds: [],
    loading: false,
    hideDone: false,
    hideLater: false,
    showProjectBadge: true,
    shortcutsDismissed: false,
    peeked: false,
    sort: DEFAULT_SORT,
    filters: { priority: '', assignee: '', tags: [], tagMatch: 'any', project: '', search: '' },
    openTaskId: null,
    // the latest list read and the latest opening of the editor: older replies are dropped
    listSeq: 0,
    openSeq: 0,
    sortables: [],
    dragging: false,
    lastDragStart: 0,
    lastDragEnd: 0,
    searchTimer: null,
    errorTimer: null,
    boardWired: null,
    // live updates
    quietUntil: 0,
    staleGen: 0,
    dismissedGen: 0,
    banner: null,
    editorRefreshing: false,
    waitingChange: null,
    waitingTimer: null,
    boardDebounce: null,
    fallbackTicks: 0,
    lockTicks: 0,
    lockCheckRunning: false,
    // editor
    editor: null,
    // the page and runbook lists of the link pickers, read once per page session
    linkLists: { pages: null, runbooks: null },
    // the task stream (made by the live updates) and the once-a-second ticker
    stream: null,
    ticker: null,
  };
}

export const board = (app) => app.state.tasks;

export function readPrefs(app) {
  const b = board(app);
  const s = app.storage;
  b.sort = validSort(s.get(KEYS.sort));
  b.hideDone = s.get(KEYS.hideDone) === '1';
  b.hideLater = s.get(KEYS.hideLater) === '1';
  b.showProjectBadge = s.get(KEYS.projectBadge) !== '0';
  b.shortcutsDismissed = s.get(KEYS.shortcutsDismissed) === '1';
}

export const enc = (v) => encodeURIComponent(String(v ?? ''));

// The list read's query, in the order the service documents.
export function listQuery(b) {
  const f = b.filters;
  const parts = [];
  if (f.priority) parts.push(`priority=${enc(f.priority)}`);
  if (f.assignee.startsWith('agent:')) parts.push(`assigneeAgentId=${enc(f.assignee.slice(6))}`);
  else if (f.assignee.startsWith('user:')) parts.push(`assigneeUserId=${enc(f.assignee.slice(5))}`);
  else if (f.assignee === 'unassigned:') parts.push('unassigned=1');
  if (f.tags.length) {
    parts.push(`tags=${enc(f.tags.join(','))}`);
    if (f.tagMatch === 'all') parts.push('tagMatch=all');
  }
  if (f.project) parts.push(`projectId=${enc(f.project)}`);
  if (f.search) parts.push(`q=${enc(f.search)}`);
  if (b.sort !== 'manual') parts.push(`sort=${enc(b.sort)}`);
  return parts.length ? `?${parts.join('&')}` : '';
}

export function hasFilters(b) {
  const f = b.filters;
  return !!(f.priority || f.assignee || f.tags.length || f.project || f.search);
}

export function shownStatuses(b) {
  return STATUSES.filter(([k]) => !(k === 'done' && b.hideDone) && !(k === 'later' && b.hideLater)).map(([k]) => k);
}

const CODE_CHARS = '23456789ABCDEFGHJKMNPQRSTVWXYZ';
const CODE_RE = new RegExp(`^[${CODE_CHARS}]{4}-[${CODE_CHARS}]{4}$`);

// A typed task code: trimmed, upper-cased, and eight characters get their hyphen; null when invalid.
export function normalizeTaskCode(text) {
  let t = String(text ?? '')
    .trim()
    .toUpperCase();
  if (/^[0-9A-Z]{8}$/.test(t)) t = `${t.slice(0, 4)}-${t.slice(4)}`;
  return CODE_RE.test(t) ? t : null;
}

// Mention tokens "@[Type: label]" read as their labels in plain text.
export function plainDescription(text) {
  return String(text ?? '').replace(/@\[(?:Task|Page|File|Repo|Stash): ([^\]]*)\]/g, '$1');
}

export function memberName(m) {
  const name = [m?.first_name, m?.last_name].filter(Boolean).join(' ').trim();
  return name || m?.email || '';
}

export function assigneeValue(t) {
  if (t?.assignee_builtin) return 'builtin:norvane';
  if (t?.assignee_agent_id) return `agent:${t.assignee_agent_id}`;
  if (t?.assignee_user_id) return `user:${t.assignee_user_id}`;
  return '';
}

export const PROJECT_COLOR_RE = /^#[0-9a-fA-F]{3,8}$/;
