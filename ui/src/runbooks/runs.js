// Runs of the open runbook: play, stop, following a run, the idle poll and the paged run history.
import { escapeHtml, errorText } from '../kit/text.js';
import { shortAgo } from '../kit/time.js';
import { renderMarkdown } from '../kit/markdown.js';
import { showToast } from '../kit/toast.js';
import { runbooksRequest } from '../kit/requests.js';
import { modelChip, costPill } from '../kit/models.js';
import { rbState, enc, isRunning } from './state.js';
import { copyWithToast } from './parts.js';
import { drawDetail, redrawHead } from './runbooks.js';

export const PAGE_SIZES = [10, 25, 50, 100];
const SOURCES = { schedule: 'Schedule', webhook: 'Webhook', email: 'Inbox', api: 'API' };
export const sourceLabel = (s) => SOURCES[s] ?? 'Manual';
const RUN_POLL_MS = 2000;
const RUN_RETRY_MS = 3500;
const IDLE_MS = 5000;
const IDLE_RETRY_MS = 7000;

const byId = (app, id) => app.doc.getElementById(id);
const rbId = (app) => rbState(app).current?.runbook?.id;
const toastErr = (app, err, fallback) => showToast(app, errorText(err) || fallback || 'Something went wrong', 'error');

export const pageSizeOf = (stored) => (PAGE_SIZES.includes(Number(stored)) ? Number(stored) : 10);

export function runsSignature(detail) {
  const runs = Array.isArray(detail?.runs) ? detail.runs : [];
  return `${runs.map((r) => `${r.id}:${r.status}`).join('|')}#${Number(detail?.stats?.total) || 0}`;
}

// The slice of history a page shows: the rows when held locally, else null (fetch it).
export function localPage(runs, total, page, size) {
  const offset = (page - 1) * size;
  if ((runs.length >= total && offset < total) || offset + size <= runs.length)
    return runs.slice(offset, offset + size);
  return null;
}

const ICONS = {
  running: 'bi-arrow-repeat',
  succeeded: 'bi-check-circle',
  failed: 'bi-x-circle',
  stopped: 'bi-stop-circle',
  skipped: 'bi-skip-forward',
};
const icon = (status) => `<i class="bi ${ICONS[status] ?? 'bi-circle'} rb-st-${escapeHtml(status)}"></i>`;

function stepResultHtml(app, st) {
  const s = rbState(app);
  const key = String(st.id);
  const open = !!s.expandedOutputs[key];
  const out = st.result_summary
    ? `<button type="button" class="btn btn-sm rb-output-btn" data-action="rbToggleOutput"
        data-step-id="${escapeHtml(key)}">${open ? 'Hide output' : 'View output'}</button
    >${
      open
        ? `<div class="rb-output markdown-body"
    >${renderMarkdown(app, st.result_summary)}</div>`
        : ''
    }`
    : '';
  return `<div class="rb-result">${icon(st.status)}<span>${escapeHtml(st.task_title || st.task_id || 'Task')}</span
    >${modelChip(app, st.model)}${costPill(st.cost_micros)}${out}${
      st.error
        ? `<div class="rb-error"
  >${escapeHtml(st.error)}</div>`
        : ''
    }</div>`;
}

export function runPanelHtml(app) {
  const s = rbState(app);
  const a = s.activeRun;
  if (!a) return '';
  const run = a.run ?? {};
  const steps = Array.isArray(a.steps) ? a.steps : [];
  const running = run.status === 'running';
  const total = run.total_steps || steps.length || '?';
  const line = running
    ? `Running… step ${(Number(run.current_step_index) || 0) + 1} of ${total}`
    : `Run ${run.status ?? ''}`;
  return `<div class="rb-run-panel">${icon(run.status)}<span class="rb-run-line">${escapeHtml(line)}</span
    >${
      running
        ? `<button type="button"
      class="btn btn-sm" data-action="rbStop">Stop</button>`
        : ''
    }
    <div class="rb-run-steps"
    >${
      steps.length
        ? steps.map((st) => stepResultHtml(app, st)).join('')
        : `<div class="muted"
    >Starting…</div>`
    }</div>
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
  s.activeRun = {
    run: { id: runId, status: 'running', current_step_index: 0, total_steps: s.current?.steps?.length ?? 0 },
    steps: [],
  };
  redrawRunPanel(app);
  const poll = async () => {
    s.pollTimer = null;
    if (s.view !== 'detail' || String(rbId(app)) !== String(id)) return;
    let reply;
    try {
      reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/runs/${enc(runId)}`);
    } catch {
      if (s.view === 'detail' && String(rbId(app)) === String(id))
        s.pollTimer = app.clock.setTimeout(poll, RUN_RETRY_MS);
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
  const text =
    status === 'succeeded'
      ? 'Runbook finished successfully.'
      : status === 'stopped'
        ? 'Runbook stopped.'
        : 'Runbook run failed.';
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
      if (s.view === 'detail' && String(rbId(app)) === String(id))
        s.idleTimer = app.clock.setTimeout(tick, IDLE_RETRY_MS);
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
  if (!rows && s.runsFetched && s.runsFetched.page === s.runsPage && s.runsFetched.id === rbId(app))
    rows = s.runsFetched.runs;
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
    pager = `<div class="rb-pager"
        ><select data-on-change="rbRunsPageSize"
      >${PAGE_SIZES.map(
        (n) => `<option value="${n}"${n === size ? ' selected' : ''}
    >${n} / page</option>`,
      ).join('')}</select
      >
      <span class="rb-range">${first}–${last} of ${total}</span>
      <button type="button" class="icon-btn" data-action="rbRunsPage"
          data-delta="-1"${s.runsPage <= 1 ? ' disabled' : ''}>‹</button>
      <span class="rb-page">Page ${s.runsPage} of ${pages}</span>
      <button type="button" class="icon-btn" data-action="rbRunsPage"
          data-delta="1"${s.runsPage >= pages ? ' disabled' : ''}>›</button></div>`;
  }
  return `<div class="rb-runs">${body}</div>${pager}`;
}

function runRowHtml(app, r) {
  const s = rbState(app);
  const open = String(s.expandedRunId) === String(r.id);
  const when = shortAgo(r.created_at, app.clock.now());
  const code = r.public_id
    ? `<code class="rb-code" title="Click to copy: ${escapeHtml(r.public_id)}" data-action="rbCopyCode"
        data-code="${escapeHtml(r.public_id)}">${escapeHtml(r.public_id)}</code>`
    : '';
  let expanded = '';
  if (open) {
    const ex = s.expandedRun;
    if (!ex) expanded = '<div class="muted">Loading…</div>';
    else if (ex.failed) expanded = '<div class="rb-error">Couldn\'t load this run.</div>';
    else if (!ex.steps.length) expanded = '<div class="muted">No step records.</div>';
    else expanded = ex.steps.map((st) => stepResultHtml(app, st)).join('');
  }
  return `<div class="rb-run${open ? ' open' : ''}"
      ><div class="rb-run-row" data-action="rbToggleRun"
          data-run-id="${escapeHtml(r.id)}">${icon(r.status)}<span class="rb-run-status">${escapeHtml(r.status)}</span>
    <span class="rb-run-source"
        title="Triggered by ${escapeHtml(sourceLabel(r.trigger_source))}"
    >${escapeHtml(sourceLabel(r.trigger_source))}</span>
    <span title="${escapeHtml(r.created_at ? new Date(r.created_at).toLocaleString() : '')}">${escapeHtml(when)}</span
    >${costPill(r.cost_micros)}${code}<i class="bi bi-chevron-${open ? 'up' : 'down'}"></i></div>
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
    const reply = await runbooksRequest(
      app,
      'GET',
      `/app/runbooks/${enc(id)}/runs?limit=${size}&offset=${(page - 1) * size}`,
    );
    runs = Array.isArray(reply?.runs) ? reply.runs : [];
  } catch {
    runs = [];
  }
  s.runsLoading = false;
  // A page the user has moved past is dropped, and the page now shown is drawn (or fetched).
  if (String(rbId(app)) === String(id) && s.runsPage === page && s.runsPageSize === size)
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
};

export function leaveRunbooks(app) {
  stopPolls(app);
}
