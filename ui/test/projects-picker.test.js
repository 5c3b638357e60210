// The project pop-over, opened the way each of its callers opens it: the Files rows, the open page,
// a task card's project badge and the Chats History menu.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
const key = (k, target) =>
  target.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

const LAUNCH = { id: 'p1', name: 'Launch', color: '#3b82f6' };
const RESEARCH = { id: 'p2', name: 'Research', color: '#10b981' };

const picker = () => $('#projects-assign-picker');
const rows = () =>
  Array.from(
    picker()?.querySelectorAll('.projects-picker-row') ?? [],
    (r) => `${text(r)}${r.querySelector('.projects-picker-check') ? ' ✓' : ''}`,
  );
const row = (label) => Array.from(picker().querySelectorAll('.projects-picker-row')).find((r) => text(r) === label);

function signedIn(routes = {}, commands) {
  page = makePage();
  signIn(page.app);
  return taskService(
    page.bridge,
    {
      'GET /app/projects': { projects: [LAUNCH, RESEARCH], recentProjectIds: [] },
      'POST /app/projects/assign': ({ body }) => ({
        project:
          [LAUNCH, RESEARCH].find((p) => p.id === body.projectId) ??
          (body.projectId ? { id: body.projectId, name: 'Garden' } : null),
      }),
      'POST /app/projects': ({ body }) => ({ project: { id: 'p9', name: body.name } }),
      ...routes,
    },
    commands,
  );
}

const assigns = (svc) => svc.sent('POST', '/app/projects/assign').map((r) => r.body);
const created = (svc) =>
  svc.requests.filter((r) => r.method === 'POST' && r.path === '/app/projects').map((r) => r.body);

test('the project pop-over from each caller', async (t) => {
  await it(t, "Files: a row's button; the list reloads after the change", async () => {
    const svc = signedIn();
    const files = [
      { id: 'f1', filename: 'a.txt' },
      { id: 'f2', filename: 'b.txt', project: { id: 'p1', name: 'Launch' } },
    ];
    page.bridge.on('list_kitebin_files', { files, total: 2 });
    switchPanel(page.app, 'files');
    await flush();
    await click($('[data-action="kitebinAssignProject"][data-file-id="f2"]'));
    assert.deepEqual(rows(), ['Launch ✓', 'Research', 'New project', 'Remove from project']);
    const lists = page.bridge.callsOf('list_kitebin_files').length;
    await click(row('Research'));
    assert.deepEqual(assigns(svc), [{ itemType: 'file', itemId: 'f2', projectId: 'p2' }]);
    assert.equal(picker(), null);
    assert.equal(page.bridge.callsOf('list_kitebin_files').length, lists + 1);
    await click($('[data-action="kitebinAssignProject"][data-file-id="f1"]'));
    assert.deepEqual(rows(), ['Launch', 'Research', 'New project'], 'no project: nothing to remove');
  });

  await it(t, 'Pages: the open page\'s button takes the project, and "Remove from project" takes it back', async () => {
    const svc = signedIn({}, ['projects_request']);
    page.bridge.on('theme_request', { status: 200, json: { advanced_settings: {} } });
    page.bridge.on('pages_request', ({ args }) => ({
      status: 200,
      json: args.path.startsWith('/app/pages?')
        ? { pages: [{ id: 'g1', title: 'Plan' }], total: 1 }
        : { page: { id: 'g1', title: 'Plan', content: '', project: null } },
    }));
    switchPanel(page.app, 'pages');
    await flush();
    await click($('.pages-row[data-page-id="g1"]'));
    const button = () => $('[data-action="pagesDesktopOpenProjectPicker"]');
    assert.equal(text(button()), 'Add to Project');
    await click(button());
    await click(row('Launch'));
    assert.equal(text(button()), 'Launch');
    await click(button());
    assert.deepEqual(rows(), ['Launch ✓', 'Research', 'New project', 'Remove from project']);
    await click(row('Remove from project'));
    assert.equal(text(button()), 'Add to Project');
    assert.deepEqual(assigns(svc), [
      { itemType: 'page', itemId: 'g1', projectId: 'p1' },
      { itemType: 'page', itemId: 'g1', projectId: null },
    ]);
  });

  await it(t, "Tasks: a card's project badge moves the task, the card shows the new project", async () => {
    const svc = signedIn({
      'GET /app/tasks': { tasks: [task('AB12', { project: { id: 'p1', name: 'Launch', color: '#3b82f6' } })] },
      'GET /app/tasks/meta': { agents: [], members: [], tags: [] },
    });
    board(page.app).makeSortable = () => ({ destroy() {} });
    switchPanel(page.app, 'tasks');
    await flush();
    const badge = () => $('.task-card[data-task-id="AB12"] .project-badge');
    assert.equal(badge().getAttribute('title'), 'Project: Launch');
    await click(badge());
    assert.equal($('#task-title'), null, 'the badge does not open the editor');
    assert.deepEqual(rows(), ['Launch ✓', 'Research', 'New project', 'Remove from project']);
    await click(row('Research'));
    assert.deepEqual(assigns(svc), [{ itemType: 'task', itemId: 'AB12', projectId: 'p2' }]);
    assert.equal(text(badge()), 'Research');
  });

  await it(t, 'Chats: "Add to Project" in a row\'s menu; a new project is created and holds the chat', async () => {
    const svc = signedIn(
      {
        'GET /app/quick-chat/conversations': {
          conversations: [{ id: 'c1', title: 'Plans', project: { id: 'p2', color: '#10b981' } }],
        },
      },
      ['projects_request', 'quick_chat_request'],
    );
    switchPanel(page.app, 'quickChat');
    page.app.session.showAppScreen();
    await flush();
    const more = $('#qc-history-list [data-conv-id="c1"] .qc-row-more');
    await click(more);
    await click(
      Array.from(page.doc.querySelectorAll('#qc-history-menu .qc-menu-item')).find(
        (b) => b.textContent === 'Add to Project',
      ),
    );
    assert.equal($('#qc-history-menu'), null, 'the menu closes first');
    assert.deepEqual(rows(), ['Launch', 'Research ✓', 'New project', 'Remove from project']);
    await click(row('New project'));
    const input = picker().querySelector('.projects-picker-input');
    assert.equal(input.getAttribute('placeholder'), 'New project name');
    assert.equal(input.getAttribute('maxlength'), '120');
    key('Enter', input);
    await flush();
    assert.deepEqual(created(svc), [], 'an empty name creates nothing');
    input.value = ' Garden ';
    key('Enter', input);
    await flush();
    assert.deepEqual(created(svc), [{ name: 'Garden' }]);
    assert.deepEqual(assigns(svc), [{ itemType: 'chat', itemId: 'c1', projectId: 'p9' }]);
    assert.equal(picker(), null);
    assert.equal(page.app.state.chat.conversations[0].project.id, 'p9');
  });
});

test('the project pop-over itself', async (t) => {
  async function openOnFile(routes) {
    const svc = signedIn(routes);
    page.bridge.on('list_kitebin_files', {
      files: [{ id: 'f1', filename: 'a.txt', project: { id: 'p1', name: 'Launch' } }],
      total: 1,
    });
    switchPanel(page.app, 'files');
    await flush();
    await click($('[data-action="kitebinAssignProject"]'));
    return svc;
  }
  const note = () => Array.from(picker().querySelectorAll('.projects-picker-note'), text);

  await it(t, 'no projects, a failed load, a failed change and a failed creation say so', async () => {
    await openOnFile({ 'GET /app/projects': { projects: [] } });
    assert.deepEqual(note(), ['No projects yet.']);
    page.close();

    await openOnFile({ 'GET /app/projects': { status: 500, json: {} } });
    assert.deepEqual(note(), ['Could not load projects.']);
    page.close();

    await openOnFile({ 'POST /app/projects/assign': { status: 403, json: { error: 'nope' } } });
    await click(row('Research'));
    assert.ok(picker(), 'stays open');
    assert.deepEqual(note(), ['Could not update project.']);
    await click(row('New project'));
    picker().querySelector('.projects-picker-input').value = 'Garden';
    await click(picker().querySelector('[data-pick="create"]'));
    assert.deepEqual(note(), ['Could not create project.']);
    assert.equal(picker().querySelector('.projects-picker-input').value, 'Garden', 'the typed name stays');
    assert.equal(text(picker().querySelector('[data-pick="create"]')), 'Create');
    await click(picker().querySelector('[data-pick="cancel"]'));
    assert.deepEqual(rows(), ['Launch ✓', 'Research', 'New project', 'Remove from project']);
  });

  await it(t, 'Escape closes it, and so does a press outside once the opening click is over', async () => {
    await openOnFile();
    key('Escape', page.doc.body);
    assert.equal(picker(), null);
    assert.equal(page.app.state.panel, 'files');

    await click($('[data-action="kitebinAssignProject"]'));
    page.doc.body.dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
    assert.ok(picker(), 'not armed before the next tick');
    advance(mock.timers, 1);
    row('Research').dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
    assert.ok(picker(), 'a press inside keeps it');
    page.doc.body.dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
    assert.equal(picker(), null);
  });

  await it(t, 'opening another closes the first', async () => {
    await openOnFile();
    await click($('[data-action="kitebinAssignProject"]'));
    assert.equal($$('#projects-assign-picker').length, 1);
  });
});
