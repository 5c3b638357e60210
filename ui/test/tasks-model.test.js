import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const byId = (id) => page.doc.getElementById(id);
const ok = (json) => ({ status: 200, json });
const META = { agents: [{ id: 'ag1', display_name: 'Scout' }], members: [], tags: [], team_role: 'owner' };
const CATALOGUE = [
  { id: 'openai/gpt-x', name: 'GPT X', allowed: true, cost: { inputPerM: 2.5, outputPerM: 10 } },
  { id: 'anthropic/locked', name: 'Locked', allowed: false, lockReason: 'needs_credit' },
  { id: 'acme/free', name: 'Free one', allowed: true, cost: { free: true } },
];

async function modelPage({ tasks = [task('AB23-CD45')], settings = {}, models = CATALOGUE } = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks },
    'GET /app/tasks/meta': META,
    'GET /app/projects': { projects: [] },
    'PUT /app/tasks/AB23-CD45': {},
    ...Object.fromEntries(tasks.map((x) => [`GET /app/tasks/${x.id}`, { task: x }])),
  });
  page.bridge.on('quick_chat_request', ({ args }) =>
    args.path.startsWith('/app/quick-chat/models') ? ok({ models }) : ok({}),
  );
  page.bridge.on('theme_request', ({ args }) => (args.method === 'GET' ? ok({ advanced_settings: settings }) : ok({})));
  page.bridge.on('pages_request', ok({ pages: [] }));
  page.bridge.on('runbooks_request', ok({ runbooks: [] }));
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return svc;
}

async function chooseAssignee(value) {
  byId('task-assignee').querySelector('.opt-trigger').click();
  page.doc.querySelector(`#task-assignee .opt-item[data-value="${value}"]`).click();
  await flush();
}
const rowShown = () => !byId('task-model-row').classList.contains('hidden');
const menuOpen = () => !!byId('task-model-menu') && !byId('task-model-menu').classList.contains('hidden');
const rows = () =>
  Array.from(page.doc.querySelectorAll('#task-model-list [data-qc-model]'), (r) => r.getAttribute('data-qc-model'));
const settingsReads = () => page.bridge.callsOf('theme_request').filter((c) => c.args.args.method === 'GET').length;

async function openMenu() {
  byId('task-model-btn').click();
  await flush();
}

test('task model row', async (t) => {
  await it(
    t,
    'shows only while the assistant is the assignee; another assignee hides it and closes the menu',
    async () => {
      await modelPage();
      await openEditor(page.app, 'AB23-CD45');
      assert.equal(rowShown(), false);
      await chooseAssignee('builtin:norvane');
      assert.equal(rowShown(), true);
      assert.equal(settingsReads(), 1, 'choosing the assistant reads favourites and show-cost');
      assert.equal(text(byId('task-model-label')), 'Default');
      await openMenu();
      assert.ok(menuOpen());
      await chooseAssignee('agent:ag1');
      assert.equal(rowShown(), false);
      assert.equal(menuOpen(), false);
    },
  );

  await it(
    t,
    'a task of the assistant shows its model by catalogue name; a choice is saved with the task',
    async () => {
      const svc = await modelPage({
        tasks: [task('AB23-CD45', { assignee_builtin: true, builtin_model: 'acme/free' })],
      });
      await openEditor(page.app, 'AB23-CD45');
      await flush();
      assert.equal(rowShown(), true);
      assert.equal(text(byId('task-model-label')), 'Free one');
      await openMenu();
      assert.deepEqual(rows(), ['', 'openai/gpt-x', 'acme/free', 'anthropic/locked']);
      assert.ok(page.doc.querySelector('[data-qc-model="acme/free"]').classList.contains('active'));
      page.doc.querySelector('[data-qc-model="openai/gpt-x"] .qc-model-name').click();
      assert.equal(menuOpen(), false);
      assert.equal(text(byId('task-model-label')), 'GPT X');
      byId('task-save-btn').click();
      await flush();
      assert.equal(svc.sent('PUT', '/app/tasks/AB23-CD45')[0].body.builtin_model, 'openai/gpt-x');
      await openMenu();
      page.doc.querySelector('[data-qc-model=""]').click();
      byId('task-save-btn').click();
      await flush();
      assert.equal(svc.sent('PUT', '/app/tasks/AB23-CD45').at(-1).body.builtin_model, null);
    },
  );

  await it(t, 'the menu: favourites first and saved, search, locked rows explain, scroll outside closes', async () => {
    await modelPage({
      tasks: [task('AB23-CD45', { assignee_builtin: true })],
      settings: { favorite_models: ['acme/free'], show_model_cost: false },
    });
    await openEditor(page.app, 'AB23-CD45');
    await openMenu();
    assert.equal(settingsReads(), 1, 'each opening reads the settings again');
    assert.deepEqual(rows(), ['', 'acme/free', 'openai/gpt-x', 'anthropic/locked']);
    assert.equal(page.doc.querySelector('.qc-model-price'), null, 'show-cost off');
    assert.equal(
      text(page.doc.querySelector('#task-model-list [data-qc-model=""] .qc-model-id')),
      'server default model',
    );
    page.doc.querySelector('[data-qc-fav="openai/gpt-x"]').click();
    const saves = page.bridge
      .callsOf('theme_request')
      .map((c) => c.args.args)
      .filter((a) => a.method === 'POST');
    assert.deepEqual(
      saves.map((a) => a.body),
      [{ favorite_models: ['openai/gpt-x', 'acme/free'] }],
    );
    assert.ok(menuOpen(), 'a star keeps the menu open');
    const search = byId('task-model-search');
    search.value = 'LOCK';
    search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.deepEqual(rows(), ['', 'anthropic/locked']);
    page.doc.querySelector('[data-qc-model="anthropic/locked"]').click();
    assert.equal(menuOpen(), false);
    assert.equal(board(page.app).editor.model, '', 'a locked model is never chosen');
    assert.equal(text(page.doc.querySelector('.nv-dialog[open] h3')), 'Add credit to use premium models');
    page.doc.querySelector('.nv-dialog[open] .modal-close').click();
    await openMenu();
    byId('task-model-list').dispatchEvent(new page.win.Event('scroll'));
    assert.ok(menuOpen(), 'a scroll inside the menu keeps it');
    page.doc.querySelector('.task-editor-body').dispatchEvent(new page.win.Event('scroll'));
    assert.equal(menuOpen(), false);
    await openMenu();
    page.win.dispatchEvent(new page.win.Event('resize'));
    assert.equal(menuOpen(), false);
  });

  await it(t, 'the button is disabled while the assistant runs', async () => {
    await modelPage({ tasks: [task('AB23-CD45', { assignee_builtin: true, builtin_run_state: 'running' })] });
    await openEditor(page.app, 'AB23-CD45');
    assert.ok(byId('task-model-btn').disabled);
    await openMenu();
    assert.equal(menuOpen(), false);
  });
});
