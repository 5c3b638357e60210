import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { choosePicker } from '../src/kit/picker.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const ID = 'AB23-CD45';

async function schedulePage({ t = task(ID, { assignee_agent_id: 'ag' }), schedule = null, routes = {} } = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [t] },
    'GET /app/tasks/meta': {
      agents: [{ id: 'ag', display_name: 'Scout' }],
      members: [{ id: 'u1', first_name: 'Ada' }],
      tags: [],
      team_role: 'owner',
    },
    'GET /app/projects': { projects: [] },
    [`GET /app/tasks/${ID}`]: { task: t },
    [`GET /app/tasks/${ID}/attachments`]: { attachments: [] },
    [`GET /app/tasks/${ID}/comments`]: { comments: [] },
    [`GET /app/tasks/${ID}/schedule`]: { schedule },
    [`GET /app/tasks/${ID}/runs`]: { runs: [] },
    [`PUT /app/tasks/${ID}`]: {},
    [`PUT /app/tasks/${ID}/schedule`]: {},
    [`DELETE /app/tasks/${ID}/schedule`]: {},
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  await openEditor(page.app, ID);
  await flush();
  return { ...page, svc };
}

const byId = (id) => page.doc.getElementById(id);
const save = async () => {
  byId('task-save-btn').click();
  await flush();
};

test('task schedules', async (t) => {
  const forms = [
    [
      'weekly without a day cannot be saved',
      'weekly',
      () => {},
      'Pick at least one weekday for a weekly schedule.',
      null,
    ],
    ['one-off without a time is refused', 'once', () => {}, 'Pick a date and time for the one-off schedule.', null],
    [
      'hourly sends the zone too',
      'hourly',
      () => {
        byId('task-sched-minute').value = '15';
      },
      null,
      { kind: 'hourly', enabled: true, timezone: 'America/Chicago', atMinute: 15 },
    ],
    [
      'weekly with days',
      'weekly',
      () => {
        byId('task-sched-time').value = '07:30';
        for (const b of page.doc.querySelectorAll('.task-sched-day')) b.checked = b.value === '1' || b.value === '5';
      },
      null,
      { kind: 'weekly', enabled: true, timezone: 'America/Chicago', atHour: 7, atMinute: 30, daysOfWeek: [1, 5] },
    ],
    [
      'monthly with a day',
      'monthly',
      () => {
        byId('task-sched-dom').value = 'x';
      },
      null,
      { kind: 'monthly', enabled: true, timezone: 'America/Chicago', atHour: 9, atMinute: 0, dayOfMonth: 1 },
    ],
  ];
  for (const [name, kind, fill, error, record] of forms) {
    await it(t, name, async () => {
      const { app, svc } = await schedulePage();
      choosePicker(app, 'task-sched-kind', kind);
      fill();
      await save();
      if (error) {
        assert.equal(byId('task-editor-error').textContent, error);
        assert.equal(svc.sent('PUT', `/app/tasks/${ID}`).length, 0, 'nothing sent');
      } else {
        assert.deepEqual(svc.sent('PUT', `/app/tasks/${ID}/schedule`)[0].body, record);
      }
    });
  }

  await it(t, 'a zone outside the list comes first; the status row and runs show', async () => {
    await schedulePage({
      schedule: {
        kind: 'daily',
        enabled: false,
        timezone: 'Europe/Paris',
        at_hour: 8,
        at_minute: 5,
        summary: 'Every day at 08:05',
      },
    });
    assert.equal(byId('task-sched-tz').options[0].value, 'Europe/Paris');
    assert.equal(byId('task-sched-tz').value, 'Europe/Paris');
    assert.equal(byId('task-sched-time').value, '08:05');
    assert.equal(byId('task-sched-toggle').textContent, 'Resume');
    assert.ok(!byId('task-runs').classList.contains('hidden'));
    assert.equal(byId('task-runs-list').textContent, 'No runs yet.');
    assert.match(byId('task-additional-summary').textContent, /Scheduled/);
  });

  await it(t, 'saving a task keeps its schedule paused or running as it was', async () => {
    for (const enabled of [false, true]) {
      const { svc } = await schedulePage({
        schedule: {
          kind: 'daily',
          enabled,
          timezone: 'Europe/Paris',
          at_hour: 8,
          at_minute: 5,
          summary: 'Every day at 08:05',
        },
      });
      byId('task-title').value = 'Renamed';
      await save();
      assert.equal(svc.sent('PUT', `/app/tasks/${ID}/schedule`)[0].body.enabled, enabled);
      page.close();
    }
  });

  await it(t, 'a member as assignee shows the gate and keeps the existing schedule untouched at save', async () => {
    const { app, svc } = await schedulePage({
      schedule: { kind: 'hourly', enabled: true, at_minute: 0, summary: 'Hourly' },
    });
    choosePicker(app, 'task-assignee', 'user:u1');
    assert.ok(!byId('task-schedule-gate').classList.contains('hidden'));
    assert.ok(byId('task-schedule-form').classList.contains('hidden'));
    await save();
    assert.equal(svc.sent('PUT', `/app/tasks/${ID}`).length, 1);
    assert.equal(svc.requests.filter((r) => r.path === `/app/tasks/${ID}/schedule` && r.method !== 'GET').length, 0);
  });

  await it(t, 'kind none removes the schedule after the save', async () => {
    const { app, svc } = await schedulePage({
      schedule: { kind: 'hourly', enabled: true, at_minute: 0, summary: 'Hourly' },
    });
    choosePicker(app, 'task-sched-kind', 'none');
    await save();
    assert.equal(svc.sent('DELETE', `/app/tasks/${ID}/schedule`).length, 1);
  });

  await it(t, 'runs: pills, who ran them, errors, and summaries cut at 300', async () => {
    const long = 'y'.repeat(301);
    await schedulePage({
      schedule: { kind: 'daily', enabled: true, summary: 'Daily' },
      routes: {
        [`GET /app/tasks/${ID}/runs`]: {
          runs: [
            { status: 'succeeded', executor: 'builtin', result_summary: long },
            { status: 'failed', executor: 'agent', error: 'Boom' },
            { status: 'odd' },
          ],
        },
      },
    });
    await flush();
    const pills = Array.from(page.doc.querySelectorAll('.run-pill'), (p) => p.textContent);
    assert.deepEqual(pills, ['Succeeded', 'Failed', 'odd']);
    assert.equal(page.doc.querySelector('.run-summary').textContent, `${'y'.repeat(300)}…`);
    assert.equal(page.doc.querySelector('.run-error').textContent, 'Boom');
    assert.match(page.doc.querySelectorAll('.run-row')[0].textContent, / · Norvane/);
  });

  await it(t, "a test run needs a title, sends the description's text form and shows its result", async () => {
    const description = 'Check @[Page: Launch plan] twice\nthen report';
    const { app, svc } = await schedulePage({
      t: task(ID, { assignee_agent_id: 'ag', description }),
      routes: { 'POST /app/tasks/test-run': { reply: 'All **good**' } },
    });
    choosePicker(app, 'task-sched-kind', 'daily');
    byId('task-title').value = ' ';
    byId('task-sched-test-btn').click();
    await flush();
    assert.equal(byId('task-editor-error').textContent, 'Add a title before running a test.');
    byId('task-title').value = 'Check';
    byId('task-sched-test-btn').click();
    await flush();
    assert.deepEqual(svc.sent('POST', '/app/tasks/test-run')[0].body, { title: 'Check', description });
    assert.equal(byId('task-sched-test-result').querySelector('h5').textContent, 'Test result');
    assert.match(byId('task-sched-test-result').textContent, /good/);
    assert.equal(byId('task-sched-test-btn').textContent, 'Test run');
  });
});
