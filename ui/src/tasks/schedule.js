// Schedules and runs of a task: the form in the editor's additional fields, reading it at save,
// pause and resume, the runs list with "Run now", and the test run.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { board } from './state.js';
import { openQuietWindow } from './data.js';
import { refreshAdditionalSummary } from './parts.js';
import { pickerHtml, wirePicker, setPickerValue } from '../kit/picker.js';
import { renderMarkdown } from '../kit/markdown.js';

const byId = (app, id) => app.doc.getElementById(id);
const base = (id) => `/app/tasks/${encodeURIComponent(id)}`;

export const ZONES = [
  'America/Chicago',
  'America/New_York',
  'America/Denver',
  'America/Los_Angeles',
  'America/Phoenix',
  'Pacific/Honolulu',
  'UTC',
  'Europe/London',
  'Europe/Berlin',
  'Asia/Kolkata',
  'Asia/Tokyo',
  'Australia/Sydney',
];
const KINDS = [
  ['none', 'No schedule'],
  ['once', 'One-off (date & time)'],
  ['hourly', 'Hourly'],
  ['daily', 'Daily'],
  ['weekly', 'Weekly'],
  ['monthly', 'Monthly'],
];
const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const RUN_STATUS = {
  succeeded: 'Succeeded',
  dispatched: 'Dispatched',
  failed: 'Failed',
  running: 'Running',
  skipped: 'Skipped',
  pending: 'Pending',
};
const RECURRING = new Set(['hourly', 'daily', 'weekly', 'monthly']);

export const gateOpen = (assignee) => assignee === 'builtin:norvane' || String(assignee ?? '').startsWith('agent:');

function localZoneName(app) {
  try {
    return (
      app.win.Intl?.DateTimeFormat?.().resolvedOptions?.().timeZone ||
      Intl.DateTimeFormat().resolvedOptions().timeZone ||
      'your local time'
    );
  } catch {
    return 'your local time';
  }
}

export function scheduleSectionHtml(app) {
  const ed = board(app).editor;
  const zones = ZONES.map((z) => `<option value="${escapeHtml(z)}">${escapeHtml(z)}</option>`).join('');
  return `<details id="task-schedule" class="task-section">
  <summary>Schedule <span id="task-schedule-summary" class="muted">Recurring or one-off runs</span></summary>
  <p id="task-schedule-gate" class="muted">Assign this task to an agent or Norvane to enable scheduling.</p>
  <div id="task-schedule-form" class="task-schedule-form">
    <label>Repeat ${pickerHtml(
      app,
      'task-sched-kind',
      ed.scheduleKind,
      KINDS.map(([v, l]) => ({ value: v, label: l })),
      { label: 'Repeat' },
    )}</label>
    <label data-sched="daily weekly monthly">Timezone <select id="task-sched-tz">${zones}</select></label>
    <label data-sched="daily weekly monthly">Time <input id="task-sched-time" type="time" value="09:00"></label>
    <label data-sched="hourly">Minute past the hour <input id="task-sched-minute" type="number" min="0" max="59"
        value="0"></label>
    <label data-sched="monthly">Day of month <input id="task-sched-dom" type="number" min="1" max="31"
        value="1"></label>
    <div data-sched="weekly"><span class="task-field-label">Days of week</span
        ><div class="sched-days"
      >${DAYS.map(
        (d, i) => `<label class="check-row"
        ><input type="checkbox" class="task-sched-day" value="${i}"> ${d}</label>`,
      ).join('')}</div
    ></div>
    <label data-sched="once">Run at (${escapeHtml(localZoneName(app))}) <input id="task-sched-runat"
        type="datetime-local"></label>
    <label data-sched="once">When complete, move to <select id="task-sched-complete"
          ><option value="verify">Verify</option
          ><option value="done">Done</option
      ></select
    ></label>
    <div id="task-sched-status" class="sched-status hidden"><span id="task-sched-status-text"></span
        ><button type="button" id="task-sched-toggle" class="btn btn-small"
            data-action="tasksSchedulePauseResume"></button
    ></div>
    <div id="task-sched-test" class="sched-test hidden"
        ><button type="button" id="task-sched-test-btn" class="btn btn-small"
            data-action="tasksScheduleTestRun">Test run</button
        ><button type="button" class="icon-btn" data-action="tasksScheduleTestInfo"
            title="What is a test run?"><i class="bi bi-info-circle"></i></button>
      <div id="task-sched-test-result" class="sched-test-result"></div></div>
  </div>
</details>`;
}

export function runsSectionHtml() {
  return `<details id="task-runs" class="task-section hidden">
  <summary>Runs <button type="button" id="task-run-now" class="btn btn-small"
      data-action="tasksRunNow">Run now</button></summary>
  <div id="task-runs-list" class="task-runs-list"></div>
</details>`;
}

// Shows the fields of the chosen kind and the gate for the current assignee.
export function updateScheduleView(app) {
  const ed = board(app).editor;
  if (!ed) return;
  const open = gateOpen(ed.assignee);
  byId(app, 'task-schedule-gate')?.classList.toggle('hidden', open);
  byId(app, 'task-schedule-form')?.classList.toggle('hidden', !open);
  for (const el of app.doc.querySelectorAll('#task-schedule-form [data-sched]')) {
    el.classList.toggle('hidden', !el.getAttribute('data-sched').split(' ').includes(ed.scheduleKind));
  }
  byId(app, 'task-sched-test')?.classList.toggle('hidden', !(open && RECURRING.has(ed.scheduleKind)));
  const status = byId(app, 'task-sched-status');
  const s = ed.schedule;
  status?.classList.toggle('hidden', !s);
  if (s) {
    byId(app, 'task-sched-status-text').textContent = s.summary ?? '';
    byId(app, 'task-sched-toggle').textContent = s.enabled === false ? 'Resume' : 'Pause';
  }
  const summary = byId(app, 'task-schedule-summary');
  if (summary) summary.textContent = s?.summary || 'Recurring or one-off runs';
  byId(app, 'task-runs')?.classList.toggle('hidden', !(s && RECURRING.has(s.kind) && board(app).openTaskId));
  refreshAdditionalSummary(app);
}

export function wireSchedule(app) {
  const ed = board(app).editor;
  if (!ed) return;
  wirePicker(app, 'task-sched-kind', (value) => {
    ed.scheduleKind = value;
    setPickerValue(app, 'task-sched-kind', value);
    updateScheduleView(app);
  });
  updateScheduleView(app);
  if (board(app).openTaskId) loadSchedule(app);
}

const two = (n) => String(n).padStart(2, '0');

function localDateTime(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function applySchedule(app, s) {
  const ed = board(app).editor;
  if (!ed) return;
  ed.schedule = s || null;
  if (!s) {
    ed.scheduleKind = 'none';
    setPickerValue(app, 'task-sched-kind', 'none');
    updateScheduleView(app);
    return;
  }
  const additional = byId(app, 'task-additional');
  if (additional) additional.open = true;
  const section = byId(app, 'task-schedule');
  if (section) section.open = true;
  ed.scheduleKind = s.kind ?? 'none';
  setPickerValue(app, 'task-sched-kind', ed.scheduleKind);
  const tz = byId(app, 'task-sched-tz');
  if (tz && s.timezone) {
    if (!Array.from(tz.options).some((o) => o.value === s.timezone)) {
      const opt = app.doc.createElement('option');
      opt.value = s.timezone;
      opt.textContent = s.timezone;
      tz.insertBefore(opt, tz.firstChild);
    }
    tz.value = s.timezone;
  }
  byId(app, 'task-sched-minute').value = String(Number.isFinite(s.at_minute) ? s.at_minute : 0);
  if (s.run_at) byId(app, 'task-sched-runat').value = localDateTime(s.run_at);
  ed.completeStatus = s.on_complete_status === 'done' ? 'done' : 'verify';
  byId(app, 'task-sched-complete').value = ed.completeStatus;
  byId(app, 'task-sched-time').value =
    `${two(Number.isFinite(s.at_hour) ? s.at_hour : 9)}:${two(Number.isFinite(s.at_minute) ? s.at_minute : 0)}`;
  byId(app, 'task-sched-dom').value = String(Number.isFinite(s.day_of_month) ? s.day_of_month : 1);
  const days = new Set((Array.isArray(s.days_of_week) ? s.days_of_week : []).map(Number));
  for (const box of app.doc.querySelectorAll('.task-sched-day')) box.checked = days.has(Number(box.value));
  updateScheduleView(app);
  if (RECURRING.has(s.kind)) loadRuns(app);
}

export async function loadSchedule(app) {
  const id = board(app).openTaskId;
  if (!id) return;
  let s = null;
  try {
    const reply = await tasksRequest(app, 'GET', `${base(id)}/schedule`);
    s = reply?.schedule && typeof reply.schedule === 'object' ? reply.schedule : null;
  } catch {
    s = null;
  }
  if (board(app).openTaskId === id) applySchedule(app, s);
}

const intOr = (v, d) => {
  const n = parseInt(String(v ?? ''), 10);
  return Number.isFinite(n) ? n : d;
};

// The schedule record from the form: {record}, {error}, or null when the form is not offered.
export function readScheduleForm(app) {
  const ed = board(app).editor;
  if (!ed || !gateOpen(ed.assignee) || !byId(app, 'task-schedule-form')) return null;
  const kind = ed.scheduleKind;
  if (kind === 'none') return { record: { kind: 'none' } };
  // A paused schedule stays paused through any save; only Resume resumes it.
  const record = {
    kind,
    enabled: ed.schedule?.enabled !== false,
    timezone: byId(app, 'task-sched-tz')?.value || 'America/Chicago',
  };
  if (kind === 'hourly') record.atMinute = intOr(byId(app, 'task-sched-minute')?.value, 0);
  else if (kind === 'once') {
    const at = byId(app, 'task-sched-runat')?.value;
    const d = at ? new Date(at) : null;
    if (!d || Number.isNaN(d.getTime())) return { error: 'Pick a date and time for the one-off schedule.' };
    record.runAt = d.toISOString();
    record.onCompleteStatus = byId(app, 'task-sched-complete')?.value === 'done' ? 'done' : 'verify';
  } else {
    const [h, m] = String(byId(app, 'task-sched-time')?.value || '09:00').split(':');
    record.atHour = intOr(h, 0);
    record.atMinute = intOr(m, 0);
    if (kind === 'weekly') {
      const days = Array.from(app.doc.querySelectorAll('.task-sched-day:checked'), (b) => Number(b.value));
      if (!days.length) return { error: 'Pick at least one weekday for a weekly schedule.' };
      record.daysOfWeek = days;
    }
    if (kind === 'monthly') record.dayOfMonth = intOr(byId(app, 'task-sched-dom')?.value, 1);
  }
  return { record };
}

// After the task itself was saved: remove or write the schedule.
export async function saveSchedule(app, taskId, record) {
  if (record.kind === 'none') {
    await tasksRequest(app, 'DELETE', `${base(taskId)}/schedule`).catch(() => {});
    return;
  }
  await tasksRequest(app, 'PUT', `${base(taskId)}/schedule`, record);
}

function editorError(app, text) {
  const line = byId(app, 'task-editor-error');
  if (!line) return;
  line.textContent = text;
  line.classList.remove('hidden');
}

export async function pauseResume(app) {
  const b = board(app);
  const s = b.editor?.schedule;
  const id = b.openTaskId;
  if (!s || !id) return;
  try {
    await tasksRequest(app, 'POST', `${base(id)}/schedule/${s.enabled === false ? 'resume' : 'pause'}`);
    openQuietWindow(app);
    await loadSchedule(app);
  } catch (err) {
    editorError(app, errorText(err));
  }
}

export async function loadRuns(app) {
  const id = board(app).openTaskId;
  const list = byId(app, 'task-runs-list');
  if (!id || !list) return;
  try {
    const reply = await tasksRequest(app, 'GET', `${base(id)}/runs`);
    const runs = Array.isArray(reply?.runs) ? reply.runs : [];
    list.innerHTML = runs.length
      ? runs
          .map((r) => {
            const who = r.executor === 'builtin' ? 'Norvane' : r.executor === 'agent' ? 'Agent' : '';
            const when = r.created_at ? new Date(r.created_at).toLocaleString() : '';
            const summary = String(r.result_summary ?? '');
            const below = r.error
              ? `<div class="run-error">${escapeHtml(r.error)}</div>`
              : summary
                ? `<div class="run-summary"
                >${escapeHtml(summary.length > 300 ? `${summary.slice(0, 300)}…` : summary)}</div>`
                : '';
            return `<div class="run-row"
                ><span class="run-pill run-${escapeHtml(r.status)}"
              >${escapeHtml(RUN_STATUS[r.status] ?? r.status ?? '')}</span
                ><span class="muted">${escapeHtml(when)}${who ? ` · ${who}` : ''}</span>${below}</div>`;
          })
          .join('')
      : 'No runs yet.';
  } catch (err) {
    list.textContent = `Could not load runs: ${errorText(err)}`;
  }
}

export async function runNow(app, e) {
  e?.preventDefault?.();
  e?.stopPropagation?.();
  const id = board(app).openTaskId;
  const btn = byId(app, 'task-run-now');
  if (!id || !btn) return;
  btn.disabled = true;
  btn.innerHTML = '<span class="spinner" aria-hidden="true"></span> Running…';
  try {
    await tasksRequest(app, 'POST', `${base(id)}/runs/run-now`, {});
    openQuietWindow(app);
    await loadRuns(app);
    await loadSchedule(app);
  } catch (err) {
    editorError(app, errorText(err));
  } finally {
    const now = byId(app, 'task-run-now');
    if (now) {
      now.disabled = false;
      now.textContent = 'Run now';
    }
  }
}

export async function testRun(app) {
  const title = String(byId(app, 'task-title')?.value ?? '').trim();
  if (!title) {
    editorError(app, 'Add a title before running a test.');
    return;
  }
  const section = byId(app, 'task-schedule');
  if (section) section.open = true;
  const btn = byId(app, 'task-sched-test-btn');
  const out = byId(app, 'task-sched-test-result');
  if (btn) {
    btn.disabled = true;
    btn.innerHTML = '<span class="spinner" aria-hidden="true"></span> Testing…';
  }
  if (out) out.textContent = 'Running a test… this can take up to ~30s.';
  try {
    const description = board(app).editor?.desc?.text() ?? '';
    const reply = await tasksRequest(app, 'POST', '/app/tasks/test-run', { title, description });
    const text = reply?.reply;
    const place = byId(app, 'task-sched-test-result');
    if (place)
      place.innerHTML = `<h5>Test result</h5
        ><div class="markdown">${text ? renderMarkdown(app, text, { chips: true }) : '(no output)'}</div>`;
  } catch (err) {
    const place = byId(app, 'task-sched-test-result');
    if (place) place.innerHTML = `<h5>Test failed</h5><div class="run-error">${escapeHtml(errorText(err))}</div>`;
  } finally {
    const now = byId(app, 'task-sched-test-btn');
    if (now) {
      now.disabled = false;
      now.textContent = 'Test run';
    }
  }
}

export const scheduleActions = {
  tasksSchedulePauseResume: (app) => pauseResume(app),
  tasksRunNow: (app, _el, e) => runNow(app, e),
  tasksScheduleTestRun: (app) => testRun(app),
  tasksScheduleTestInfo: (app) =>
    app.win.alert(
      'Test run executes this task right now with Norvane and shows the result, so you can refine the title/description before it runs on schedule. It doesn’t post to the task or change the schedule.',
    ),
};
