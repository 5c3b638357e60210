import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board, listQuery, createTasksState, normalizeTaskCode, plainDescription } from '../src/tasks/state.js';
import { onDragEnd, gentleRefresh, cardSignature } from '../src/tasks/board.js';
import { dropPosition, dragNotice } from '../src/tasks/drag.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';
import { deferred } from '../test-support/fake-bridge.js';
import { choosePicker } from '../src/kit/picker.js';

let page;
const it = pageTest;

const META = {
  agents: [{ id: 'ag1', display_name: 'Scout' }],
  members: [{ id: 'u1', first_name: 'Ada', last_name: 'L', email: 'a@x' }],
  tags: ['seo', 'infra'],
  team_role: 'owner',
  github: null,
};

async function openBoard({ tasks = [], storage = {}, projects = [], routes = {} } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks },
    'GET /app/tasks/meta': META,
    'GET /app/projects': { projects, recentProjectIds: [] },
    ...routes,
  });
  // Drag handlers are the library's; the tests drive the drop themselves.
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const colIds = (doc, status) =>
  Array.from(doc.querySelectorAll(`.task-col-body[data-status="${status}"] .task-card`), (c) =>
    c.getAttribute('data-task-id'),
  );
const shownColumns = (doc) =>
  Array.from(doc.querySelectorAll('#tasks-board .task-col'), (c) => c.getAttribute('data-status'));
const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);

test('list query', () => {
  const cases = [
    ['nothing set: only the default sort', {}, 'updated_desc', '?sort=updated_desc'],
    ['manual sort sends no sort', {}, 'manual', ''],
    [
      'every filter in order',
      { priority: 'high', assignee: 'agent:a 1', tags: ['seo', 'ops'], tagMatch: 'all', project: 'p/1', search: 'a&b' },
      'title_asc',
      '?priority=high&assigneeAgentId=a%201&tags=seo%2Cops&tagMatch=all&projectId=p%2F1&q=a%26b&sort=title_asc',
    ],
    ['a member', { assignee: 'user:u1' }, 'manual', '?assigneeUserId=u1'],
    ['unassigned only', { assignee: 'unassigned:' }, 'manual', '?unassigned=1'],
    ['match mode all without tags sends nothing', { tagMatch: 'all' }, 'manual', ''],
    ['match mode any sends no tagMatch', { tags: ['seo'], tagMatch: 'any' }, 'manual', '?tags=seo'],
  ];
  for (const [name, filters, sort, want] of cases) {
    const b = createTasksState();
    Object.assign(b.filters, filters);
    b.sort = sort;
    assert.equal(listQuery(b), want, name);
  }
});

test('drop position between neighbours', () => {
  const cases = [
    [10, 11, 11],
    [10, 20, 15],
    [10, 12, 11],
    [5, undefined, 1005],
    [undefined, 5, -995],
    [undefined, undefined, null],
    [0, 1, 1],
  ];
  for (const [above, below, want] of cases) assert.equal(dropPosition(above, below), want, `${above} / ${below}`);
});

test('task codes and card text', () => {
  const cases = [
    ['ab23cd45', 'AB23-CD45'],
    [' AB23-CD45 ', 'AB23-CD45'],
    ['AB10-CD34', null],
    ['ABCD-EFGI', null],
    ['ABC-DEFG', null],
    ['abcdefgh', 'ABCD-EFGH'],
  ];
  for (const [typed, want] of cases) assert.equal(normalizeTaskCode(typed), want, typed);
  assert.equal(plainDescription('See @[Task: AB23-CD45] and @[Page: Plan] now'), 'See AB23-CD45 and Plan now');
});

test('board', async (t) => {
  await it(t, 'a stored sort that is not a key is ignored; columns hold their tasks; counts', async () => {
    const { doc, svc } = await openBoard({
      storage: { qm_tasks_sort: 'bogus' },
      tasks: [task('A1', { status: 'later' }), task('B2'), task('C3', { status: 'done' }), task('D4')],
    });
    assert.equal(svc.sent('GET', '/app/tasks?').at(0).path, '/app/tasks?sort=updated_desc');
    assert.deepEqual(shownColumns(doc), ['later', 'todo', 'doing', 'verify', 'done']);
    assert.deepEqual(colIds(doc, 'todo'), ['B2', 'D4']);
    assert.equal(doc.querySelector('.task-col[data-status="todo"] .task-col-count').textContent, '2');
    assert.equal(doc.querySelector('#tasks-board').textContent.includes('— Unassigned'), true);
  });

  await it(t, 'bookend toggles hide their columns, persist, and do not read again', async () => {
    const { doc, svc, win } = await openBoard({
      storage: { qm_tasks_hide_done: '1' },
      tasks: [task('C3', { status: 'done' })],
    });
    assert.deepEqual(shownColumns(doc), ['later', 'todo', 'doing', 'verify']);
    const reads = svc.sent('GET', '/app/tasks?').length;
    doc.getElementById('tasks-toggle-later').click();
    await flush();
    assert.deepEqual(shownColumns(doc), ['todo', 'doing', 'verify']);
    assert.equal(win.localStorage.getItem('qm_tasks_hide_later'), '1');
    assert.equal(doc.getElementById('tasks-toggle-later').getAttribute('title'), 'Show Later');
    doc.getElementById('tasks-toggle-done').click();
    assert.deepEqual(shownColumns(doc), ['todo', 'doing', 'verify', 'done']);
    assert.equal(doc.getElementById('tasks-toggle-done').getAttribute('title'), 'Hide Done');
    assert.equal(svc.sent('GET', '/app/tasks?').length, reads);
  });

  await it(t, 'cards: icons, assignees, project badge colours, description cut at 80', async () => {
    const long = 'x'.repeat(85);
    const { doc } = await openBoard({
      tasks: [
        task('A1', {
          pinned: true,
          assignee_agent_id: 'ag1',
          associated_tasks: [{ id: 'Q1' }, { id: 'Q2' }],
          attachment_count: 1,
          description: long,
          project: { id: 'p', name: 'Web', color: 'red' },
        }),
        task('B2', {
          assignee_agent_id: 'gone',
          repositories: ['o/r'],
          priority: 'high',
          schedule: { summary: '', enabled: false },
          project: { id: 'q', name: 'Ops', color: '#a1b2c3' },
        }),
        task('C3', { assignee_builtin: true, assignee_user_id: 'u1' }),
        task('D4', { assignee_user_id: 'u1' }),
      ],
    });
    const card = (id) => doc.querySelector(`.task-card[data-task-id="${id}"]`);
    const titles = (id) => Array.from(card(id).querySelectorAll('.card-icon'), (i) => i.getAttribute('title'));
    assert.deepEqual(titles('A1'), ['Pinned to top', '2 associated tasks: Q1, Q2', '1 attached file']);
    assert.deepEqual(titles('B2'), ['1 repository: o/r', 'Recurring']);
    assert.ok(card('B2').querySelector('.card-icon.paused'));
    assert.equal(card('A1').querySelector('.card-desc').textContent, `${'x'.repeat(80)}…`);
    assert.deepEqual(
      ['A1', 'B2', 'C3', 'D4'].map((id) => card(id).querySelector('.card-assignee').textContent),
      ['Scout', 'Agent', 'Norvane', 'Ada L'],
    );
    assert.equal(card('B2').querySelector('.prio-pill').getAttribute('title'), 'Priority: High');
    assert.equal(card('A1').querySelector('.prio-pill'), null);
    assert.match(card('A1').querySelector('.project-dot').getAttribute('style'), /var\(--accent\)/);
    assert.match(card('B2').querySelector('.project-dot').getAttribute('style'), /#a1b2c3/);
    assert.equal(card('A1').querySelector('.project-badge').getAttribute('title'), 'Project: Web');
  });

  await it(t, 'service text reaches the board escaped', async () => {
    const { doc } = await openBoard({
      tasks: [task('A1', { title: '<img src=x onerror=alert(1)>', tags: ['<b>t</b>'] })],
    });
    assert.equal(doc.querySelector('#tasks-board img'), null);
    assert.equal(doc.querySelector('.card-title-text').textContent, '<img src=x onerror=alert(1)>');
    assert.equal(doc.querySelector('.card-tag').textContent, '<b>t</b>');
  });

  await it(t, 'the project picker is there only with projects', async () => {
    const none = await openBoard();
    assert.equal(none.doc.getElementById('tasks-filter-project'), null);
    page.close();
    const some = await openBoard({ projects: [{ id: 'p1', name: 'Web', color: '#fff' }] });
    assert.ok(some.doc.getElementById('tasks-filter-project'));
  });

  await it(t, 'a priority filter shows Clear filters; clearing resets the match mode and reads again', async () => {
    const { doc, app, svc } = await openBoard();
    const clear = () => doc.getElementById('tasks-clear-filters');
    assert.ok(clear().classList.contains('hidden'));
    doc.querySelector('#tasks-filter-priority .opt-trigger').click();
    doc.querySelector('#tasks-filter-priority .opt-item[data-value="high"]').click();
    await flush();
    assert.equal(svc.requests.at(-1).path, '/app/tasks?priority=high&sort=updated_desc');
    assert.ok(!clear().classList.contains('hidden'));
    board(app).filters.tagMatch = 'all';
    clear().click();
    await flush();
    assert.equal(board(app).filters.tagMatch, 'any');
    assert.equal(svc.requests.at(-1).path, '/app/tasks?sort=updated_desc');
    assert.ok(clear().classList.contains('hidden'));
  });

  await it(t, 'search waits 300 ms after the last input', async () => {
    const { doc, svc } = await openBoard();
    const input = doc.getElementById('tasks-search');
    const reads = () => svc.sent('GET', '/app/tasks?').length;
    const before = reads();
    for (const text of ['a', 'ab', ' abc ']) {
      input.value = text;
      input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
      advance(mock.timers, 200);
    }
    await flush();
    assert.equal(reads(), before);
    advance(mock.timers, 150);
    await flush();
    assert.equal(reads(), before + 1);
    assert.equal(svc.requests.at(-1).path, '/app/tasks?q=abc&sort=updated_desc');
  });

  await it(t, 'tag filter: any/all, several tags, empty texts', async () => {
    const { doc, svc } = await openBoard();
    doc.querySelector('.tag-trigger').click();
    const opts = () => Array.from(doc.querySelectorAll('.tag-option'), (o) => o.textContent.replace('✓', ''));
    assert.deepEqual(opts(), ['seo', 'infra']);
    doc.querySelector('.tag-option[data-tag="seo"]').click();
    doc.querySelector('.tag-option[data-tag="infra"]').click();
    await flush();
    assert.equal(doc.querySelector('.tag-trigger').textContent, '2 tags');
    assert.equal(svc.requests.at(-1).path, '/app/tasks?tags=seo%2Cinfra&sort=updated_desc');
    const reads = svc.requests.length;
    doc.querySelector('[data-mode="all"]').click();
    await flush();
    assert.equal(doc.querySelector('.tag-mode-caption').textContent, 'match all selected tags');
    assert.equal(svc.requests.at(-1).path, '/app/tasks?tags=seo%2Cinfra&tagMatch=all&sort=updated_desc');
    assert.equal(svc.requests.length, reads + 1);
    const search = doc.getElementById('tasks-tag-search');
    search.value = 'zzz';
    search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.equal(doc.querySelector('.tag-empty').textContent, 'No matching tags');
    assert.ok(!doc.querySelector('.tag-menu').classList.contains('hidden'), 'the menu stays open');
  });

  await it(t, 'the peek scrolls once per session', async () => {
    const { doc, app } = await openBoard();
    assert.equal(board(app).peeked, true);
    const el = doc.getElementById('tasks-board');
    el.scrollLeft = 0;
    doc.getElementById('tasks-toggle-later').click();
    doc.getElementById('tasks-toggle-later').click();
    assert.equal(el.scrollLeft, 0);
  });

  await it(t, 'shortcuts card: dismiss writes and toasts, ? brings it back; keys n, s, ?', async () => {
    const { doc, win } = await openBoard();
    doc.querySelector('.shortcuts-dismiss').click();
    assert.equal(win.localStorage.getItem('qm_tasks_shortcuts_dismissed'), '1');
    assert.deepEqual(toasts(doc), ['Press ? to show shortcuts again']);
    assert.equal(doc.querySelector('.shortcuts-card'), null);
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: '?', bubbles: true }));
    assert.ok(doc.querySelector('.shortcuts-card'));
    assert.equal(win.localStorage.getItem('qm_tasks_shortcuts_dismissed'), '0');
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 's', bubbles: true }));
    assert.equal(doc.activeElement?.id, 'tasks-search');
    doc.body.focus?.();
    doc.activeElement?.blur?.();
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'N', bubbles: true }));
    await flush();
    assert.ok(doc.getElementById('task-editor'), 'n opens the editor');
    assert.equal(doc.querySelector('.task-editor-head h3').textContent, 'New Task');
  });
});

test('drag and drop', async (t) => {
  const positioned = [task('A1', { position: 10 }), task('B2', { position: 11 }), task('C3', { position: 12 })];
  const drop = async (app, doc, id, toStatus, index) => {
    const item = doc.querySelector(`.task-card[data-task-id="${id}"]`);
    const from = item.parentElement;
    const oldIndex = Array.from(from.children).indexOf(item);
    const to = doc.querySelector(`.task-col-body[data-status="${toStatus}"]`);
    to.insertBefore(item, to.children[index] ?? null);
    await onDragEnd(app, { item, from, to, oldIndex, newIndex: index });
    await flush();
  };
  const cases = [
    [
      'into an empty column: only the move',
      'updated_desc',
      ['C3', 'doing', 0],
      [['POST', '/app/tasks/C3/move', { status: 'doing' }]],
      'Moved to Doing',
    ],
    [
      'manual, between 10 and 11: position 11',
      'manual',
      ['C3', 'todo', 1],
      [['POST', '/app/tasks/C3/reorder', { position: 11 }]],
      'Task reordered',
    ],
    [
      'manual, to the top: the lower neighbour − 1000',
      'manual',
      ['C3', 'todo', 0],
      [['POST', '/app/tasks/C3/reorder', { position: -990 }]],
      'Task reordered',
    ],
    ['inside a column under another sort: nothing sent', 'updated_desc', ['C3', 'todo', 0], [], null],
    [
      'manual, to another column: move then reorder',
      'manual',
      ['A1', 'doing', 0],
      [['POST', '/app/tasks/A1/move', { status: 'doing' }]],
      'Moved to Doing',
    ],
  ];
  for (const [name, sort, [id, status, index], want, notice] of cases) {
    await it(t, name, async () => {
      const { app, doc, svc } = await openBoard({
        storage: { qm_tasks_sort: sort },
        tasks: positioned,
        routes: { 'POST /app/tasks/A1/move': {}, 'POST /app/tasks/C3/move': {}, 'POST /app/tasks/C3/reorder': {} },
      });
      const reads = svc.sent('GET', '/app/tasks').length;
      await drop(app, doc, id, status, index);
      const writes = svc.requests.filter((r) => r.method === 'POST').map((r) => [r.method, r.path, r.body]);
      assert.deepEqual(writes, want);
      if (notice) assert.deepEqual(toasts(doc), [notice]);
      else assert.deepEqual(toasts(doc), []);
      assert.equal(svc.sent('GET', '/app/tasks').length, reads + 1, 'the columns are read again');
    });
  }

  await it(t, 'a failed move shows the error, reads the columns again and says it could not move', async () => {
    const { app, doc, svc } = await openBoard({
      tasks: positioned,
      routes: { 'POST /app/tasks/A1/move': { status: 403, json: { error: 'Not allowed' } } },
    });
    app.session = { refreshAccessToken: async () => {} };
    await drop(app, doc, 'A1', 'done', 0);
    assert.equal(doc.getElementById('tasks-error').textContent, 'Drag failed: Not allowed');
    assert.deepEqual(toasts(doc), ['Could not move task']);
    assert.deepEqual(colIds(doc, 'todo'), ['A1', 'B2', 'C3'], 'rolled back by the refresh');
    assert.equal(svc.sent('POST', '/app/tasks/A1/move').length, 2, 'the helper retried once after a refresh');
    advance(mock.timers, 6000);
    assert.ok(doc.getElementById('tasks-error').classList.contains('hidden'));
  });

  await it(t, "a notice replaced within 2.5 s stands its own full time, even in the first one's fade", async () => {
    const { app, doc } = await openBoard({ tasks: positioned });
    const notices = () =>
      Array.from(doc.querySelectorAll('.drag-notice'), (e) => [e.textContent.slice(1), e.style.opacity]);
    dragNotice(app, 'Moving task…');
    advance(mock.timers, 2000);
    dragNotice(app, 'Moved to Done', 'success');
    advance(mock.timers, 2400);
    assert.deepEqual(notices(), [['Moved to Done', '']], '2.4 s after the second');
    advance(mock.timers, 200);
    dragNotice(app, 'Task reordered', 'success');
    advance(mock.timers, 400);
    assert.deepEqual(notices(), [['Task reordered', '']], 'a notice during the fade stays');
    advance(mock.timers, 2500);
    assert.deepEqual(notices(), []);
  });

  await it(t, 'a click within 350 ms after a drag does not open the editor', async () => {
    const { app, doc, svc } = await openBoard({
      tasks: positioned,
      routes: { 'GET /app/tasks/A1': { task: positioned[0] } },
    });
    board(app).lastDragEnd = Date.now();
    doc.querySelector('.task-card[data-task-id="A1"] .card-title').click();
    await flush();
    const reads = () => svc.requests.filter((r) => r.path === '/app/tasks/A1').length;
    assert.equal(reads(), 0);
    advance(mock.timers, 400);
    doc.querySelector('.task-card[data-task-id="A1"] .card-title').click();
    await flush();
    assert.equal(reads(), 1);
    assert.ok(doc.getElementById('task-editor'));
  });
});

test('gentle refresh', async (t) => {
  await it(t, 'keeps unchanged card elements, replaces changed ones, adds and removes, updates counts', async () => {
    const { app, doc, svc } = await openBoard({ tasks: [task('A1'), task('B2'), task('C3')] });
    const el = (id) => doc.querySelector(`.task-card[data-task-id="${id}"]`);
    const [a, b] = [el('A1'), el('B2')];
    const bInner = b.firstElementChild;
    svc.route('GET /app/tasks', {
      tasks: [task('B2', { title: 'Renamed' }), task('A1'), task('D4', { status: 'doing' })],
    });
    await gentleRefresh(app);
    assert.deepEqual(colIds(doc, 'todo'), ['B2', 'A1']);
    assert.deepEqual(colIds(doc, 'doing'), ['D4']);
    assert.equal(el('A1'), a, 'same element');
    assert.equal(el('B2'), b, 'same element');
    assert.notEqual(el('B2').firstElementChild, bInner, 'content replaced');
    assert.equal(el('B2').querySelector('.card-title-text').textContent, 'Renamed');
    assert.equal(el('C3'), null);
    assert.equal(doc.querySelector('.task-col[data-status="todo"] .task-col-count').textContent, '2');
    assert.equal(doc.querySelector('.task-col[data-status="doing"] .task-col-count').textContent, '1');
  });

  await it(t, 'changes nothing during a drag or within 400 ms after one', async () => {
    const { app, doc, svc } = await openBoard({ tasks: [task('A1')] });
    svc.route('GET /app/tasks', { tasks: [task('B2')] });
    for (const setup of [
      (b) => {
        b.dragging = true;
      },
      (b) => {
        b.dragging = false;
        b.lastDragStart = Date.now() + 1;
      },
      (b) => {
        b.lastDragStart = 0;
        b.lastDragEnd = Date.now() - 100;
      },
    ]) {
      setup(board(app));
      await gentleRefresh(app);
      assert.deepEqual(colIds(doc, 'todo'), ['A1']);
    }
  });

  await it(t, 'with hide-done, a task moved to Done leaves the board and the counts', async () => {
    const { app, doc, svc } = await openBoard({
      storage: { qm_tasks_hide_done: '1' },
      tasks: [task('A1'), task('B2')],
    });
    svc.route('GET /app/tasks', { tasks: [task('A1', { status: 'done' }), task('B2')] });
    await gentleRefresh(app);
    assert.deepEqual(colIds(doc, 'todo'), ['B2']);
    assert.equal(doc.querySelector('.task-col[data-status="todo"] .task-col-count').textContent, '1');
  });

  await it(t, 'the signature follows the project badge setting and every listed field', () => {
    const b = createTasksState();
    const base = cardSignature(b, task('A1'));
    for (const change of [
      { title: 'x' },
      { tags: ['a'] },
      { pinned: true },
      { project: { id: 'p', name: 'n', color: 'c' } },
      { attachment_count: 2 },
      { builtin_run_state: 'running' },
    ]) {
      assert.notEqual(cardSignature(b, task('A1', change)), base, JSON.stringify(change));
    }
    b.showProjectBadge = false;
    assert.notEqual(cardSignature(b, task('A1')), base);
  });
});

// Replies that arrive after the user has moved on: an older list read, or the read of a task the
// user has already left for another, never draws over the newer one.
test('late replies', async (t) => {
  await it(t, 'a list read for an earlier filter that answers last leaves the newer list on the board', async () => {
    const slow = deferred();
    const { app, doc } = await openBoard({
      tasks: [task('AB23-CD45')],
      routes: {
        'GET /app/tasks?priority=high&sort=updated_desc': () => slow.promise,
        'GET /app/tasks?priority=low&sort=updated_desc': { tasks: [task('LOW2-TASK', { priority: 'low' })] },
      },
    });
    choosePicker(app, 'tasks-filter-priority', 'high');
    await flush();
    choosePicker(app, 'tasks-filter-priority', 'low');
    await flush();
    assert.deepEqual(colIds(doc, 'todo'), ['LOW2-TASK']);
    slow.resolve({ tasks: [task('HIGH-TASK', { priority: 'high' })] });
    await flush();
    assert.deepEqual(colIds(doc, 'todo'), ['LOW2-TASK']);
    assert.deepEqual(
      board(app).tasks.map((x) => x.id),
      ['LOW2-TASK'],
    );
  });

  await it(t, 'the editor shows the task opened last, whatever order the reads answer in', async () => {
    const slow = deferred();
    const { app, doc } = await openBoard({
      tasks: [task('AB23-CD45'), task('ZX23-CD45')],
      routes: {
        'GET /app/tasks/AB23-CD45': () => slow.promise,
        'GET /app/tasks/ZX23-CD45': { task: task('ZX23-CD45', { title: 'Opened last' }) },
        'GET /app/tasks/ZX23-CD45/comments': { comments: [] },
        'GET /app/tasks/ZX23-CD45/attachments': { attachments: [] },
        'GET /app/tasks/ZX23-CD45/schedule': { schedule: null },
      },
    });
    const first = app.screens.tasks.openTask('AB23-CD45');
    await app.screens.tasks.openTask('ZX23-CD45');
    slow.resolve({ task: task('AB23-CD45', { title: 'Opened first' }) });
    await first;
    await flush();
    assert.equal(doc.getElementById('task-title').value, 'Opened last');
    assert.equal(board(app).openTaskId, 'ZX23-CD45');
  });
});
