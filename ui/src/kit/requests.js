// Request helpers over the pass-through commands: one per family of service paths, sharing the
// error rules (a status of 400 or more is always a failure) and the one-refresh authentication retry.
import { invoke } from './bridge.js';
import { errorText } from './text.js';

export function isAuthError(failure) {
  if (failure === null || failure === undefined || failure === false) return false;
  if (typeof failure === 'object' && typeof failure.status === 'number') {
    return failure.status === 401 || failure.status === 403;
  }
  let text;
  if (typeof failure === 'object') text = failure.message ?? (failure.status !== undefined ? failure.status : failure);
  else text = failure;
  text = String(text);
  return (
    /HTTP 40[13]\b/i.test(text) ||
    /\b40[13]\b/.test(text) ||
    /not_authenticated/i.test(text) ||
    /unauthorized/i.test(text)
  );
}

// Runs the operation; after an authentication failure refreshes the session once (shared with every
// other caller) and runs it one more time.
export async function withAuthRetry(app, operation) {
  try {
    return await operation();
  } catch (err) {
    if (!isAuthError(err)) throw err;
    await app.session.refreshAccessToken();
    return operation();
  }
}

// body: 'given' sends a body when one is passed, 'never' never does.
// failure: 'wraps' turns a rejected command into an Error, 'unchanged' passes it on as it came.
// carry: the extra keys a request failure carries ('status', 'body').
export const FAMILIES = {
  tasks: { command: 'tasks_request', body: 'given', retry: true, failure: 'wraps', carry: ['status', 'body'] },
  tidelist: { command: 'tidelist_request', body: 'never', retry: true, failure: 'wraps', carry: ['status', 'body'] },
  quickChat: { command: 'quick_chat_request', body: 'given', retry: true, failure: 'wraps', carry: ['status'] },
  desktopTakeover: {
    command: 'desktop_takeover_request',
    body: 'given',
    retry: true,
    failure: 'wraps',
    carry: ['status'],
  },
  runbooks: { command: 'runbooks_request', body: 'given', retry: false, failure: 'wraps', carry: ['status', 'body'] },
  mailboxes: { command: 'mailboxes_request', body: 'given', retry: false, failure: 'wraps', carry: ['status', 'body'] },
  runbookTemplates: {
    command: 'runbook_templates_request',
    body: 'never',
    retry: false,
    failure: 'wraps',
    carry: ['status', 'body'],
    emptyAsObject: true,
  },
  projectTemplates: {
    command: 'project_templates_request',
    body: 'never',
    retry: false,
    failure: 'wraps',
    carry: ['status', 'body'],
    emptyAsObject: true,
  },
  pages: { command: 'pages_request', body: 'given', retry: false, failure: 'wraps', carry: [] },
  stash: { command: 'stash_request', body: 'given', retry: false, failure: 'wraps', carry: [] },
  projects: { command: 'projects_request', body: 'given', retry: false, failure: 'wraps', carry: [] },
  mcpServers: { command: 'mcp_servers_request', body: 'given', retry: false, failure: 'unchanged', carry: [] },
  theme: { command: 'theme_request', body: 'given', retry: false, failure: 'unchanged', carry: [] },
  notificationEmails: {
    command: 'theme_request',
    body: 'given',
    retry: false,
    failure: 'unchanged',
    carry: [],
    notEnabled: true,
  },
  phone: { command: 'phone_request', body: 'given', retry: false, failure: 'unchanged', carry: [], notEnabled: true },
};

function isEmptyReply(json) {
  if (json === null || json === undefined || json === '') return true;
  return typeof json === 'object' && !Array.isArray(json) && Object.keys(json).length === 0;
}

export function requestFailure(reply, family) {
  const json = reply?.json;
  const own = json && typeof json === 'object' && typeof json.error === 'string' && json.error ? json.error : null;
  const err = new Error(own ?? `HTTP ${reply.status}`);
  if (family.carry.includes('status')) err.status = reply.status;
  if (family.carry.includes('body')) err.body = json ?? {};
  return err;
}

async function sendOnce(app, family, method, path, body) {
  const args = { method, path };
  if (family.body === 'given' && body !== undefined) args.body = body;
  let reply;
  try {
    reply = await invoke(app, family.command, { args });
  } catch (err) {
    if (family.failure === 'wraps') throw err instanceof Error ? new Error(err.message) : new Error(errorText(err));
    throw err;
  }
  const status = Number(reply?.status);
  if (status >= 400) {
    if (family.notEnabled && status === 404) {
      const off = new Error('not_enabled');
      off.notEnabled = true;
      throw off;
    }
    throw requestFailure({ status, json: reply?.json }, family);
  }
  const json = reply?.json;
  if (family.emptyAsObject && isEmptyReply(json)) return {};
  return json;
}

export function familyRequest(app, name, method, path, body) {
  const family = FAMILIES[name];
  if (!family) return Promise.reject(new Error(`Unknown request family: ${name}`));
  const run = () => sendOnce(app, family, method, path, body);
  return family.retry ? withAuthRetry(app, run) : run();
}

// One helper per family, e.g. tasksRequest(app, 'GET', '/app/tasks?limit=50').
const helper = (name) => (app, method, path, body) => familyRequest(app, name, method, path, body);
export const tasksRequest = helper('tasks');
export const tidelistRequest = helper('tidelist');
export const quickChatRequest = helper('quickChat');
export const desktopTakeoverRequest = helper('desktopTakeover');
export const runbooksRequest = helper('runbooks');
export const mailboxesRequest = helper('mailboxes');
export const runbookTemplatesRequest = helper('runbookTemplates');
export const projectTemplatesRequest = helper('projectTemplates');
export const pagesRequest = helper('pages');
export const stashRequest = helper('stash');
export const projectsRequest = helper('projects');
export const mcpServersRequest = helper('mcpServers');
export const themeRequest = helper('theme');
export const notificationEmailsRequest = helper('notificationEmails');
export const phoneRequest = helper('phone');

// A path segment or query value: ASCII letters, digits and - . _ ~ stay, every other byte is %XX.
export function percentEncode(value) {
  return encodeURIComponent(String(value ?? '')).replace(
    /[!'()*]/g,
    (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`,
  );
}
