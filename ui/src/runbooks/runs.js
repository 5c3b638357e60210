// Runs of the open runbook (play, stop, following a run, the idle poll, the paged run history), the
// triggers dialog and the runbook templates browser.
import { escapeHtml, errorText } from '../kit/text.js';
import { shortAgo } from '../kit/time.js';
import { renderMarkdown } from '../kit/markdown.js';
import { showToast } from '../kit/toast.js';
import { runbooksRequest, mailboxesRequest, runbookTemplatesRequest, quickChatRequest } from '../kit/requests.js';
import { openGenericConfirm } from '../spine/frame.js';
import {
  rbState, enc, isRunning, drawDetail, redrawHead, showDialog, closeDialog, helpBtn, docsBtn, copyWithToast,
} from './runbooks.js';

export const PAGE_SIZES = [10, 25, 50, 100];
const SOURCES = { schedule: 'Schedule', webhook: 'Webhook', email: 'Inbox', api: 'API' };
export const sourceLabel = (s) => SOURCES[s] ?? 'Manual';
const ZONES = ['America/New_York', 'America/Chicago', 'America/Denver', 'America/Los_Angeles', 'America/Phoenix',
  'America/Anchorage', 'Pacific/Honolulu', 'UTC', 'Europe/London', 'Europe/Paris', 'Europe/Berlin', 'Asia/Kolkata',
  'Asia/Singapore', 'Asia/Tokyo', 'Australia/Sydney'];
const RUN_POLL_MS = 2000;
const RUN_RETRY_MS = 3500;
const IDLE_MS = 5000;
const IDLE_RETRY_MS = 7000;

const byId = (app, id) => app.doc.getElementById(id);
const rbId = (app) => rbState(app).current?.runbook?.id;
const toastErr = (app, err, fallback) => showToast(app, errorText(err) || fallback || 'Something went wrong', 'error');

export const pageSizeOf = (stored) => (PAGE_SIZES.includes(Number(stored)) ? Number(stored) : 10);

export function zoneList(saved, system) {
  const list = [...ZONES];
  for (const z of [saved, system]) if (z && !list.includes(z)) list.unshift(z);
  return list;
}

export function minuteOptions(saved) {
  const list = Array.from({ length: 12 }, (_, i) => i * 5);
  const m = Number(saved);
  if (Number.isInteger(m) && m >= 0 && m < 60 && !list.includes(m)) list.push(m);
  return list.sort((a, b) => a - b);
}

export const hourLabel = (h) => `${h % 12 === 0 ? 12 : h % 12} ${h < 12 ? 'AM' : 'PM'}`;

export function runsSignature(detail) {
  const runs = Array.isArray(detail?.runs) ? detail.runs : [];
  return `${runs.map((r) => `${r.id}:${r.status}`).join('|')}#${Number(detail?.stats?.total) || 0}`;
}

// The slice of history a page shows: the rows when held locally, else null (fetch it).
export function localPage(runs, total, page, size) {
  const offset = (page - 1) * size;
  if ((runs.length >= total && offset < total) || offset + size <= runs.length) return runs.slice(offset, offset + size);
  return null;
}

const ICONS = { running: 'bi-arrow-repeat', succeeded: 'bi-check-circle', failed: 'bi-x-circle', stopped: 'bi-stop-circle', skipped: 'bi-skip-forward' };
const icon = (status) => `<i class="bi ${ICONS[status] ?? 'bi-circle'} rb-st-${escapeHtml(status)}"></i>`;
const costPill = (micros) => (typeof micros === 'number' ? `<span class="rb-cost">$${(micros / 1e6).toFixed(micros < 10000 ? 4 : 2)}</span>` : '');

function stepResultHtml(app, st) {
  const s = rbState(app);
  const key = String(st.id);
  const open = !!s.expandedOutputs[key];
  const out = st.result_summary
    ? `<button type="button" class="btn btn-sm rb-output-btn" data-action="rbToggleOutput" data-step-id="${escapeHtml(key)}">${open ? 'Hide output' : 'View output'}</button>${open ? `<div class="rb-output markdown-body">${renderMarkdown(app, st.result_summary)}</div>` : ''}` : '';
  return `<div class="rb-result">${icon(st.status)}<span>${escapeHtml(st.task_title || st.task_id || 'Task')}</span>${st.model ? `<span class="rb-chip">${escapeHtml(st.model)}</span>` : ''}${costPill(st.cost_micros)}${out}${st.error ? `<div class="rb-error">${escapeHtml(st.error)}</div>` : ''}</div>`;
}

export function runPanelHtml(app) {
  const s = rbState(app);
  const a = s.activeRun;
  if (!a) return '';
  const run = a.run ?? {};
  const steps = Array.isArray(a.steps) ? a.steps : [];
  const running = run.status === 'running';
  const total = run.total_steps || steps.length || '?';
  const line = running ? `Running… step ${(Number(run.current_step_index) || 0) + 1} of ${total}` : `Run ${run.status ?? ''}`;
  return `<div class="rb-run-panel">${icon(run.status)}<span class="rb-run-line">${escapeHtml(line)}</span>${running ? '<button type="button" class="btn btn-sm" data-action="rbStop">Stop</button>' : ''}
    <div class="rb-run-steps">${steps.length ? steps.map((st) => stepResultHtml(app, st)).join('') : '<div class="muted">Starting…</div>'}</div>
    ${!running && run.error ? `<div class="rb-error">${escapeHtml(run.error)}</div>` : ''}</div>`;
}

function redrawRunPanel(app) {
  const host = byId(app, 'rb-run-panel');
  if (host) host.innerHTML = runPanelHtml(app);
  redrawHead(app);
}

// Polls ---------------------------------------------------------------------------------------------

export function stopPolls(app) {
  const s = rbState(app);
  if (s.pollTimer) app.clock.clearTimeout(s.pollTimer);
  if (s.idleTimer) app.clock.clearTimeout(s.idleTimer);
  s.pollTimer = null;
  s.idleTimer = null;
}

export function followRun(app, runId) {
  const s = rbState(app);
  const id = rbId(app);
  stopPolls(app);
  s.activeRun = { run: { id: runId, status: 'running', current_step_index: 0, total_steps: s.current?.steps?.length ?? 0 }, steps: [] };
  redrawRunPanel(app);
  const poll = async () => {
    s.pollTimer = null;
    if (s.view !== 'detail' || String(rbId(app)) !== String(id)) return;
    let reply;
    try {
      reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/runs/${enc(runId)}`);
    } catch {
      if (s.view === 'detail' && String(rbId(app)) === String(id)) s.pollTimer = app.clock.setTimeout(poll, RUN_RETRY_MS);
      return;
    }
    if (s.view !== 'detail' || String(rbId(app)) !== String(id)) return;
    s.activeRun = reply ?? { run: {}, steps: [] };
    redrawRunPanel(app);
    if (s.activeRun.run?.status === 'running') s.pollTimer = app.clock.setTimeout(poll, RUN_POLL_MS);
    else finish(app, id);
  };
  poll();
}

async function finish(app, id) {
  const s = rbState(app);
  const status = s.activeRun?.run?.status;
  const text = status === 'succeeded' ? 'Runbook finished successfully.' : status === 'stopped' ? 'Runbook stopped.' : 'Runbook run failed.';
  showToast(app, text, status === 'failed' ? 'error' : 'success');
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}`);
    if (s.view !== 'detail' || String(rbId(app)) !== String(id)) return;
    s.current = reply ?? s.current;
    s.runsPage = 1;
    s.runsFetched = null;
    drawDetail(app);
    startIdle(app);
  } catch {
    // the panel keeps the finished run
  }
}

export function startIdle(app) {
  const s = rbState(app);
  const id = rbId(app);
  stopPolls(app);
  s.runsSig = runsSignature(s.current);
  const tick = async () => {
    s.idleTimer = null;
    if (s.view !== 'detail' || String(rbId(app)) !== String(id) || isRunning(s)) return;
    let reply;
    try {
      reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}`);
    } catch {
      if (s.view === 'detail' && String(rbId(app)) === String(id)) s.idleTimer = app.clock.setTimeout(tick, IDLE_RETRY_MS);
      return;
    }
    if (s.view !== 'detail' || String(rbId(app)) !== String(id) || isRunning(s)) return;
    const newest = reply?.runs?.[0];
    if (newest?.status === 'running') {
      s.current = reply;
      drawDetail(app);
      followRun(app, newest.id);
      return;
    }
    const sig = runsSignature(reply);
    if (sig !== s.runsSig) {
      s.runsSig = sig;
      s.current = reply;
      s.runsFetched = null;
      redrawHead(app);
      redrawHistory(app);
    }
    s.idleTimer = app.clock.setTimeout(tick, IDLE_MS);
  };
  s.idleTimer = app.clock.setTimeout(tick, IDLE_MS);
}

// After a runbook opens: follow the newest run when it is running, else watch quietly.
export function afterOpen(app) {
  const s = rbState(app);
  const newest = s.current?.runs?.[0];
  if (newest?.status === 'running') followRun(app, newest.id);
  else startIdle(app);
}

export async function play(app) {
  const s = rbState(app);
  const id = rbId(app);
  if (!s.current?.steps?.length) {
    showToast(app, 'Add at least one task before playing.', 'error');
    return;
  }
  try {
    const reply = await runbooksRequest(app, 'POST', `/app/runbooks/${enc(id)}/play`, {});
    if (reply?.runId) followRun(app, reply.runId);
  } catch (err) {
    if (err?.status === 409 && err.body?.runId) {
      showToast(app, 'Already running — showing progress.', 'info');
      followRun(app, err.body.runId);
    } else toastErr(app, err);
  }
}

async function stop(app) {
  try {
    await runbooksRequest(app, 'POST', `/app/runbooks/${enc(rbId(app))}/stop`, {});
  } catch (err) {
    toastErr(app, err);
  }
}

// Run history ---------------------------------------------------------------------------------------

export function resetRuns(app) {
  const s = rbState(app);
  s.runsPage = 1;
  s.runsPageSize = pageSizeOf(app.storage.get('qm_runbook_runs_page_size'));
  s.runsFetched = null;
  s.runsLoading = false;
}

function historyTotal(s) {
  const t = s.current?.stats?.total;
  return typeof t === 'number' ? t : (s.current?.runs ?? []).length;
}

export function historyHtml(app) {
  const s = rbState(app);
  const total = historyTotal(s);
  if (!total) return '<div class="muted">No runs yet. Press Play to run this runbook.</div>';
  const size = s.runsPageSize;
  const pages = Math.max(1, Math.ceil(total / size));
  s.runsPage = Math.min(Math.max(1, s.runsPage), pages);
  const runs = s.current?.runs ?? [];
  let rows = localPage(runs, total, s.runsPage, size);
  if (!rows && s.runsFetched && s.runsFetched.page === s.runsPage && s.runsFetched.id === rbId(app)) rows = s.runsFetched.runs;
  let body;
  if (rows) body = rows.map((r) => runRowHtml(app, r)).join('');
  else {
    body = '<div class="muted">Loading…</div>';
    if (!s.runsLoading) app.clock.setTimeout(() => fetchRunsPage(app), 0);
  }
  let pager = '';
  if (total > 10) {
    const first = (s.runsPage - 1) * size + 1;
    const last = Math.min(total, s.runsPage * size);
    pager = `<div class="rb-pager"><select data-on-change="rbRunsPageSize">${PAGE_SIZES.map((n) => `<option value="${n}"${n === size ? ' selected' : ''}>${n} / page</option>`).join('')}</select>
      <span class="rb-range">${first}–${last} of ${total}</span>
      <button type="button" class="icon-btn" data-action="rbRunsPage" data-delta="-1"${s.runsPage <= 1 ? ' disabled' : ''}>‹</button>
      <span class="rb-page">Page ${s.runsPage} of ${pages}</span>
      <button type="button" class="icon-btn" data-action="rbRunsPage" data-delta="1"${s.runsPage >= pages ? ' disabled' : ''}>›</button></div>`;
  }
  return `<div class="rb-runs">${body}</div>${pager}`;
}

function runRowHtml(app, r) {
  const s = rbState(app);
  const open = String(s.expandedRunId) === String(r.id);
  const when = shortAgo(r.created_at, app.clock.now());
  const code = r.public_id ? `<code class="rb-code" title="Click to copy: ${escapeHtml(r.public_id)}" data-action="rbCopyCode" data-code="${escapeHtml(r.public_id)}">${escapeHtml(r.public_id)}</code>` : '';
  let expanded = '';
  if (open) {
    const ex = s.expandedRun;
    if (!ex) expanded = '<div class="muted">Loading…</div>';
    else if (ex.failed) expanded = '<div class="rb-error">Couldn\'t load this run.</div>';
    else if (!ex.steps.length) expanded = '<div class="muted">No step records.</div>';
    else expanded = ex.steps.map((st) => stepResultHtml(app, st)).join('');
  }
  return `<div class="rb-run${open ? ' open' : ''}"><div class="rb-run-row" data-action="rbToggleRun" data-run-id="${escapeHtml(r.id)}">${icon(r.status)}<span class="rb-run-status">${escapeHtml(r.status)}</span>
    <span class="rb-run-source" title="Triggered by ${escapeHtml(sourceLabel(r.trigger_source))}">${escapeHtml(sourceLabel(r.trigger_source))}</span>
    <span title="${escapeHtml(r.created_at ? new Date(r.created_at).toLocaleString() : '')}">${escapeHtml(when)}</span>${costPill(r.cost_micros)}${code}<i class="bi bi-chevron-${open ? 'up' : 'down'}"></i></div>
    ${open ? `<div class="rb-run-body">${expanded}</div>` : ''}</div>`;
}

export function redrawHistory(app) {
  const host = byId(app, 'rb-history');
  if (host) host.innerHTML = historyHtml(app);
}

async function fetchRunsPage(app) {
  const s = rbState(app);
  const id = rbId(app);
  const page = s.runsPage;
  const size = s.runsPageSize;
  if (s.runsLoading) return;
  s.runsLoading = true;
  let runs = [];
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/runs?limit=${size}&offset=${(page - 1) * size}`);
    runs = Array.isArray(reply?.runs) ? reply.runs : [];
  } catch {
    runs = [];
  }
  s.runsLoading = false;
  if (String(rbId(app)) !== String(id) || s.runsPage !== page || s.runsPageSize !== size) return;
  s.runsFetched = { id, page, runs };
  redrawHistory(app);
}

async function toggleRun(app, runId) {
  const s = rbState(app);
  if (String(s.expandedRunId) === String(runId)) {
    s.expandedRunId = null;
    s.expandedRun = null;
    redrawHistory(app);
    return;
  }
  s.expandedRunId = runId;
  s.expandedRun = null;
  redrawHistory(app);
  const id = rbId(app);
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/runs/${enc(runId)}`);
    if (String(s.expandedRunId) !== String(runId)) return;
    s.expandedRun = { steps: Array.isArray(reply?.steps) ? reply.steps : [] };
  } catch {
    if (String(s.expandedRunId) !== String(runId)) return;
    s.expandedRun = { failed: true, steps: [] };
  }
  redrawHistory(app);
}

// Triggers ------------------------------------------------------------------------------------------

const DAYS = [['S', 'Sun'], ['M', 'Mon'], ['T', 'Tue'], ['W', 'Wed'], ['T', 'Thu'], ['F', 'Fri'], ['S', 'Sat']];

function systemZone(app) {
  try {
    return new app.win.Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    try {
      return Intl.DateTimeFormat().resolvedOptions().timeZone;
    } catch {
      return '';
    }
  }
}

function section(key, title, optional, inner) {
  return `<div class="rb-trig-section"><div class="rb-trig-head"><strong>${title}</strong>${optional ? ' <span class="muted">optional</span>' : ''}${helpBtn(key)}${docsBtn(key)}</div>${inner}</div>`;
}

function triggersHtml(app, t) {
  const sc = t.schedule ?? {};
  const wh = t.webhook ?? {};
  const kind = ['hourly', 'daily', 'weekly'].includes(sc.kind) ? sc.kind : 'daily';
  const hour = Number.isInteger(sc.at_hour) ? sc.at_hour : 9;
  const minute = Number.isInteger(sc.at_minute) ? sc.at_minute : 0;
  const zone = sc.timezone || 'America/Chicago';
  const days = new Set(Array.isArray(sc.days_of_week) ? sc.days_of_week.map(Number) : []);
  const auth = wh.auth === 'none' ? 'none' : 'secret';
  const next = sc.next_run_at ? new Date(sc.next_run_at).toLocaleString() : '';
  const schedule = `<label><input type="checkbox" id="rb-t-sched" data-on-change="rbTriggersRedraw"${sc.enabled ? ' checked' : ''}> On</label>
    <div id="rb-t-sched-body"${sc.enabled ? '' : ' class="hidden"'}>
      <label>How often <select id="rb-t-kind" data-on-change="rbTriggersRedraw">${['hourly', 'daily', 'weekly'].map((k) => `<option value="${k}"${k === kind ? ' selected' : ''}>${k[0].toUpperCase() + k.slice(1)}</option>`).join('')}</select></label>
      <div id="rb-t-days-row"${kind === 'weekly' ? '' : ' class="hidden"'}>On days ${DAYS.map(([l, n], i) => `<button type="button" class="rb-day${days.has(i) ? ' on' : ''}" title="${n}" data-action="rbToggleDay" data-day="${i}">${l}</button>`).join('')}</div>
      <div>At <select id="rb-t-hour"${kind === 'hourly' ? ' class="hidden"' : ''}>${Array.from({ length: 24 }, (_, h) => `<option value="${h}"${h === hour ? ' selected' : ''}>${hourLabel(h)}</option>`).join('')}</select>
        <select id="rb-t-minute">${minuteOptions(minute).map((m) => `<option value="${m}"${m === minute ? ' selected' : ''}>:${String(m).padStart(2, '0')}</option>`).join('')}</select>
        <select id="rb-t-zone">${zoneList(sc.timezone, systemZone(app)).map((z) => `<option value="${escapeHtml(z)}"${z === zone ? ' selected' : ''}>${escapeHtml(z)}</option>`).join('')}</select></div>
      ${sc.summary ? `<div class="muted rb-t-preview">${escapeHtml(sc.summary)}${next ? ` · next: ${escapeHtml(next)}` : ''}</div>` : ''}
    </div>`;
  const webhook = `<label><input type="checkbox" id="rb-t-hook" data-on-change="rbTriggersRedraw"${wh.enabled ? ' checked' : ''}> On</label>
    <div id="rb-t-hook-body"${wh.enabled ? '' : ' class="hidden"'}>
      <div>POST to this URL to run the runbook</div>
      <div class="rb-copy-row"><input id="rb-t-url" readonly value="${escapeHtml(wh.url ?? '')}"><button type="button" class="btn btn-sm" data-action="rbCopyField" data-field="rb-t-url">Copy</button></div>
      <div>Authentication</div>
      <label><input type="radio" name="rb-t-auth" value="secret" data-on-change="rbTriggersRedraw"${auth === 'secret' ? ' checked' : ''}> Require a secret</label>
      <label><input type="radio" name="rb-t-auth" value="none" data-on-change="rbTriggersRedraw"${auth === 'none' ? ' checked' : ''}> No authentication (anyone with the URL can run it)</label>
      <div id="rb-t-secret-row"${auth === 'secret' ? '' : ' class="hidden"'}>Secret
        <div class="rb-copy-row"><input id="rb-t-secret" readonly value="${escapeHtml(wh.secret ?? '')}"><button type="button" class="btn btn-sm" data-action="rbCopyField" data-field="rb-t-secret">Copy</button><button type="button" class="btn btn-sm" id="rb-t-regen" data-action="rbRegenerateSecret">Regenerate</button></div>
        <div class="muted">Send it as Authorization: Bearer &lt;secret&gt;, an X-Runbook-Secret header, or ?secret=.</div></div>
    </div>`;
  const postback = `<input id="rb-t-postback" placeholder="https://example.com/runbook-finished" value="${escapeHtml(t.postback_url ?? '')}">
    <div class="muted">When a run finishes, we POST a summary here (task sequence, count, status, timestamps). A webhook's <code>data</code> is echoed back.</div>`;
  const inbox = `<div class="muted">Run this runbook when an email lands in an inbox. The email (sender, recipient, subject, body) is handed to the runbook's tasks.</div><div id="rb-t-inboxes" class="muted">Loading inboxes…</div>`;
  return `<div class="modal-head"><h3>Triggers</h3></div><div class="modal-body rb-triggers">
    <p class="muted">Run this runbook automatically — on a schedule, or from another system via a webhook.</p>
    ${section('schedule', 'Schedule', false, schedule)}${section('webhook', 'Webhook', false, webhook)}${section('postback', 'Completion postback', true, postback)}${section('inbox', 'Agent inbox', true, inbox)}
  </div><div class="modal-foot"><button type="button" class="btn" data-action="rbCloseDialog">Cancel</button><button type="button" class="btn btn-primary" id="rb-t-save" data-action="rbSaveTriggers">Save</button></div>`;
}

async function openTriggers(app) {
  const id = rbId(app);
  showDialog(app, '<div class="modal-body muted">Loading…</div>');
  let t;
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/triggers`);
    t = reply?.triggers ?? {};
  } catch (err) {
    toastErr(app, err);
    closeDialog(app);
    return;
  }
  showDialog(app, triggersHtml(app, t));
  const sc = t.schedule ?? {};
  const set = (id, v) => {
    const el = byId(app, id);
    if (el) el.value = String(v);
  };
  set('rb-t-kind', ['hourly', 'daily', 'weekly'].includes(sc.kind) ? sc.kind : 'daily');
  set('rb-t-hour', Number.isInteger(sc.at_hour) ? sc.at_hour : 9);
  set('rb-t-minute', Number.isInteger(sc.at_minute) ? sc.at_minute : 0);
  set('rb-t-zone', sc.timezone || 'America/Chicago');
  await loadInboxes(app);
}

function triggersRedraw(app) {
  const sched = byId(app, 'rb-t-sched')?.checked;
  const kind = byId(app, 'rb-t-kind')?.value;
  byId(app, 'rb-t-sched-body')?.classList.toggle('hidden', !sched);
  byId(app, 'rb-t-days-row')?.classList.toggle('hidden', kind !== 'weekly');
  byId(app, 'rb-t-hour')?.classList.toggle('hidden', kind === 'hourly');
  byId(app, 'rb-t-hook-body')?.classList.toggle('hidden', !byId(app, 'rb-t-hook')?.checked);
  const auth = app.doc.querySelector('input[name="rb-t-auth"]:checked')?.value ?? 'secret';
  byId(app, 'rb-t-secret-row')?.classList.toggle('hidden', auth !== 'secret');
}

export function triggersBody(app) {
  const days = Array.from(app.doc.querySelectorAll('.rb-day.on'), (b) => Number(b.getAttribute('data-day')));
  return {
    scheduleEnabled: !!byId(app, 'rb-t-sched')?.checked,
    scheduleKind: byId(app, 'rb-t-kind')?.value ?? 'daily',
    atHour: Number(byId(app, 'rb-t-hour')?.value ?? 9),
    atMinute: Number(byId(app, 'rb-t-minute')?.value ?? 0),
    timezone: byId(app, 'rb-t-zone')?.value ?? 'America/Chicago',
    daysOfWeek: days,
    webhookEnabled: !!byId(app, 'rb-t-hook')?.checked,
    webhookAuth: app.doc.querySelector('input[name="rb-t-auth"]:checked')?.value ?? 'secret',
    postbackUrl: byId(app, 'rb-t-postback')?.value ?? '',
  };
}

async function saveTriggers(app) {
  const btn = byId(app, 'rb-t-save');
  if (btn) btn.disabled = true;
  try {
    await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(rbId(app))}/triggers`, triggersBody(app));
    closeDialog(app);
    showToast(app, 'Triggers saved.', 'success');
  } catch (err) {
    if (btn) btn.disabled = false;
    toastErr(app, err);
  }
}

async function regenerate(app) {
  const btn = byId(app, 'rb-t-regen');
  if (btn) btn.disabled = true;
  try {
    const reply = await runbooksRequest(app, 'POST', `/app/runbooks/${enc(rbId(app))}/triggers/regenerate-secret`, {});
    const field = byId(app, 'rb-t-secret');
    if (field) field.value = reply?.triggers?.webhook?.secret ?? '';
    showToast(app, 'New secret generated.', 'success');
  } catch (err) {
    toastErr(app, err);
  }
  if (btn) btn.disabled = false;
}

async function loadInboxes(app) {
  const host = byId(app, 'rb-t-inboxes');
  if (!host) return;
  const id = String(rbId(app));
  let boxes;
  try {
    const reply = await mailboxesRequest(app, 'GET', '/app/mailboxes');
    boxes = Array.isArray(reply) ? reply : Array.isArray(reply?.mailboxes) ? reply.mailboxes : [];
  } catch {
    host.textContent = "Couldn't load inboxes.";
    return;
  }
  host.classList.remove('muted');
  const mine = boxes.filter((b) => String(b.runbook?.id ?? '') === id);
  const others = boxes.filter((b) => String(b.runbook?.id ?? '') !== id);
  let top;
  if (!boxes.length) top = '<div class="muted">No inboxes yet. Create one to trigger this runbook by email.</div>';
  else if (!mine.length) top = '<div class="muted">No inbox fires this runbook yet — attach one below.</div>';
  else top = mine.map((b) => `<span class="rb-chip">${escapeHtml(b.email_address)}<button type="button" class="icon-btn" title="Detach" data-action="rbDetachInbox" data-mailbox-id="${escapeHtml(b.id)}">×</button></span>`).join('');
  const select = others.length
    ? `<select id="rb-t-attach" data-on-change="rbAttachInbox"><option value="">+ Attach an inbox…</option>${others.map((b) => `<option value="${escapeHtml(b.id)}">${escapeHtml(b.email_address)}${b.runbook?.id ? escapeHtml(` (moves from ${b.runbook.name ?? ''})`) : ''}</option>`).join('')}</select>` : '';
  host.innerHTML = `${top}${select}<button type="button" class="btn btn-sm" data-action="rbCreateInbox">Create a new inbox</button>`;
}

async function setInbox(app, mailboxId, runbookId) {
  try {
    await mailboxesRequest(app, 'PUT', `/app/mailboxes/${enc(mailboxId)}`, { runbookId });
    showToast(app, runbookId ? 'Inbox attached.' : 'Inbox detached.', 'success');
  } catch (err) {
    toastErr(app, err);
  }
  await loadInboxes(app);
}

// Templates -----------------------------------------------------------------------------------------

const connectedSlugs = (app) => app.screens.connections.connectedSlugs();

function appChip(app, a, connected) {
  const name = escapeHtml(a?.name || a?.slug);
  if (a?.missing) return `<span class="rb-app missing" title="This app is not available right now">${name}</span>`;
  const logo = a?.logo ? `<img class="rb-app-logo" src="${escapeHtml(a.logo)}" alt="" data-hide-on-error="1">` : '';
  if (connected.has(String(a?.slug ?? '').toLowerCase())) return `<span class="rb-app">${logo}${name} <i class="bi bi-check2"></i></span>`;
  return `<span class="rb-app">${logo}${name} <button type="button" class="btn btn-sm" data-action="rbConnectApp" data-slug="${escapeHtml(a?.slug)}">Connect</button></span>`;
}

function templatesBrowseHtml(app) {
  const s = rbState(app);
  const cats = s.templateCats ?? [];
  const connected = connectedSlugs(app);
  const body = cats.length ? cats.map((c, ci) => {
    const collapsed = !!s.templateCollapsed?.[ci];
    return `<div class="rb-tcat"><button type="button" class="rb-tcat-head" data-action="rbToggleCategory" data-cat="${ci}"><i class="bi bi-chevron-${collapsed ? 'right' : 'down'}"></i> ${escapeHtml(c.name)}</button>
      ${c.description ? `<div class="muted">${escapeHtml(c.description)}</div>` : ''}
      ${collapsed ? '' : `<div class="rb-tcards">${(c.templates ?? []).map((t, ti) => `<div class="rb-tcard" data-action="rbOpenTemplate" data-cat="${ci}" data-tpl="${ti}"><strong>${escapeHtml(t.name)}</strong><div class="muted">${escapeHtml(t.summary)}</div><div>${(t.required_apps ?? []).map((a) => appChip(app, a, connected)).join('')}</div></div>`).join('')}</div>`}</div>`;
  }).join('') : '<div class="muted">No templates available yet.</div>';
  return `<div class="modal-head"><h3>Runbook Templates</h3></div><div class="modal-body rb-templates"><p class="muted">Pick a ready-made runbook to start from. You can edit everything before anything is created.</p>${body}</div>
    <div class="modal-foot"><button type="button" class="btn" data-action="rbCloseDialog">Close</button></div>`;
}

function templateUseHtml(app, t) {
  const s = rbState(app);
  const connected = connectedSlugs(app);
  return `<div class="modal-head"><button type="button" class="btn btn-sm" data-action="rbTemplatesBack">All templates</button><h3>Use Template: ${escapeHtml(t.name)}</h3></div>
    <div class="modal-body rb-templates"><div class="rb-banner">You'll set this up with the assistant next — nothing is created until you confirm, and you can tweak or delete the runbook anytime after.</div>
      <div><strong>Apps this uses</strong><div id="rb-tpl-apps">${(t.required_apps ?? []).map((a) => appChip(app, a, connected)).join('')}</div></div>
      <label>Your instructions (edit to fit your needs)<textarea id="rb-tpl-prompt">${escapeHtml(t.starter_prompt ?? '')}</textarea></label>
      ${t.customization_notes ? `<div class="muted">${escapeHtml(t.customization_notes)}</div>` : ''}</div>
    <div class="modal-foot"><button type="button" class="btn" data-action="rbTemplatesBack">Back</button>
      <button type="button" class="btn btn-primary" id="rb-tpl-create" data-action="rbCreateFromTemplate"${s.wizardEnabled ? '' : ' disabled title="Runbook creation is rolling out — check back soon."'}>Create Runbook from this template</button></div>`;
}

async function openTemplates(app) {
  const s = rbState(app);
  s.templateScreen = null;
  showDialog(app, '<div class="modal-head"><h3>Runbook Templates</h3></div><div class="modal-body muted">Loading templates…</div>');
  if (!connectedSlugs(app).size) {
    try {
      await app.screens.connections.loadToolkits();
    } catch {
      // the chips show "Connect"
    }
  }
  try {
    const reply = await runbookTemplatesRequest(app, 'GET', '/app/runbook-templates');
    s.templateCats = Array.isArray(reply?.categories) ? reply.categories : [];
    s.templateCollapsed = {};
  } catch (err) {
    showDialog(app, `<div class="modal-head"><h3>Runbook Templates</h3></div><div class="modal-body rb-error">${escapeHtml(errorText(err) || 'Could not load templates.')}</div><div class="modal-foot"><button type="button" class="btn" data-action="rbCloseDialog">Close</button></div>`);
    return;
  }
  showDialog(app, templatesBrowseHtml(app));
}

function currentTemplate(app) {
  const s = rbState(app);
  const at = s.templateScreen;
  return at ? s.templateCats?.[at.cat]?.templates?.[at.tpl] ?? null : null;
}

async function createFromTemplate(app) {
  const s = rbState(app);
  const t = currentTemplate(app);
  if (!t || !s.wizardEnabled) return;
  const field = byId(app, 'rb-tpl-prompt');
  const instructions = field ? field.value.trim() : String(t.starter_prompt ?? '').trim();
  if (!instructions) {
    field?.focus();
    return;
  }
  openGenericConfirm(app, 'Create this runbook?', `We'll set up "${t.name ?? ''}" with the assistant from your instructions. Nothing is final — you can edit or delete the runbook anytime afterward.`, async () => {
    try {
      const reply = await quickChatRequest(app, 'POST', '/app/quick-chat/conversations', {
        agent_id: 'runbook-creation',
        agent_context: { prefill: { name: t.name, task_prompt: instructions, templateId: t.id, requiredApps: (t.required_apps ?? []).map((a) => a.slug) } },
        title: `Use Template: ${t.name}`,
      });
      const conv = reply?.conversation;
      if (!conv?.id) throw new Error('Could not start the runbook chat.');
      closeDialog(app);
      app.screens.chat.openSetupConversation({
        id: conv.id, agentId: conv.agent_id || 'runbook-creation', agentContext: conv.agent_context ?? {}, message: instructions,
      });
    } catch (err) {
      toastErr(app, err, 'Could not start the runbook chat.');
    }
  });
}

// After an app connection completes, an open templates dialog redraws.
export function redrawTemplatesAfterConnect(app) {
  const s = rbState(app);
  const dlg = byId(app, 'rb-dialog');
  if (!dlg?.open || !s.templateCats) return;
  const t = currentTemplate(app);
  if (t) {
    const apps = byId(app, 'rb-tpl-apps');
    if (apps) apps.innerHTML = (t.required_apps ?? []).map((a) => appChip(app, a, connectedSlugs(app))).join('');
  } else if (dlg.querySelector('.rb-templates')) showDialog(app, templatesBrowseHtml(app));
}

export const RUN_ACTIONS = {
  rbPlay: (app) => play(app),
  rbStop: (app) => stop(app),
  rbToggleOutput: (app, el) => {
    const s = rbState(app);
    const k = el.getAttribute('data-step-id');
    s.expandedOutputs[k] = !s.expandedOutputs[k];
    redrawRunPanel(app);
    redrawHistory(app);
  },
  rbToggleRun: (app, el, e) => {
    if (e.target?.closest?.('[data-action="rbCopyCode"]')) return undefined;
    return toggleRun(app, el.getAttribute('data-run-id'));
  },
  rbCopyCode: (app, el) => {
    const code = el.getAttribute('data-code');
    return copyWithToast(app, code, `Copied ${code}`);
  },
  rbRunsPage: (app, el) => {
    const s = rbState(app);
    s.runsPage += Number(el.getAttribute('data-delta'));
    redrawHistory(app);
  },
  rbRunsPageSize: (app, el) => {
    const s = rbState(app);
    s.runsPageSize = pageSizeOf(el.value);
    app.storage.set('qm_runbook_runs_page_size', String(s.runsPageSize));
    s.runsFetched = null;
    s.runsPage = 1;
    redrawHistory(app);
  },
  rbTriggers: (app) => openTriggers(app),
  rbTriggersRedraw: (app) => triggersRedraw(app),
  rbToggleDay: (app, el) => el.classList.toggle('on'),
  rbSaveTriggers: (app) => saveTriggers(app),
  rbRegenerateSecret: (app) => regenerate(app),
  rbCopyField: async (app, el) => {
    const field = byId(app, el.getAttribute('data-field'));
    if (!field) return;
    if (!(await copyWithToast(app, field.value))) field.select?.();
  },
  rbAttachInbox: (app, el) => (el.value ? setInbox(app, el.value, rbId(app)) : undefined),
  rbDetachInbox: (app, el) => setInbox(app, el.getAttribute('data-mailbox-id'), null),
  rbCreateInbox: (app) => {
    const id = rbId(app);
    const name = rbState(app).current?.runbook?.name ?? '';
    closeDialog(app);
    return app.screens.mailboxes.createInboxForRunbook({ id, name });
  },
  rbBrowseTemplates: (app) => openTemplates(app),
  rbToggleCategory: (app, el) => {
    const s = rbState(app);
    const c = el.getAttribute('data-cat');
    s.templateCollapsed = { ...(s.templateCollapsed ?? {}), [c]: !s.templateCollapsed?.[c] };
    showDialog(app, templatesBrowseHtml(app));
  },
  rbOpenTemplate: (app, el, e) => {
    if (e.target?.closest?.('[data-action="rbConnectApp"]')) return;
    const s = rbState(app);
    s.templateScreen = { cat: Number(el.getAttribute('data-cat')), tpl: Number(el.getAttribute('data-tpl')) };
    const t = currentTemplate(app);
    if (t) showDialog(app, templateUseHtml(app, t));
  },
  rbTemplatesBack: (app) => {
    rbState(app).templateScreen = null;
    showDialog(app, templatesBrowseHtml(app));
  },
  rbConnectApp: (app, el, e) => {
    e?.stopPropagation?.();
    return app.screens.connections.connectApp(el.getAttribute('data-slug'));
  },
  rbCreateFromTemplate: (app) => createFromTemplate(app),
};

export function leaveRunbooks(app) {
  stopPolls(app);
}
