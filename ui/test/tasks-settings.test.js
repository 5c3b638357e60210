import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openSettings, confirmClear } from '../src/tasks/settings.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

async function settingsPage(role = 'owner', routes = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [task('A1', { project: { id: 'p', name: 'Web', color: '#fff' } })] },
    'GET /app/tasks/meta': { agents: [], members: [], tags: ['seo', 'ops'], team_role: role },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/tags': {
      tags: [
        { tag: 'seo', count: 1 },
        { tag: 'ops', count: 4 },
      ],
    },
    'PUT /app/tasks/tags/seo': {},
    'DELETE /app/tasks/tags/seo': {},
    'POST /app/tasks/clear': { deleted: 3 },
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const rows = () =>
  Array.from(page.doc.querySelectorAll('.settings-tag-row'), (r) =>
    Array.from(r.querySelectorAll('span'), (s) => s.textContent).join(' '),
  );
const confirmText = () => [
  page.doc.getElementById('modal-confirm-title').textContent,
  page.doc.getElementById('modal-confirm-msg').textContent,
];
const yes = () => page.doc.querySelector('[data-action="executeConfirmAction"]').click();

test('task settings', async (t) => {
  await it(t, 'tag counts; administrators get rename and delete, members do not', async () => {
    for (const [role, admin] of [
      ['owner', true],
      ['builder', true],
      ['member', false],
    ]) {
      const { app, doc } = await settingsPage(role);
      await openSettings(app);
      assert.deepEqual(rows(), ['seo 1 task', 'ops 4 tasks']);
      assert.equal(doc.querySelectorAll('[title="Rename tag"]').length, admin ? 2 : 0, role);
      page.close();
    }
  });

  await it(t, 'deleting a tag of one task uses the singular, then reads the metadata again', async () => {
    const { app, doc, svc } = await settingsPage();
    await openSettings(app);
    doc.querySelector('[data-action="tasksDeleteTag"][data-tag="seo"]').click();
    assert.deepEqual(confirmText(), ['Delete tag?', 'Removes "seo" from all 1 task. This cannot be undone.']);
    const metas = svc.sent('GET', '/app/tasks/meta').length;
    yes();
    await flush();
    assert.equal(svc.sent('DELETE', '/app/tasks/tags/seo').length, 1);
    assert.equal(svc.sent('GET', '/app/tasks/meta').length, metas + 1);
  });

  await it(t, 'renaming: the same tag with blanks sends nothing; another name is sent trimmed', async () => {
    const { app, doc, svc, win } = await settingsPage();
    await openSettings(app);
    for (const [answer, sent] of [
      [null, 0],
      ['  seo  ', 0],
      ['   ', 0],
      [' search ', 1],
    ]) {
      win.prompt = () => answer;
      doc.querySelector('[data-action="tasksRenameTag"][data-tag="seo"]').click();
      await flush();
      assert.equal(svc.sent('PUT', '/app/tasks/tags/seo').length, sent, String(answer));
    }
    assert.deepEqual(svc.sent('PUT', '/app/tasks/tags/seo')[0].body, { to: 'search' });
  });

  await it(t, 'the project badge box writes the preference and redraws the cards', async () => {
    const { app, doc, win } = await settingsPage();
    await openSettings(app);
    assert.ok(doc.querySelector('.project-badge'));
    const box = doc.getElementById('tasks-setting-badge');
    box.checked = false;
    box.dispatchEvent(new win.Event('change', { bubbles: true }));
    assert.equal(win.localStorage.getItem('qm_tasks_show_project_badge'), '0');
    assert.equal(doc.querySelector('.project-badge'), null);
  });

  const clears = [
    [
      'no filter: everything, and no filter sent',
      {},
      'No filters are set — this will delete EVERY task in your team. This cannot be undone.',
      {},
    ],
    [
      'assignee, tags and search',
      { assignee: 'user:u1', tags: ['seo'], tagMatch: 'all', search: 'x' },
      'This will delete every task matching the current filter. This cannot be undone.',
      { assigneeUserId: 'u1', tags: ['seo'], tagMatch: 'all', q: 'x' },
    ],
    [
      'unassigned only',
      { assignee: 'unassigned:' },
      'This will delete every task matching the current filter. This cannot be undone.',
      { unassigned: true },
    ],
  ];
  for (const [name, filters, warning, body] of clears) {
    await it(t, `clearing: ${name}`, async () => {
      const { app, svc } = await settingsPage();
      Object.assign(board(app).filters, filters);
      confirmClear(app);
      assert.deepEqual(confirmText(), ['Clear tasks?', warning]);
      yes();
      await flush();
      assert.deepEqual(svc.sent('POST', '/app/tasks/clear')[0].body, body);
      assert.deepEqual(confirmText(), ['Tasks cleared', 'Deleted 3 tasks.']);
    });
  }
});

// The service's clear knows neither the priority nor the project filter: with either set, the tasks
// the board lists are counted, confirmed and deleted one by one, and the board is read again.
test('clearing what a priority or project filter shows', async (t) => {
  const listed = [task('AB23-CD45', { priority: 'high' }), task('ZX23-CD45', { priority: 'high' })];
  const cases = [
    ['the priority filter alone', { priority: 'high' }, '?priority=high&sort=updated_desc'],
    [
      'a project with an assignee',
      { project: 'p1', assignee: 'agent:a1' },
      '?assigneeAgentId=a1&projectId=p1&sort=updated_desc',
    ],
  ];
  for (const [name, filters, query] of cases) {
    await it(t, `${name}: counted, confirmed and deleted one by one`, async () => {
      const { app, svc } = await settingsPage('owner', {
        [`GET /app/tasks${query}`]: { tasks: listed },
        'DELETE /app/tasks/AB23-CD45': {},
        'DELETE /app/tasks/ZX23-CD45': {},
      });
      Object.assign(board(app).filters, filters);
      await confirmClear(app);
      assert.deepEqual(confirmText(), [
        'Clear tasks?',
        'This will delete the 2 tasks matching the current filter. This cannot be undone.',
      ]);
      const reads = svc.sent('GET', `/app/tasks${query}`).length;
      yes();
      await flush();
      assert.deepEqual(
        svc.requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`),
        ['DELETE /app/tasks/AB23-CD45', 'DELETE /app/tasks/ZX23-CD45'],
        'no clear of the whole team',
      );
      assert.deepEqual(confirmText(), ['Tasks cleared', 'Deleted 2 tasks.']);
      assert.equal(svc.sent('GET', `/app/tasks${query}`).length, reads + 1, 'the board is read again');
    });
  }

  await it(t, 'a task that cannot be deleted: the others go, the count says so, the board is read again', async () => {
    const { app, svc, doc } = await settingsPage('owner', {
      'GET /app/tasks?priority=high&sort=updated_desc': { tasks: listed },
      'DELETE /app/tasks/AB23-CD45': {
        status: 409,
        json: { error: 'This task is part of a runbook', code: 'in_runbook' },
      },
      'DELETE /app/tasks/ZX23-CD45': {},
    });
    board(app).filters.priority = 'high';
    await confirmClear(app);
    const reads = svc.sent('GET', '/app/tasks?priority=high').length;
    yes();
    await flush();
    assert.equal(svc.sent('DELETE', '/app/tasks/ZX23-CD45').length, 1);
    assert.deepEqual(confirmText(), ['Tasks cleared', 'Deleted 1 task.']);
    assert.equal(
      doc.getElementById('tasks-error').textContent,
      '1 task could not be deleted. AB23-CD45: This task is part of a runbook',
    );
    assert.equal(svc.sent('GET', '/app/tasks?priority=high').length, reads + 1);
  });

  await it(t, 'nothing listed: says so and deletes nothing', async () => {
    const { app, svc } = await settingsPage('owner', {
      'GET /app/tasks?priority=urgent&sort=updated_desc': { tasks: [] },
    });
    board(app).filters.priority = 'urgent';
    await confirmClear(app);
    assert.deepEqual(
      Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent),
      ['No tasks match the current filter.'],
    );
    assert.equal(page.doc.querySelector('.nv-dialog[open]'), null, 'nothing to confirm');
    assert.deepEqual(
      svc.requests.filter((r) => r.method !== 'GET'),
      [],
    );
  });
});
