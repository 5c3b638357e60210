// The Runbooks screen's state and the values it derives: sorting, trigger counts, help texts, the
// documentation links.

export const SORT_COLUMNS = [
  ['name', 'Name', 'asc'],
  ['tasks', 'Tasks', 'desc'],
  ['project', 'Project', 'asc'],
  ['triggers', 'Triggers', 'desc'],
  ['runs', 'Runs', 'desc'],
  ['lastrun', 'Last Run', 'desc'],
];

const SORT_VALUES = new Set(SORT_COLUMNS.flatMap(([k]) => [`${k}_asc`, `${k}_desc`]));

export const PALETTE = ['', '#f43f5e', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899', '#14b8a6', '#94a3b8'];

const DOCS_PATH = '/runbooks.html';

export const HELP = {
  'must-complete': [
    'Must complete',
    'Controls what happens to the rest of the runbook if this step fails. When ON, the run stops here — the steps after it won’t run. When OFF (the default), the failure is recorded but the run continues to the next step. A step "fails" when the agent hits an error it can’t get past.',
    '#must-complete',
  ],
  schedule: [
    'Schedule',
    'Run this runbook automatically on a recurring cadence — hourly, daily, or weekly at a time you choose, in your timezone. Perfect for routines like a Monday pipeline review. The next scheduled run is shown right here.',
    '#schedule-a-runbook',
  ],
  webhook: [
    'Webhook',
    'Let another system start a run by POSTing to a URL. Protect it with a secret you can regenerate, or leave it open. Include a JSON "data" object and it’s echoed back in the completion postback, so you can match a run to whatever triggered it.',
    '#webhook-trigger',
  ],
  postback: [
    'Completion postback',
    'When a run finishes — however it started — Norvane POSTs a summary to a URL you choose: the runbook, final status, the sequence of tasks and how each turned out, the count, and timestamps. A webhook’s "data" is echoed back.',
    '#completion-postback',
  ],
  inbox: [
    'Agent inbox',
    'Run this runbook the moment an email lands in one of your agent inboxes. The email — sender, recipient, subject, and body — is handed to the runbook’s tasks as input, so they can triage, route, or reply to it.',
    '#agent-inbox-trigger',
  ],
};

export const validRunbookSort = (v) => (SORT_VALUES.has(v) ? v : 'lastrun_desc');

export { percentEncode as enc } from '../kit/requests.js';

export function triggerCount(rb) {
  const t = rb?.triggers ?? {};
  let n = (t.schedule ? 1 : 0) + (t.webhook ? 1 : 0) + (t.postback ? 1 : 0);
  if (Array.isArray(t.inbox_addresses) && t.inbox_addresses.length) n += t.inbox_addresses.length;
  else if (typeof t.inbox === 'number') n += t.inbox;
  return n;
}

export function sortRunbooks(list, value) {
  const m = /^(\w+)_(asc|desc)$/.exec(SORT_VALUES.has(value) ? value : 'name_asc');
  const [, col, dir] = m;
  const name = (r) => String(r?.name ?? '').toLowerCase();
  const key = {
    tasks: (r) => Number(r?.step_count) || 0,
    triggers: triggerCount,
    runs: (r) => Number(r?.run_count) || 0,
    lastrun: (r) => new Date(r?.last_run_at ?? 0).getTime() || 0,
    project: (r) => String(r?.project?.name ?? '').toLowerCase(),
    name,
  }[col];
  const cmp = (a, b) => {
    const x = key(a);
    const y = key(b);
    let c = typeof x === 'string' ? x.localeCompare(y) : x - y;
    if (c === 0) c = name(a).localeCompare(name(b));
    return dir === 'desc' ? -c : c;
  };
  return [...list].sort(cmp);
}

export function createRunbooksState() {
  return {
    view: 'list',
    displayView: 'tile',
    sort: 'lastrun_desc',
    runbooks: [],
    current: null,
    sortable: null,
    activeRun: null,
    pollTimer: null,
    idleTimer: null,
    runsSig: '',
    expandedRunId: null,
    expandedOutputs: {},
    runsPage: 1,
    runsPageSize: 10,
    runsFetched: null,
    runsLoading: false,
    templatesEnabled: false,
    wizardEnabled: false,
    openOnEntry: null,
    inboxOnEntry: null,
    returnToRunbook: null,
    expandedRun: null,
    runs: null,
    loadSeq: 0,
    modelPickerItemId: null,
    modelPickerCurrent: '',
    modelMenu: null,
    inboxPopTimer: null,
  };
}

export const rbState = (app) => app.state.runbooks;

// The run panel and history are drawn by the runs module, handed in by the screen's entry module:
// { panelHtml, historyHtml, stopPolls, reset, afterOpen }, each taking app.
export function useRuns(app, runs) {
  rbState(app).runs = runs;
}

export const isRunning = (s) => s.activeRun?.run?.status === 'running';

export function docsUrl(app, key) {
  return new URL(DOCS_PATH + (HELP[key]?.[2] ?? ''), app.config.docsUrl).href;
}
