// The E-mail inboxes screen's state (app.state.mailboxes, with its filters and activity dialogs' own
// records and the runbook the next new inbox is attached to), its requests and the values it
// derives: the masked key, the filter chip, the names shown for rule fields and activity types, the
// starter prompt.
import { mailboxesRequest, runbooksRequest, percentEncode } from '../kit/requests.js';
import { plural } from '../kit/plural.js';
import { showToast } from '../kit/toast.js';
import { errorText } from '../kit/text.js';

export const enc = percentEncode;
export const NEW_RUNBOOK = '__new__';
export const ACTIVITY_PAGE = 25;
export const ERROR_LINE_MS = 6000;

export function createMailboxesState() {
  return {
    mailboxes: [],
    runbooks: [],
    runbooksEnabled: false,
    revealed: new Set(),
    loadSeq: 0,
    filters: createFiltersState(),
    activity: createActivityState(),
    pendingForRunbook: null,
    wire: null,
  };
}

export function createFiltersState() {
  return { mailboxId: null, email: '', mode: 'all', filters: [], sortable: null, busy: false, errorTimer: null };
}

export function createActivityState() {
  return {
    mailboxId: null,
    email: '',
    events: [],
    total: 0,
    offset: 0,
    limit: ACTIVITY_PAGE,
    busy: false,
    errorTimer: null,
  };
}

export const mbState = (app) => app.state.mailboxes;
export const filtersState = (app) => app.state.mailboxes.filters;
export const activityState = (app) => app.state.mailboxes.activity;

export const mailboxes = (app, method, path, body) => mailboxesRequest(app, method, path, body);
export const runbooks = (app, method, path) => runbooksRequest(app, method, path);
export const boxPath = (id, rest = '') => `/app/mailboxes/${enc(id)}${rest}`;

export const toastError = (app, err) => showToast(app, errorText(err) || 'Something went wrong.', 'error');

// PUT of the inbox's runbook (null detaches).
export const attachRunbook = (app, mailboxId, runbookId) => mailboxes(app, 'PUT', boxPath(mailboxId), { runbookId });

// The first 8 characters, then one dot for each further one, at most 32.
export function maskKey(key) {
  const k = String(key ?? '');
  if (!k) return '—';
  if (k.length <= 8) return k;
  return k.slice(0, 8) + '•'.repeat(Math.min(32, k.length - 8));
}

export function filterChip(box) {
  const n = Number(box?.filter_count) || 0;
  const rules = n > 0 ? ` · ${plural(n, 'rule', 'rules')}` : '';
  if (box?.filter_mode === 'only_matching') return { text: `Only matching${rules}`, title: '' };
  if (box?.filter_mode === 'ignore_matching') return { text: `Ignoring some${rules}`, title: '' };
  return { text: 'All emails kept', title: 'Every email is kept' };
}

// Short month, day and year in US English; nothing for an unreadable date.
export function createdDate(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

export const MODES = [
  ['all', 'Keep everything', 'Every email that arrives is saved and can start a runbook.'],
  ['only_matching', 'Only keep matching emails', 'Ignore anything that doesn’t match your rules below.'],
  ['ignore_matching', 'Ignore specific emails', 'Keep everything unless it matches a rule below.'],
];

export const FIELD_NAMES = {
  subject: 'subject',
  body: 'message',
  from: 'sender',
  subject_or_body: 'subject or message',
};
// The add-rule form's order: the default first.
export const FIELD_ORDER = ['subject_or_body', 'subject', 'body', 'from'];

// The action a new rule is sent with: the mode decides it.
export const actionForMode = (mode) => (mode === 'ignore_matching' ? 'discard' : 'allow');

export const EVENT_TYPES = {
  received: ['Received', 'bi-envelope'],
  filtered: ['Ignored', 'bi-funnel'],
  runbook_started: ['Runbook ran', 'bi-play-circle'],
  runbook_skipped: ['Runbook skipped', 'bi-skip-forward'],
  error: ['Error', 'bi-exclamation-triangle'],
};

export function eventLabel(type) {
  return EVENT_TYPES[type]?.[0] ?? (type ? String(type) : 'Event');
}

// The option list of a runbook picker: none, each runbook, and a new one.
export function runbookOptions(list) {
  return [
    { value: '', label: 'Don’t run a runbook' },
    ...list.map((rb) => ({
      value: String(rb.id),
      label: rb.public_id ? `${rb.name} (${rb.public_id})` : String(rb.name ?? ''),
    })),
    { value: NEW_RUNBOOK, label: '+ Create a new runbook…' },
  ];
}

export function runbookName(app, id) {
  return mbState(app).runbooks.find((rb) => String(rb.id) === String(id))?.name ?? null;
}

export function starterPrompt(address, base, key) {
  return [
    `I've set up an email inbox for you at ${address}. You can read messages from this inbox using the Norvane mailbox API.`,
    '',
    'To fetch all messages, make a GET request to:',
    `  ${base}/mailbox/messages`,
    'with the header:',
    `  X-API-Key: ${key}`,
    '',
    'To read a specific message by ID, GET:',
    `  ${base}/mailbox/messages/{id}`,
    'with the same X-API-Key header.',
    '',
    "Please check the inbox now and tell me what messages are there. Then ask me what I'd like you to do with them.",
  ].join('\n');
}

// Set once by the entry module: the list's reload and the three dialogs' closers, so a dialog can
// reload the list and close the others without importing them.
export function wireMailboxes(app, wire) {
  mbState(app).wire = wire;
}

export const reloadList = (app, opts) => mbState(app).wire?.reload(opts);

// Escape's order: activity, else filters, else the quickstart. Answers whether one was closed.
export function closeTopDialog(app) {
  const close = mbState(app).wire?.close ?? {};
  for (const [name, id] of [
    ['activity', 'mb-activity'],
    ['filters', 'mb-filters'],
    ['quickstart', 'mb-quickstart'],
  ]) {
    if (app.doc.getElementById(id)) {
      close[name]?.();
      return true;
    }
  }
  return false;
}

export function closeOtherDialogs(app, keep) {
  for (const [name, fn] of Object.entries(mbState(app).wire?.close ?? {})) if (name !== keep) fn();
}
