import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor, taskBody } from '../src/tasks/editor.js';
import { openActivity } from '../src/tasks/activity.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const META = {
  agents: [{ id: 'ag1', display_name: 'Scout' }],
  members: [{ id: 'u1', first_name: 'Ada', last_name: '', email: 'a@x' }],
  tags: ['seo'],
  team_role: 'owner',
};

async function editorPage({
  meta = META,
  tasks = [task('AB23-CD45'), task('ZX23-CD45', { title: 'Other' })],
  routes = {},
  projects = [],
} = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks },
    'GET /app/tasks/meta': meta,
    'GET /app/projects': { projects, recentProjectIds: [] },
    'POST /app/tasks': ({ body }) => ({ task: { ...task('NEW2-TASK'), ...body, id: 'NE22-TASK' } }),
    'GET /app/tasks/NE22-TASK': { task: task('NE22-TASK') },
    ...Object.fromEntries(tasks.map((x) => [`GET /app/tasks/${x.id}`, { task: x }])),
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const byId = (id) => page.doc.getElementById(id);
const key = (el, k) =>
  el.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const type = (el, text) => {
  el.value = text;
  el.dispatchEvent(new page.win.Event('input', { bubbles: true }));
};
const dialogs = () => Array.from(page.doc.querySelectorAll('.nv-dialog[open]'));
const dialogButton = (label) =>
  dialogs()
    .flatMap((d) => Array.from(d.querySelectorAll('.modal-foot button')))
    .find((b) => b.textContent === label);

test('task editor', async (t) => {
  await it(t, 'a title of blanks stops the save with its message and sends nothing', async () => {
    const { app, svc } = await editorPage();
    await openEditor(app, null);
    byId('task-title').value = '   ';
    const before = svc.requests.length;
    byId('task-save-btn').click();
    await flush();
    assert.equal(byId('task-editor-error').textContent, 'Title is required.');
    assert.equal(svc.requests.length, before);
  });

  await it(t, 'linked-task input: a typed code links; a code with 1 and 0 stays in the input', async () => {
    const { app } = await editorPage({ tasks: [] });
    await openEditor(app, null);
    const input = byId('task-linked-input');
    input.value = 'ab23cd45';
    key(input, 'Enter');
    assert.deepEqual(
      board(app).editor.linked.map((x) => x.id),
      ['AB23-CD45'],
    );
    assert.equal(input.value, '');
    input.value = 'AB10-CD34';
    key(input, 'Enter');
    assert.equal(input.value, 'AB10-CD34');
    assert.equal(board(app).editor.linked.length, 1);
  });

  await it(t, 'tag rules', async () => {
    const { app } = await editorPage();
    await openEditor(app, null);
    const input = byId('task-tag-input');
    const cases = [
      ['x'.repeat(51), 'Enter', []],
      ['SEO', ',', ['seo']],
      ['seo', 'Tab', ['seo']],
      ['  Ops ', 'Enter', ['seo', 'ops']],
    ];
    for (const [text, k, want] of cases) {
      input.value = text;
      key(input, k);
      assert.deepEqual(board(app).editor.tags, want, text);
      assert.equal(input.value, '', 'taken or cleared');
    }
    key(input, 'Backspace');
    assert.deepEqual(board(app).editor.tags, ['seo']);
    assert.equal(input.placeholder, '');
  });

  await it(t, 'tag suggestions: up to 8 unchosen tags that contain the text, the prefix in bold', async () => {
    const tags = ['alpha', 'alps', 'beta', 'xal', ...Array.from({ length: 10 }, (_, i) => `al${i}`)];
    const { app } = await editorPage({ meta: { ...META, tags } });
    await openEditor(app, null);
    const input = byId('task-tag-input');
    type(input, 'al');
    const items = Array.from(page.doc.querySelectorAll('#task-tag-suggest .tag-suggest-item'));
    assert.equal(items.length, 8);
    assert.equal(items[0].querySelector('strong').textContent, 'al');
    assert.ok(!items.some((i) => i.textContent === 'beta'));
  });

  await it(t, 'the task body for each kind of assignee', async () => {
    const { app } = await editorPage({ projects: [{ id: 'p1', name: 'Web' }] });
    await openEditor(app, null);
    byId('task-title').value = ' Ship it ';
    const cases = [
      ['', { assigneeAgentId: null, assigneeUserId: null, builtin_model: null }],
      ['agent:ag1', { assigneeAgentId: 'ag1', assigneeUserId: null, builtin_model: null }],
      ['user:u1', { assigneeUserId: 'u1', assigneeAgentId: null, builtin_model: null }],
      ['builtin:norvane', { assignee: 'builtin', assigneeAgentId: null, assigneeUserId: null, builtin_model: null }],
    ];
    for (const [value, want] of cases) {
      board(app).editor.assignee = value;
      const body = taskBody(app);
      assert.deepEqual(Object.keys(body).slice(0, 10), [
        'title',
        'description',
        'status',
        'priority',
        'tags',
        'repositories',
        'associatedTaskIds',
        'associatedPageIds',
        'associatedRunbookIds',
        'projectId',
      ]);
      assert.equal(body.title, 'Ship it');
      assert.equal(body.projectId, null);
      for (const [k, v] of Object.entries(want)) assert.equal(body[k], v, `${value} ${k}`);
    }
  });

  await it(t, 'creating sends the body, reloads the board and reopens on the new task', async () => {
    const { app, svc } = await editorPage();
    await openEditor(app, null);
    byId('task-title').value = 'New one';
    byId('task-save-btn').click();
    await flush();
    const post = svc.sent('POST', '/app/tasks').at(0);
    assert.equal(post.body.title, 'New one');
    assert.equal(post.body.status, 'todo');
    assert.equal('projectId' in post.body, false, 'no projects: no projectId');
    assert.equal(board(app).openTaskId, 'NE22-TASK');
    assert.equal(page.doc.querySelector('.task-editor-head h3').textContent, 'Edit Task');
  });

  await it(
    t,
    'the built-in assistant in Verify without a schedule asks; Cancel saves in Verify, Move saves in To-do',
    async () => {
      for (const [answer, want] of [
        ['Cancel', 'verify'],
        ['Move to To-Do', 'todo'],
      ]) {
        const { app, svc } = await editorPage({
          routes: { 'PUT /app/tasks/AB23-CD45': {} },
          tasks: [task('AB23-CD45', { status: 'verify' })],
        });
        await openEditor(app, 'AB23-CD45');
        board(app).editor.assignee = 'builtin:norvane';
        byId('task-save-btn').click();
        await flush();
        const text = dialogs().at(-1).querySelector('.modal-body').textContent;
        assert.match(text, /This one is in Verify, so the countdown won’t start unless it’s in To-Do\./);
        assert.equal(dialogs().at(-1).querySelector('strong').textContent, 'To-Do');
        dialogButton(answer).click();
        await flush();
        assert.equal(svc.sent('PUT', '/app/tasks/AB23-CD45').at(0).body.status, want, answer);
        page.close();
      }
    },
  );

  await it(
    t,
    'closing: clean closes at once; a linked page alone is not a change; typed text asks, Keep editing keeps it',
    async () => {
      const { app } = await editorPage();
      await openEditor(app, 'AB23-CD45');
      board(app).editor.task.associated_pages = [{ id: 'pg' }];
      page.doc.querySelector('[data-action="tasksRequestCloseEditor"]').click();
      assert.equal(byId('task-editor'), null);
      await openEditor(app, 'AB23-CD45');
      byId('task-tag-input').value = 'half-typed';
      page.doc.querySelector('.task-editor-foot [data-action="tasksRequestCloseEditor"]').click();
      assert.equal(dialogs().at(-1).querySelector('h3').textContent, 'Discard unsaved changes?');
      dialogButton('Keep editing').click();
      assert.ok(byId('task-editor'));
      page.doc.querySelector('.task-editor-foot [data-action="tasksRequestCloseEditor"]').click();
      dialogButton('Discard').click();
      assert.equal(byId('task-editor'), null);
    },
  );

  await it(
    t,
    'deleting a task that is in two runbooks lists them with each runbook; Close leaves the editor open',
    async () => {
      const { app } = await editorPage({
        routes: {
          'DELETE /app/tasks/AB23-CD45': {
            status: 409,
            json: { error: 'in runbook', code: 'in_runbook', runbooks: [{ id: 'r1', name: 'Weekly' }, { id: 'r2' }] },
          },
        },
      });
      page.bridge.on('runbooks_request', {
        status: 200,
        json: { runbooks: [], runbook: { id: 'r1', name: 'Weekly' }, steps: [] },
      });
      await openEditor(app, 'AB23-CD45');
      page.doc.querySelector('[data-action="tasksDeleteFromEditor"]').click();
      assert.equal(byId('modal-confirm-title').textContent, 'Delete this task?');
      page.doc.querySelector('[data-action="executeConfirmAction"]').click();
      await flush();
      const dlg = dialogs().at(-1);
      assert.equal(dlg.querySelector('h3').textContent, "Can't delete this task");
      assert.equal(
        dlg.querySelector('.modal-body').textContent,
        'This task is part of 2 runbooks. Remove it from each runbook before deleting.',
      );
      assert.deepEqual(
        Array.from(dlg.querySelectorAll('.modal-foot button'), (b) => b.textContent),
        ['Weekly', 'Runbook', 'Close'],
      );
      dialogButton('Close').click();
      assert.ok(byId('task-editor'));
      page.doc.querySelector('[data-action="tasksDeleteFromEditor"]').click();
      page.doc.querySelector('[data-action="executeConfirmAction"]').click();
      await flush();
      dialogButton('Weekly').click();
      await flush();
      assert.equal(byId('task-editor'), null);
      assert.equal(app.state.panel, 'runbooks');
      assert.ok(
        page.bridge.callsOf('runbooks_request').some((c) => c.args.args.path === '/app/runbooks/r1'),
        'the runbook opens',
      );
    },
  );

  await it(t, 'the share button needs an owner or builder', async () => {
    for (const [role, shown] of [
      ['owner', true],
      ['builder', true],
      ['member', false],
    ]) {
      const { app } = await editorPage({ meta: { ...META, team_role: role } });
      await openEditor(app, 'AB23-CD45');
      assert.equal(!!page.doc.querySelector('[data-action="tasksOpenShareDialog"]'), shown, role);
      page.close();
    }
  });

  await it(t, 'pinning sends the opposite and takes the reply', async () => {
    const { app, svc } = await editorPage({ routes: { 'PUT /app/tasks/AB23-CD45': { task: { pinned: true } } } });
    await openEditor(app, 'AB23-CD45');
    byId('task-pin-btn').click();
    await flush();
    assert.deepEqual(svc.sent('PUT', '/app/tasks/AB23-CD45').at(0).body, { pinned: true });
    assert.equal(byId('task-pin-btn').title, 'Pinned to top — click to unpin');
    assert.equal(byId('task-pin-btn').disabled, false);
  });

  await it(
    t,
    "a project made with New is chosen in the editor and offered by the board's filter behind it",
    async () => {
      const { app, svc } = await editorPage({
        routes: { 'POST /app/projects': { project: { id: 'pn', name: 'Fresh', color: '#123456' } } },
      });
      assert.equal(byId('tasks-filter-project'), null, 'no projects: no filter');
      await openEditor(app, 'AB23-CD45');
      page.doc.querySelector('[data-action="tasksNewProject"]').click();
      dialogs().at(-1).querySelector('#task-new-project-name').value = 'Fresh';
      dialogButton('Create').click();
      await flush();
      assert.deepEqual(svc.sent('POST', '/app/projects')[0].body, { name: 'Fresh' });
      assert.equal(board(app).editor.project, 'pn');
      assert.ok(byId('tasks-filter-project'), 'the board offers it');
      assert.ok(byId('task-editor'), 'the editor stays open');
    },
  );

  await it(t, 'a failed read of a task shows its message on the board and draws no editor', async () => {
    const { app } = await editorPage({
      routes: { 'GET /app/tasks/GONE-GONE': { status: 404, json: { error: 'Task not found' } } },
    });
    await openEditor(app, 'GONE-GONE');
    assert.equal(byId('task-editor'), null);
    assert.equal(byId('tasks-error').textContent, 'Task not found');
  });
});

// Another task opened over unsaved edits: from the Tidelist drop-down, the interface that the search
// palette and the notifications call, the activity panel's task id.
test('opening another task over unsaved edits', async (t) => {
  const OPENERS = [
    [
      'the Tidelist drop-down',
      async () => {
        page.doc.getElementById('tidelist-btn').click();
        await flush();
        page.doc.querySelector('#tidelist-dropdown [data-action="tidelistOpenRow"]').click();
        await flush();
        advance(mock.timers, 150);
        await flush();
      },
    ],
    [
      'the tasks interface (palette, notifications)',
      async () => {
        await page.app.screens.tasks.openTask('ZX23-CD45');
        await flush();
      },
    ],
    [
      "the activity panel's task id",
      async () => {
        await openActivity(page.app, 'ZX23-CD45', 'run1');
        page.doc.querySelector('#task-activity [data-action="tasksOpenTaskFromActivity"]').click();
        await flush();
      },
    ],
  ];
  const routes = (put) => ({
    'PUT /app/tasks/AB23-CD45': put,
    'POST /app/tidelist/i9/read': {},
    'GET /app/tidelist/items?limit=10&archived=0': {
      items: [{ id: 'i9', type: 'task_run', title: 'Run done', data: { task_code: 'ZX23-CD45' } }],
    },
    'GET /app/tasks/ZX23-CD45/activity?runId=run1': { activity: [], running: false },
  });

  for (const [name, open] of OPENERS) {
    await it(t, `${name}: the edits are saved first, then the other task opens`, async () => {
      const { app, svc } = await editorPage({ routes: routes({}) });
      await openEditor(app, 'AB23-CD45');
      type(byId('task-title'), 'Edited title');
      await open();
      const order = svc.paths().filter((p) => p === 'PUT /app/tasks/AB23-CD45' || p === 'GET /app/tasks/ZX23-CD45');
      assert.deepEqual(order, ['PUT /app/tasks/AB23-CD45', 'GET /app/tasks/ZX23-CD45']);
      assert.equal(svc.sent('PUT', '/app/tasks/AB23-CD45')[0].body.title, 'Edited title');
      assert.equal(board(app).openTaskId, 'ZX23-CD45');
      assert.equal(byId('task-title').value, 'Other');
      assert.equal(dialogs().length, 0, 'nothing asked');
    });

    await it(t, `${name}: a failed save keeps the task, its edits and the error`, async () => {
      const { app, svc } = await editorPage({
        routes: routes({ status: 503, json: { error: 'Service unavailable' } }),
      });
      await openEditor(app, 'AB23-CD45');
      type(byId('task-title'), 'Edited title');
      await open();
      assert.equal(board(app).openTaskId, 'AB23-CD45');
      assert.equal(byId('task-title').value, 'Edited title');
      assert.equal(byId('task-editor-error').textContent, 'Service unavailable');
      assert.ok(!byId('task-editor-error').classList.contains('hidden'));
      assert.ok(!svc.paths().includes('GET /app/tasks/ZX23-CD45'), 'the other task is not read');
    });
  }

  await it(
    t,
    'a new task with a typed title is created first; an editor without edits opens the other at once',
    async () => {
      const { app, svc } = await editorPage();
      await openEditor(app, null);
      byId('task-title').value = 'Typed, not saved';
      await app.screens.tasks.openTask('ZX23-CD45');
      await flush();
      assert.equal(svc.sent('POST', '/app/tasks')[0].body.title, 'Typed, not saved');
      assert.equal(svc.sent('POST', '/app/tasks').length, 1);
      assert.equal(board(app).openTaskId, 'ZX23-CD45');
      const writes = () => svc.requests.filter((r) => r.method !== 'GET').length;
      const before = writes();
      await app.screens.tasks.openTask('AB23-CD45');
      await flush();
      assert.equal(board(app).openTaskId, 'AB23-CD45');
      assert.equal(writes(), before);
    },
  );
});

test('Escape and the task editor', async (t) => {
  const escape = (target = page.doc.activeElement ?? page.doc.body) => {
    const e = new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    target.dispatchEvent(e);
    return e;
  };

  await it(t, 'closes an editor without edits, from the body or from a field inside it', async () => {
    for (const from of [() => page.doc.body, () => byId('task-title')]) {
      const { app } = await editorPage();
      await openEditor(app, 'AB23-CD45');
      escape(from());
      assert.equal(byId('task-editor'), null);
      page.close();
    }
  });

  await it(t, 'closes an open picker first, then the editor', async () => {
    const { app } = await editorPage();
    await openEditor(app, 'AB23-CD45');
    byId('task-status').querySelector('.opt-trigger').click();
    assert.ok(byId('task-status').classList.contains('open'));
    escape();
    assert.ok(!byId('task-status').classList.contains('open'));
    assert.ok(byId('task-editor'));
    escape();
    assert.equal(byId('task-editor'), null);
  });

  await it(t, 'with edits it asks; Escape then closes only the question', async () => {
    const { app } = await editorPage();
    await openEditor(app, 'AB23-CD45');
    type(byId('task-title'), 'Edited');
    escape(byId('task-title'));
    assert.equal(dialogs().at(-1).querySelector('h3').textContent, 'Discard unsaved changes?');
    escape(dialogs().at(-1));
    assert.equal(dialogs().length, 0);
    assert.ok(byId('task-editor'));
    assert.equal(byId('task-title').value, 'Edited');
  });

  await it(t, 'the search palette in front takes Escape, the editor stays', async () => {
    const { app } = await editorPage();
    await openEditor(app, 'AB23-CD45');
    page.doc.dispatchEvent(
      new page.win.KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true }),
    );
    await flush();
    const input = page.doc.querySelector('#omnisearch-overlay input');
    assert.ok(input, 'the palette is open');
    escape(input);
    assert.ok(byId('task-editor'));
  });
});
