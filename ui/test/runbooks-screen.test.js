import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { rbState, sortRunbooks, triggerCount, validRunbookSort } from '../src/runbooks/state.js';
import { localPage, pageSizeOf, runsSignature, sourceLabel } from '../src/runbooks/runs.js';
import { minuteOptions, zoneList, hourLabel } from '../src/runbooks/triggers.js';
import { switchPanel } from '../src/spine/frame.js';
import { defaultShare } from '../src/chat/state.js';
import { makePage, flush, advance as tick, signIn, NOW, pageTest } from '../test-support/page.js';
import { fail, deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;
async function advance(ms) {
  tick(mock.timers, ms);
  await flush();
}
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const reply = (status, json) => ({ status, json });
const rbCalls = () => page.bridge.callsOf('runbooks_request').map((c) => c.args.args);
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}

const ago = (days) => new Date(NOW - days * 86400_000).toISOString();
const RB = [
  {
    id: 'r1',
    name: 'beta',
    step_count: 2,
    run_count: 5,
    last_run_at: ago(1),
    project: { id: 'p', name: 'Zed' },
    triggers: { schedule: 'Daily 9:00', schedule_configured: true, schedule_enabled: true, webhook: true },
  },
  {
    id: 'r2',
    name: 'Alpha',
    step_count: 4,
    run_count: 0,
    triggers: { inbox_addresses: ['a@x', 'b@x'], postback: true },
  },
  {
    id: 'r3',
    name: 'gamma',
    step_count: 4,
    run_count: 1,
    last_run_at: ago(10),
    project: { id: 'q', name: 'apple' },
    triggers: { inbox: 1 },
  },
  { id: 'r4', name: 'delta', step_count: 0, run_count: 0, triggers: {} },
];
const STEPS = [
  { id: 's1', task_id: 't1', title: 'First', status: 'todo', builtin_model: '', must_complete: false },
  { id: 's2', task_id: 't2', title: '', status: 'done', builtin_model: 'gpt-x', must_complete: true },
];
const detail = (over = {}) => ({
  runbook: { ...RB[0] },
  steps: STEPS.map((s) => ({ ...s })),
  runs: [],
  stats: { total: 0 },
  ...over,
});

// A runbooks service: the list, one detail, and 200 {} for everything else unless a handler answers.
function service({ list = RB, extra = {}, det = detail(), handle = () => undefined } = {}) {
  page.bridge.on('runbooks_request', ({ args }) => {
    const own = handle(args);
    if (own !== undefined) return own;
    if (args.method === 'GET' && args.path === '/app/runbooks') return reply(200, { runbooks: list, ...extra });
    if (args.method === 'GET' && /^\/app\/runbooks\/[^/]+$/.test(args.path)) return reply(200, det);
    return reply(200, {});
  });
  page.bridge.on('projects_request', reply(200, { projects: [{ id: 'p', name: 'Zed' }] }));
  page.bridge.on(
    'tasks_request',
    reply(200, {
      tasks: [
        { id: 't1', title: 'First' },
        { id: 't3', title: 'Third', status: 'todo' },
        { id: 't4', title: 'Fourth' },
      ],
    }),
  );
}

async function runbooksPage(opts = {}, storage = {}) {
  page = makePage({ storage });
  signIn(page.app);
  service(opts);
  switchPanel(page.app, 'runbooks');
  await flush();
  return page;
}
async function detailPage(opts = {}) {
  await runbooksPage(opts);
  await click($('.rb-tile[data-rb-id="r1"]'));
}

test('runbooks: derived values', () => {
  const names = (v) =>
    sortRunbooks(RB, v)
      .map((r) => r.id)
      .join(',');
  const sorts = [
    ['name_asc', 'r2,r1,r4,r3'],
    ['name_desc', 'r3,r4,r1,r2'],
    ['tasks_desc', 'r3,r2,r1,r4'],
    ['tasks_asc', 'r4,r1,r2,r3'],
    ['project_asc', 'r2,r4,r3,r1'],
    ['triggers_desc', 'r2,r1,r3,r4'],
    ['runs_desc', 'r1,r3,r4,r2'],
    ['lastrun_desc', 'r1,r3,r4,r2'],
    ['lastrun_asc', 'r2,r4,r3,r1'],
    ['nonsense', 'r2,r1,r4,r3'],
  ];
  for (const [v, want] of sorts) assert.equal(names(v), want, v);
  assert.deepEqual(RB.map(triggerCount), [2, 3, 1, 0]);
  assert.deepEqual(['runs_asc', 'runs_up', '', null].map(validRunbookSort), [
    'runs_asc',
    'lastrun_desc',
    'lastrun_desc',
    'lastrun_desc',
  ]);
  assert.deepEqual([30, 10, 25, '50', 100, 'x'].map(pageSizeOf), [10, 10, 25, 50, 100, 10]);
  assert.deepEqual(minuteOptions(7).slice(0, 4), [0, 5, 7, 10]);
  assert.equal(minuteOptions(15).length, 12);
  assert.deepEqual(zoneList('Mars/Base', 'Europe/Rome').slice(0, 3), ['Europe/Rome', 'Mars/Base', 'America/New_York']);
  assert.deepEqual(zoneList('UTC', 'America/Chicago')[0], 'America/New_York');
  assert.equal(
    runsSignature({
      runs: [
        { id: 1, status: 'running' },
        { id: 2, status: 'failed' },
      ],
      stats: { total: 9 },
    }),
    '1:running|2:failed#9',
  );
  assert.equal(runsSignature({}), '#0');
  assert.deepEqual(['schedule', 'email', 'api', 'webhook', 'manual', 'x'].map(sourceLabel), [
    'Schedule',
    'Inbox',
    'API',
    'Webhook',
    'Manual',
    'Manual',
  ]);
  assert.deepEqual([0, 9, 12, 23].map(hourLabel), ['12 AM', '9 AM', '12 PM', '11 PM']);
  const runs = Array.from({ length: 10 }, (_, i) => ({ id: i }));
  const pages = [
    [runs, 10, 1, 10, 10],
    [runs, 23, 1, 10, 10],
    [runs, 23, 2, 10, null],
    [runs.slice(0, 3), 3, 1, 10, 3],
  ];
  for (const [r, total, p, size, want] of pages)
    assert.equal(localPage(r, total, p, size)?.length ?? null, want, `${total}/${p}`);
});

test('runbooks: the list', async (t) => {
  await it(t, 'tiles keep the service order and show counts, chips and badges', async () => {
    await runbooksPage();
    assert.equal(text($('.rb-count')), '4 runbooks');
    assert.deepEqual(
      $$('.rb-tile').map((e) => e.getAttribute('data-rb-id')),
      ['r1', 'r2', 'r3', 'r4'],
    );
    const tile = (id) => $(`.rb-tile[data-rb-id="${id}"]`);
    assert.equal(text(tile('r1').querySelector('.rb-tile-meta')), '2 tasks5 runsZed');
    assert.deepEqual(Array.from(tile('r1').querySelectorAll('.rb-badge'), text), ['Daily 9:00', 'Webhook']);
    assert.deepEqual(Array.from(tile('r2').querySelectorAll('.rb-badge'), text), ['2 inboxes', 'Postback']);
    assert.deepEqual(Array.from(tile('r3').querySelectorAll('.rb-badge'), text), ['1 inbox']);
    assert.equal($('[data-action="rbBrowseTemplates"]'), null);
  });

  await it(t, 'the screen has its title above the list and the detail', async () => {
    await runbooksPage();
    assert.equal(text($('.runbooks-screen .screen-head h2')), 'Runbooks');
    await click($('.rb-tile[data-rb-id="r1"]'));
    assert.ok($('.rb-detail'));
    assert.equal(text($('.runbooks-screen .screen-head h2')), 'Runbooks');
  });

  await it(t, 'no runbooks, and a failed load', async () => {
    await runbooksPage({ list: [] });
    assert.equal(text($('.rb-empty')), 'No runbooks yet.Create one to run a sequence of tasks together.');
    page.close();
    await runbooksPage({ handle: (a) => (a.path === '/app/runbooks' ? reply(500, { error: 'down' }) : undefined) });
    assert.equal(text($('.rb-error')), 'down');
  });

  await it(t, 'the table sorts by header clicks and stores view and sort', async () => {
    await runbooksPage({}, { qm_runbooks_view: 'list', qm_runbooks_sort: 'bogus' });
    const order = () =>
      $$('.rb-row')
        .map((r) => r.getAttribute('data-rb-id'))
        .join(',');
    assert.equal(order(), 'r1,r3,r4,r2');
    await click($('th[data-col="tasks"]'));
    assert.equal(page.win.localStorage.getItem('qm_runbooks_sort'), 'tasks_desc');
    await click($('th[data-col="tasks"]'));
    assert.equal(page.win.localStorage.getItem('qm_runbooks_sort'), 'tasks_asc');
    assert.equal(order(), 'r4,r1,r2,r3');
    $('th[data-col="name"]').dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(order(), 'r2,r1,r4,r3');
    assert.equal(text($$('.rb-row')[0].querySelectorAll('td')[4]), '—');
    await click($('[data-view="tile"]'));
    assert.equal(page.win.localStorage.getItem('qm_runbooks_view'), 'tile');
    assert.ok($('.rb-tiles'));
  });

  await it(t, 'the schedule switch: optimistic, confirmed, undone on failure', async () => {
    const cases = [
      [reply(200, {}), 'Daily 9:00 · Paused', 'Schedule paused'],
      [reply(500, { error: 'nope' }), 'Daily 9:00', 'Couldn’t update schedule: nope'],
    ];
    for (const [answer, badge, toast] of cases) {
      await runbooksPage({
        list: structuredClone(RB),
        handle: (a) => (a.path.endsWith('/triggers') ? answer : undefined),
      });
      await click($('.rb-tile[data-rb-id="r1"] .rb-switch'));
      assert.equal(text($('.rb-tile[data-rb-id="r1"] .rb-badge')), badge);
      assert.deepEqual(toasts(), [toast]);
      assert.deepEqual(rbCalls().at(-1).body, { scheduleEnabled: false });
      assert.equal(
        rbCalls().filter((c) => /\/app\/runbooks\/r1$/.test(c.path)).length,
        0,
        'the switch does not open the runbook',
      );
      page.close();
    }
    page = null;
  });
});

test('runbooks: the detail and its steps', async (t) => {
  await it(t, 'head, steps and an empty history', async () => {
    await detailPage({ det: detail({ stats: { total: 3, success_rate: 66.7 } }) });
    assert.match(text($('.rb-head')), /2 tasks.*Zed.*67% success \(3 runs\)/);
    assert.deepEqual($$('.rb-step .rb-step-title').map(text), ['First', 't2']);
    assert.deepEqual($$('.rb-step .rb-model-label').map(text), ['Default', 'gpt-x']);
    assert.ok($$('.rb-must input')[1].checked);
  });

  await it(t, 'a runbook opened from another screen shows its detail without the list', async () => {
    page = makePage();
    signIn(page.app);
    service();
    page.app.screens.runbooks.open('r1');
    await flush();
    assert.equal($('.rb-tiles'), null);
    assert.ok($('.rb-detail'));
  });

  await it(t, 'a step dropped where it was sends nothing; a step moved sends the new order', async () => {
    await runbooksPage();
    // SortableJS works on the global window and document: the page's own.
    Object.assign(globalThis, { window: page.win, document: page.doc });
    await click($('.rb-tile[data-rb-id="r1"]'));
    const sortable = rbState(page.app).sortable;
    assert.ok(sortable, 'the steps can be dragged');
    await sortable.options.onEnd();
    await flush();
    assert.deepEqual(
      rbCalls().filter((c) => c.method !== 'GET'),
      [],
      'a drag that moved nothing writes nothing',
    );
    const host = $('#rb-steps');
    host.insertBefore($('.rb-step[data-step-id="s2"]'), host.firstChild);
    await rbState(page.app).sortable.options.onEnd();
    await flush();
    assert.deepEqual(
      rbCalls().filter((c) => c.method !== 'GET'),
      [{ method: 'POST', path: '/app/runbooks/r1/reorder', body: { order: ['s2', 's1'] } }],
    );
  });

  await it(t, 'removing a step: success redraws, failure restores the row', async () => {
    await detailPage({
      handle: (a) =>
        a.method === 'DELETE' && a.path.endsWith('/tasks/t1')
          ? reply(500, { error: 'locked' })
          : a.method === 'DELETE'
            ? reply(200, { steps: [STEPS[0]] })
            : undefined,
    });
    await click($$('.rb-remove')[0]);
    assert.deepEqual(toasts(), ['locked']);
    assert.equal(text($$('.rb-remove')[0]), '×');
    assert.ok(!$$('.rb-step')[0].classList.contains('removing'));
    await click($$('.rb-remove')[1]);
    assert.equal($$('.rb-step').length, 1);
    assert.equal(rbCalls().at(-1).path, '/app/runbooks/r1/tasks/t2');
  });

  await it(t, 'must complete sends the flag and is restored on failure', async () => {
    await detailPage({
      handle: (a) => (a.method === 'PUT' && a.path.includes('/tasks/') ? reply(500, {}) : undefined),
    });
    const box = $$('.rb-must input')[0];
    box.checked = true;
    box.dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    assert.deepEqual(rbCalls().at(-1), {
      method: 'PUT',
      path: '/app/runbooks/r1/tasks/s1',
      body: { mustComplete: true },
    });
    assert.equal(box.checked, false);
    assert.deepEqual(toasts(), ['HTTP 500']);
  });

  await it(t, 'add task lists the tasks not yet in the runbook, filters, and adds', async () => {
    await detailPage({
      handle: (a) =>
        a.method === 'POST' && a.path.endsWith('/tasks')
          ? reply(200, { steps: [...STEPS, { id: 's3', task_id: 't3', title: 'Third' }] })
          : undefined,
    });
    await click($('[data-action="rbAddTask"]'));
    const rows = () => $$('.rb-task-row').map((r) => r.getAttribute('data-task-id'));
    assert.deepEqual(rows(), ['t3', 't4']);
    const search = $('#rb-task-search');
    search.value = ' FOUR ';
    search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.deepEqual(rows(), ['t4']);
    search.value = 'zzz';
    search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.equal(text($('#rb-task-list')), 'No matching tasks.');
    search.value = '';
    search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    await click($('.rb-task-row[data-task-id="t3"]'));
    assert.deepEqual(rbCalls().at(-1).body, { taskId: 't3' });
    assert.equal($$('.rb-step').length, 3);
    assert.deepEqual(rows(), ['t4']);
  });

  // "New task" in Add task goes to the real task editor, which hands its new task back.
  async function newTaskFromAddTask() {
    await detailPage({
      handle: (a) =>
        a.method === 'POST' && a.path.endsWith('/tasks')
          ? reply(200, { steps: [...STEPS, { id: 's3', task_id: 'NE22-TASK', title: 'Write notes' }] })
          : undefined,
    });
    page.bridge.on('tasks_request', ({ args }) => {
      if (args.method === 'POST' && args.path === '/app/tasks')
        return reply(200, { task: { id: 'NE22-TASK', ...args.body } });
      if (args.path.startsWith('/app/tasks/meta')) return reply(200, { agents: [], members: [], tags: [] });
      return reply(200, { tasks: [{ id: 't3', title: 'Third', status: 'todo' }] });
    });
    await click($('[data-action="rbAddTask"]'));
    await click($('[data-action="rbNewTask"]'));
    assert.ok($('#task-editor'), 'the task editor opens');
    assert.ok(!$('#rb-dialog').open, 'over the runbook, its dialog closed');
    const rows = () => $$('.rb-task-row').map((r) => text(r));
    return { rows };
  }

  await it(t, 'New task opens the task editor for the runbook; the created task comes back as a step', async () => {
    const { rows } = await newTaskFromAddTask();
    assert.ok($('#task-editor [title="Back to Add task"]'));
    assert.equal(text($('.task-editor-foot [data-action="tasksRequestCloseEditor"]')), 'Back');
    $('#task-title').value = 'Write notes';
    await click($('#task-save-btn'));
    await advance(100);
    assert.equal($('#task-editor'), null);
    assert.ok(toasts().includes('Task created'));
    assert.ok($('#rb-dialog').open, 'Add task opens again');
    assert.deepEqual(
      rbCalls()
        .filter((c) => c.method === 'POST')
        .at(-1),
      { method: 'POST', path: '/app/runbooks/r1/tasks', body: { taskId: 'NE22-TASK' } },
    );
    assert.equal($$('.rb-step').length, 3);
    assert.deepEqual(rows(), ['Thirdtodo']);
  });

  await it(t, 'Back without creating returns to Add task with nothing added', async () => {
    const { rows } = await newTaskFromAddTask();
    await click($('.task-editor-foot [data-action="tasksRequestCloseEditor"]'));
    await advance(100);
    assert.equal($('#task-editor'), null);
    assert.ok($('#rb-dialog').open);
    assert.deepEqual(rows(), ['Thirdtodo']);
    assert.ok(!rbCalls().some((c) => c.method === 'POST' && c.path === '/app/runbooks/r1/tasks'));
  });

  await it(t, 'a task just created is listed first as "Just created" when it could not be added', async () => {
    const { rows } = await newTaskFromAddTask();
    page.bridge.on('runbooks_request', ({ args }) =>
      args.method === 'POST' ? reply(500, { error: 'busy' }) : reply(200, detail()),
    );
    $('#task-title').value = 'Write notes';
    await click($('#task-save-btn'));
    await advance(100);
    assert.deepEqual(rows(), ['Write notesJust createdtodo', 'Thirdtodo']);
  });

  await it(t, 'the form: name required, create posts the fields and opens the new runbook', async () => {
    await runbooksPage({
      handle: (a) =>
        a.method === 'POST' && a.path === '/app/runbooks' ? reply(200, { runbook: { id: 'r9' } }) : undefined,
    });
    await click($('[data-action="rbNew"]'));
    assert.equal(text($('.rb-dialog h3')), 'New runbook');
    await click($('#rb-f-save'));
    assert.equal(page.doc.activeElement, $('#rb-f-name'));
    $('#rb-f-name').value = '  Morning  ';
    $('#rb-f-desc').value = 'd';
    $('#rb-f-project').value = 'p';
    await click($('.rb-swatch[data-color="#10b981"]'));
    await click($('#rb-f-save'));
    const post = rbCalls().find((c) => c.method === 'POST');
    assert.deepEqual(post.body, {
      name: 'Morning',
      description: 'd',
      successCondition: '',
      color: '#10b981',
      projectId: 'p',
    });
    assert.equal(rbCalls().at(-1).path, '/app/runbooks/r9');
    assert.ok(!$('#rb-dialog').open);
  });

  await it(t, 'a new runbook for an inbox attaches it and says so', async () => {
    page = makePage();
    signIn(page.app);
    service({
      handle: (a) =>
        a.method === 'POST' && a.path === '/app/runbooks' ? reply(200, { runbook: { id: 'r9' } }) : undefined,
    });
    page.bridge.on('mailboxes_request', reply(200, {}));
    page.app.screens.runbooks.newForInbox('mb1', 'in@x.test');
    await flush();
    assert.equal(text($('.rb-banner')), 'This runbook will run automatically when email arrives at in@x.test.');
    $('#rb-f-name').value = 'Triage';
    await click($('#rb-f-save'));
    assert.deepEqual(page.bridge.callsOf('mailboxes_request')[0].args.args, {
      method: 'PUT',
      path: '/app/mailboxes/mb1',
      body: { runbookId: 'r9' },
    });
    assert.deepEqual(toasts(), ['Runbook created and attached to in@x.test.']);
  });

  await it(t, 'delete asks, deletes and returns to the list', async () => {
    await detailPage();
    await click($('#rb-delete-btn'));
    assert.equal(text(page.doc.getElementById('modal-confirm-title')), 'Delete runbook?');
    await click(page.doc.getElementById('modal-confirm-btn'));
    assert.ok(rbCalls().some((c) => c.method === 'DELETE' && c.path === '/app/runbooks/r1'));
    assert.ok($('.rb-tiles'));
  });
});

test('runbooks: a late reply draws nothing over what the user moved on to', async (t) => {
  const R2 = detail({ runbook: { ...RB[1] }, steps: [{ id: 'z1', task_id: 't9', title: 'Only step' }] });
  // Each case: the request held back, what the user does meanwhile, and what must still show.
  const cases = [
    [
      'a runbook opened while another one loads',
      (a) => a.method === 'GET' && a.path === '/app/runbooks/r1',
      async () => click($('.rb-tile[data-rb-id="r1"]')),
      async () => page.app.screens.runbooks.open('r2'),
      () => assert.equal(text($('.rb-head h2')), 'Alpha'),
    ],
    [
      'the list answering after a runbook opened',
      (a) => a.method === 'GET' && a.path === '/app/runbooks' && rbCalls().length > 1,
      async () => {
        await click($('.rb-tile[data-rb-id="r1"]'));
        await click($('[data-action="rbBackToList"]'));
      },
      async () => page.app.screens.runbooks.open('r2'),
      () => {
        assert.ok($('.rb-detail'));
        assert.equal($('.rb-tiles'), null);
      },
    ],
    [
      'a step added to a runbook left meanwhile',
      (a) => a.method === 'POST' && a.path === '/app/runbooks/r1/tasks',
      async () => {
        await click($('.rb-tile[data-rb-id="r1"]'));
        await click($('[data-action="rbAddTask"]'));
        await click($('.rb-task-row[data-task-id="t3"]'));
      },
      async () => page.app.screens.runbooks.open('r2'),
      () => assert.deepEqual($$('.rb-step .rb-step-title').map(text), ['Only step']),
    ],
    [
      'the templates answering after their dialog gave way to Triggers',
      (a) => a.path === '/app/runbook-templates',
      async () => click($('[data-action="rbBrowseTemplates"]')),
      async () => {
        page.doc.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape' }));
        await click($('.rb-tile[data-rb-id="r1"]'));
        await click($('[data-action="rbTriggers"]'));
      },
      () => {
        assert.ok($('#rb-dialog .rb-triggers'));
        assert.equal($('#rb-dialog .rb-templates'), null);
      },
    ],
  ];
  for (const [name, held, start, meanwhile, check] of cases) {
    await it(t, name, async () => {
      const late = deferred();
      let holding = false;
      const hold = (a) => {
        if (holding || !held(a)) return undefined;
        holding = true;
        return late.promise.then(() =>
          reply(200, a.path.endsWith('/tasks') ? { steps: STEPS } : { categories: [], runbooks: RB }),
        );
      };
      await runbooksPage({
        extra: { runbookTemplates: true },
        handle: (a) => {
          const h = hold(a);
          if (h) return h;
          if (a.method === 'GET' && a.path === '/app/runbooks/r2') return reply(200, R2);
          if (a.method === 'GET' && a.path.endsWith('/triggers')) return reply(200, { triggers: {} });
          return undefined;
        },
      });
      page.bridge.on('runbook_templates_request', (args) => hold(args.args));
      page.bridge.on('mailboxes_request', reply(200, []));
      page.bridge.on('list_composio_toolkits', [{ slug: 'slack' }]);
      await start();
      await meanwhile();
      await flush();
      late.resolve();
      await flush();
      check();
    });
  }
});

test('runbooks: runs', async (t) => {
  await it(t, 'play with no steps refuses; 409 follows the running run', async () => {
    await detailPage({ det: detail({ steps: [] }) });
    await click($('[data-action="rbPlay"]'));
    assert.deepEqual(toasts(), ['Add at least one task before playing.']);
    page.close();
    await detailPage({
      handle: (a) =>
        a.path.endsWith('/play')
          ? reply(409, { error: 'busy', runId: 'run7' })
          : a.path.includes('/runs/run7')
            ? reply(200, { run: { status: 'running', current_step_index: 1, total_steps: 2 }, steps: [] })
            : undefined,
    });
    await click($('[data-action="rbPlay"]'));
    assert.deepEqual(toasts(), ['Already running — showing progress.']);
    assert.equal(text($('.rb-run-line')), 'Running… step 2 of 2');
    assert.ok($('#rb-edit-btn').disabled && $('#rb-delete-btn').disabled);
    assert.ok($('.rb-head [data-action="rbStop"]'));
  });

  await it(t, 'a followed run that ends shows its state, a toast, and enables the head again', async () => {
    let polls = 0;
    const final = {
      run: { status: 'failed', error: 'Step 2 broke', total_steps: 2 },
      steps: [{ id: 'x1', task_title: 'First', status: 'succeeded', result_summary: '**done**' }],
    };
    await detailPage({
      handle: (a) => {
        if (a.path.endsWith('/play')) return reply(200, { runId: 'run1' });
        if (a.path.includes('/runs/run1'))
          return ++polls < 2
            ? reply(200, { run: { status: 'running', current_step_index: 0, total_steps: 2 }, steps: [] })
            : reply(200, final);
        return undefined;
      },
    });
    await click($('[data-action="rbPlay"]'));
    assert.equal(text($('.rb-run-line')), 'Running… step 1 of 2');
    await advance(2000);
    assert.equal(text($('.rb-run-line')), 'Run failed');
    assert.equal(text($('.rb-run-panel > .rb-error')), 'Step 2 broke');
    assert.deepEqual(toasts(), ['Runbook run failed.']);
    assert.ok(!$('#rb-edit-btn').disabled);
    await click($('.rb-output-btn'));
    assert.equal(text($('.rb-output-btn')), 'Hide output');
  });

  await it(t, 'history pages: 23 runs at 10 a page, a stored size of 30 counts as 10', async () => {
    const runs = Array.from({ length: 10 }, (_, i) => ({
      id: `u${i}`,
      status: 'succeeded',
      trigger_source: 'webhook',
      created_at: ago(1),
      public_id: `C${i}`,
    }));
    const more = Array.from({ length: 3 }, (_, i) => ({ id: `v${i}`, status: 'failed', created_at: ago(2) }));
    page = makePage({ storage: { qm_runbook_runs_page_size: '30' } });
    signIn(page.app);
    service({
      det: detail({ runs, stats: { total: 23 } }),
      handle: (a) => (a.path.startsWith('/app/runbooks/r1/runs?') ? reply(200, { runs: more }) : undefined),
    });
    switchPanel(page.app, 'runbooks');
    await flush();
    await click($('.rb-tile[data-rb-id="r1"]'));
    assert.equal($$('.rb-run').length, 10);
    assert.equal(text($('.rb-range')), '1–10 of 23');
    assert.equal(text($('.rb-run-source')), 'Webhook');
    await click($('[data-action="rbRunsPage"][data-delta="1"]'));
    await advance(1);
    assert.ok(rbCalls().some((c) => c.path === '/app/runbooks/r1/runs?limit=10&offset=10'));
    await click($('[data-action="rbRunsPage"][data-delta="1"]'));
    await advance(1);
    assert.equal(text($('.rb-range')), '21–23 of 23');
    assert.equal(text($('.rb-page')), 'Page 3 of 3');
    assert.ok($('[data-action="rbRunsPage"][data-delta="1"]').disabled);
  });

  await it(t, 'next pressed again before a page answers: the page then shown is fetched and drawn', async () => {
    const held = Array.from({ length: 10 }, (_, i) => ({ id: `u${i}`, status: 'succeeded', created_at: ago(1) }));
    const page2 = deferred();
    const fetched = [];
    await detailPage({
      det: detail({ runs: held, stats: { total: 35 } }),
      handle: (a) => {
        const m = /\/runs\?limit=10&offset=(\d+)$/.exec(a.path);
        if (!m) return undefined;
        fetched.push(Number(m[1]));
        const rows = Array.from({ length: 10 }, (_, i) => ({
          id: `p${m[1]}-${i}`,
          status: 'failed',
          created_at: ago(2),
        }));
        return m[1] === '10' ? page2.promise.then(() => reply(200, { runs: rows })) : reply(200, { runs: rows });
      },
    });
    await click($('[data-action="rbRunsPage"][data-delta="1"]'));
    await advance(1);
    await click($('[data-action="rbRunsPage"][data-delta="1"]'));
    await advance(1);
    assert.equal(text($('.rb-page')), 'Page 3 of 4');
    assert.equal(text($('.rb-runs')), 'Loading…');
    page2.resolve();
    await flush();
    await advance(1);
    assert.deepEqual(fetched, [10, 20]);
    assert.equal(text($('.rb-page')), 'Page 3 of 4');
    assert.deepEqual(
      $$('.rb-run-row')
        .map((r) => r.getAttribute('data-run-id'))
        .slice(0, 2),
      ['p20-0', 'p20-1'],
    );
  });

  await it(t, 'ten runs have no pager; a run row expands with its steps or says it failed', async () => {
    const runs = Array.from({ length: 10 }, (_, i) => ({ id: `u${i}`, status: 'succeeded', created_at: ago(1) }));
    await detailPage({
      det: detail({ runs, stats: { total: 10 } }),
      handle: (a) =>
        a.path.endsWith('/runs/u0')
          ? reply(200, { steps: [] })
          : a.path.endsWith('/runs/u1')
            ? reply(500, {})
            : undefined,
    });
    assert.equal($('.rb-pager'), null);
    await click($('.rb-run-row[data-run-id="u0"]'));
    assert.equal(text($('.rb-run-body')), 'No step records.');
    await click($('.rb-run-row[data-run-id="u1"]'));
    assert.equal($$('.rb-run-body').length, 1);
    assert.equal(text($('.rb-run-body')), "Couldn't load this run.");
  });

  await it(t, 'the idle poll picks up a run started elsewhere; leaving the screen stops it', async () => {
    let startedElsewhere = false;
    await detailPage({
      handle: (a) => {
        if (a.path === '/app/runbooks/r1' && startedElsewhere)
          return reply(200, detail({ runs: [{ id: 'w1', status: 'running' }], stats: { total: 1 } }));
        if (a.path.endsWith('/runs/w1'))
          return reply(200, { run: { status: 'running', current_step_index: 0 }, steps: [] });
        return undefined;
      },
    });
    startedElsewhere = true;
    await advance(5000);
    assert.ok($('.rb-run-panel'));
    switchPanel(page.app, 'inbox');
    const n = rbCalls().length;
    await advance(10000);
    assert.equal(rbCalls().length, n);
  });
});

test('runbooks: triggers and templates', async (t) => {
  await it(t, 'the triggers dialog shows the saved schedule and saves the fields', async () => {
    const triggers = {
      schedule: { enabled: true, kind: 'hourly', at_minute: 7, timezone: 'UTC', days_of_week: [1] },
      webhook: { enabled: true, auth: 'none', url: 'https://h/x' },
      postback_url: 'https://p',
    };
    await detailPage({
      handle: (a) => (a.method === 'GET' && a.path.endsWith('/triggers') ? reply(200, { triggers }) : undefined),
    });
    page.bridge.on(
      'mailboxes_request',
      reply(200, [
        { id: 'm1', email_address: 'a@x', runbook: { id: 'r1' } },
        { id: 'm2', email_address: 'b@x', runbook: { id: 'r5', name: 'Other' } },
      ]),
    );
    await click($('[data-action="rbTriggers"]'));
    assert.ok($('#rb-t-hour').classList.contains('hidden'));
    assert.ok($('#rb-t-days-row').classList.contains('hidden'));
    assert.deepEqual(Array.from($('#rb-t-minute').options, (o) => o.textContent).slice(1, 4), [':05', ':07', ':10']);
    assert.ok($('#rb-t-secret-row').classList.contains('hidden'));
    assert.equal(text($('#rb-t-inboxes .rb-chip')), 'a@x×');
    assert.deepEqual(
      Array.from($('#rb-t-attach').options, (o) => o.textContent),
      ['+ Attach an inbox…', 'b@x (moves from Other)'],
    );
    $('#rb-t-kind').value = 'weekly';
    $('#rb-t-kind').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    assert.ok(!$('#rb-t-days-row').classList.contains('hidden'));
    await click($('.rb-day[data-day="3"]'));
    await click($('#rb-t-save'));
    const put = rbCalls().find((c) => c.method === 'PUT' && c.path.endsWith('/triggers'));
    assert.deepEqual(put.body, {
      scheduleEnabled: true,
      scheduleKind: 'weekly',
      atHour: 9,
      atMinute: 7,
      timezone: 'UTC',
      daysOfWeek: [1, 3],
      webhookEnabled: true,
      webhookAuth: 'none',
      postbackUrl: 'https://p',
    });
    assert.deepEqual(toasts(), ['Triggers saved.']);
  });

  await it(t, "an inbox attached in Triggers shows in the head's badge and in its pop-over", async () => {
    const attached = ['a@x'];
    const withInboxes = () => ({ ...RB[0], triggers: { inbox_addresses: [...attached] } });
    await runbooksPage({
      list: [withInboxes()],
      handle: (a) => {
        if (a.method === 'GET' && a.path.endsWith('/triggers')) return reply(200, { triggers: {} });
        if (a.method === 'GET' && a.path === '/app/runbooks/r1') return reply(200, detail({ runbook: withInboxes() }));
        return undefined;
      },
    });
    page.bridge.on('mailboxes_request', ({ args }) => {
      if (args.method === 'PUT') attached.push('b@x');
      return reply(200, [
        { id: 'm1', email_address: 'a@x', runbook: { id: 'r1' } },
        { id: 'm2', email_address: 'b@x', runbook: attached.length > 1 ? { id: 'r1' } : null },
      ]);
    });
    await click($('.rb-tile[data-rb-id="r1"]'));
    await click($('[data-action="rbTriggers"]'));
    $('#rb-t-attach').value = 'm2';
    $('#rb-t-attach').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    assert.deepEqual(toasts(), ['Inbox attached.']);
    await click($('[data-action="rbCloseDialog"]'));
    assert.equal(text($('.rb-head .rb-inbox-badge')), '2 inboxes');
    await click($('.rb-head .rb-inbox-badge'));
    assert.equal(text($('#rb-inbox-pop .rb-pop-title')), 'Connected inboxes (2)');
    assert.deepEqual($$('#rb-inbox-pop .rb-pop-row').map(text), ['a@x', 'b@x']);
  });

  await it(t, 'the inbox picker shows the newest state when an older reload answers last', async () => {
    await detailPage({
      handle: (a) => (a.method === 'GET' && a.path.endsWith('/triggers') ? reply(200, { triggers: {} }) : undefined),
    });
    const held = deferred();
    const attached = new Set();
    let reads = 0;
    const boxes = (on) =>
      reply(
        200,
        ['m1', 'm2'].map((id) => ({ id, email_address: `${id}@x`, runbook: on.has(id) ? { id: 'r1' } : null })),
      );
    page.bridge.on('mailboxes_request', ({ args }) => {
      if (args.method === 'PUT') {
        attached.add(args.path.split('/').pop());
        return reply(200, {});
      }
      reads += 1;
      const now = new Set(attached);
      return reads === 2 ? held.promise.then(() => boxes(now)) : boxes(now);
    });
    await click($('[data-action="rbTriggers"]'));
    const attach = (id) => {
      $('#rb-t-attach').value = id;
      $('#rb-t-attach').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    };
    attach('m1');
    await flush();
    attach('m2');
    await flush();
    held.resolve();
    await flush();
    assert.equal(reads, 3);
    assert.deepEqual($$('#rb-t-inboxes .rb-chip').map(text), ['m1@x×', 'm2@x×']);
  });

  await it(t, '"Create a new inbox" asks the e-mail inboxes screen for an inbox for this runbook', async () => {
    await detailPage({
      handle: (a) => (a.method === 'GET' && a.path.endsWith('/triggers') ? reply(200, { triggers: {} }) : undefined),
    });
    page.bridge.on('mailboxes_request', reply(200, []));
    await click($('[data-action="rbTriggers"]'));
    await click($('[data-action="rbCreateInbox"]'));
    assert.ok(!$('#rb-dialog').open);
    assert.equal(page.app.state.panel, 'mailboxes');
    assert.match(text($('.mb-banner')), /^Create an inbox to trigger beta/);
  });

  await it(t, 'the browser loads the app list only while it is empty, not while nothing is connected', async () => {
    const cases = [
      [[], 1],
      [[{ slug: 'slack', is_connected: false }], 0],
    ];
    for (const [known, loads] of cases) {
      await runbooksPage({ extra: { runbookTemplates: true } });
      page.app.state.connections.toolkits = known;
      page.bridge.on('runbook_templates_request', reply(200, { categories: [] }));
      page.bridge.on('list_composio_toolkits', []);
      await click($('[data-action="rbBrowseTemplates"]'));
      assert.equal(page.bridge.callsOf('list_composio_toolkits').length, loads, JSON.stringify(known));
      assert.equal(text($('.rb-templates .muted:last-child')), 'No templates available yet.');
      page.close();
    }
    page = null;
  });

  await it(
    t,
    'the chat made from a template is taken by the Chats screen as handed over, not fetched again',
    async () => {
      const categories = [
        {
          name: 'Sales',
          templates: [{ id: 'tp1', name: 'Weekly review', starter_prompt: 'Do the review', required_apps: [] }],
        },
      ];
      await runbooksPage({ extra: { runbookTemplates: true, runbookWizard: true } });
      page.bridge.on('runbook_templates_request', reply(200, { categories }));
      page.bridge.on('list_composio_toolkits', []);
      page.bridge.on('quick_chat_request', ({ args }) => {
        if (args.method === 'POST')
          return reply(200, { conversation: { id: 'c1', agent_context: { prefill: { templateId: 'tp1' } } } });
        if (args.path.startsWith('/app/quick-chat/conversations?')) return new Promise(() => {});
        return reply(200, { messages: [{ role: 'assistant', content: 'fetched' }], conversation: { is_public: true } });
      });
      page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      await click($('[data-action="rbBrowseTemplates"]'));
      await click($('.rb-tcard'));
      await click($('#rb-tpl-create'));
      await click(page.doc.getElementById('modal-confirm-btn'));
      const gets = page.bridge
        .callsOf('quick_chat_request')
        .map((c) => c.args.args)
        .filter((a) => a.method === 'GET' && !a.path.includes('?'));
      assert.deepEqual(gets, [], 'the conversation is not fetched');
      const qc = page.app.state.chat;
      assert.equal(qc.conversationId, 'c1');
      assert.deepEqual(
        qc.messages.map((m) => [m.role, m.content]),
        [
          ['user', 'Do the review'],
          ['assistant', ''],
        ],
      );
      assert.deepEqual(qc.share, defaultShare());
      assert.deepEqual(
        page.bridge.callsOf('quick_chat_stream').map((c) => [c.args.body.message, c.args.body.conversationId]),
        [['Do the review', 'c1']],
      );
      const row = qc.conversations.find((c) => c.id === 'c1');
      assert.deepEqual([row.agent_id, row.agent_context], ['runbook-creation', { prefill: { templateId: 'tp1' } }]);
      assert.ok($('#qc-history-list [data-conv-id="c1"] .bi-collection-play'), "listed with its agent's icon");
    },
  );

  await it(t, 'templates can be browsed without the wizard but not created', async () => {
    const categories = [
      {
        name: 'Sales',
        description: 'Pipeline',
        templates: [
          {
            id: 'tp1',
            name: 'Weekly review',
            summary: 'Sum',
            starter_prompt: 'Do the review',
            required_apps: [
              { slug: 'Slack', name: 'Slack' },
              { slug: 'gone', name: 'Gone', missing: true },
            ],
          },
        ],
      },
    ];
    for (const wizard of [false, true]) {
      await runbooksPage({ extra: { runbookTemplates: true, runbookWizard: wizard } });
      page.bridge.on('runbook_templates_request', reply(200, { categories }));
      page.bridge.on('list_composio_toolkits', [{ slug: 'slack', is_connected: true }]);
      page.bridge.on('quick_chat_request', reply(200, { conversation: { id: 'c1' } }));
      await click($('[data-action="rbBrowseTemplates"]'));
      assert.equal(text($('.rb-tcard strong')), 'Weekly review');
      assert.equal($('.rb-app.missing').getAttribute('title'), 'This app is not available right now');
      assert.ok($('.rb-app .bi-check2'), 'a connected app shows a check');
      await click($('.rb-tcard'));
      assert.equal(text($('.rb-dialog h3')), 'Use Template: Weekly review');
      assert.equal($('#rb-tpl-create').disabled, !wizard);
      if (wizard) {
        $('#rb-tpl-prompt').value = '  Review it  ';
        await click($('#rb-tpl-create'));
        await click(page.doc.getElementById('modal-confirm-btn'));
        assert.deepEqual(page.bridge.callsOf('quick_chat_request')[0].args.args.body, {
          agent_id: 'runbook-creation',
          agent_context: {
            prefill: {
              name: 'Weekly review',
              task_prompt: 'Review it',
              templateId: 'tp1',
              requiredApps: ['Slack', 'gone'],
            },
          },
          title: 'Use Template: Weekly review',
        });
        assert.equal(page.app.state.panel, 'quickChat');
      }
      page.close();
    }
    page = null;
  });
});
