import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';
import { fail } from '../test-support/fake-bridge.js';
import { candidateRows, listOf, MAX_ROWS } from '../src/projects/add.js';

let page;
const it = pageTest;

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const toasts = () => $$('.notif-text').map((e) => e.textContent);
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
function type(el, value) {
  el.value = value;
  el.dispatchEvent(new page.win.Event('input', { bubbles: true }));
}
const later = async (ms) => {
  advance(mock.timers, ms);
  await flush();
};

const LAUNCH = {
  id: 'p1',
  name: 'Launch',
  description: 'Ship it',
  color: '#3b82f6',
  counts: { task: 2, file: 1, page: 0, stash: 3, chat: 1 },
};
const RESEARCH = { id: 'p2', name: 'Research', color: 'red' };

function dashboard(sections = {}) {
  return {
    project: { ...LAUNCH },
    sections: {
      tasks: {
        items: [
          { id: 'T1', title: 'Write copy', status: 'todo' },
          { id: 'T2', title: '', status: 'done' },
        ],
        total: 2,
      },
      files: { items: [{ id: 'f1', original_name: 'brief.pdf', filename: 'x1.pdf' }], total: 1 },
      pages: { items: [], total: 0 },
      stash: {
        items: [
          { id: 's1', note: 'n'.repeat(70), site_name: 'Example' },
          { id: 's2', url: 'https://a.example/x' },
          { id: 's3' },
        ],
        total: 12,
      },
      chats: { items: [{ id: 'c1', title: '' }], total: 1 },
      ...sections,
    },
  };
}

// A signed-in page on the Projects screen over a small service.
async function projectsPage({ routes = {}, list = { projects: [LAUNCH, RESEARCH], projectWizard: true } } = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(
    page.bridge,
    {
      'GET /app/projects': list,
      'GET /app/projects/p1': () => dashboard(),
      'POST /app/projects/assign': ({ body }) => ({
        project: body.projectId ? { id: body.projectId, name: 'Launch' } : null,
      }),
      ...routes,
    },
    ['tasks_request', 'projects_request', 'pages_request', 'stash_request', 'quick_chat_request'],
  );
  page.bridge.on('list_kitebin_files', { files: [], total: 0 });
  switchPanel(page.app, 'projects');
  await flush();
  return svc;
}

async function openLaunch() {
  await click($('.project-card[data-project-id="p1"]'));
}

test('projects: the list', async (t) => {
  await it(t, 'toolbar, cards with colour, description and the five counts', async () => {
    await projectsPage();
    assert.equal(text($('.projects-toolbar > span')), '2 projects');
    assert.deepEqual($$('.projects-toolbar button').map(text), ['Create with AI', 'New Project']);
    const [launch, research] = $$('.project-card');
    assert.equal(text(launch.querySelector('.project-card-name')), 'Launch');
    assert.equal(text(launch.querySelector('.project-card-desc')), 'Ship it');
    assert.deepEqual(Array.from(launch.querySelectorAll('.project-count'), text), ['2', '1', '0', '3', '1']);
    assert.deepEqual(Array.from(research.querySelectorAll('.project-count'), text), ['0', '0', '0', '0', '0']);
    assert.match(launch.querySelector('.projects-dot').getAttribute('style'), /#3b82f6/);
    assert.match(research.querySelector('.projects-dot').getAttribute('style'), /var\(--accent\)/);
    assert.equal(research.querySelector('.project-card-desc'), null);
  });

  await it(t, 'one project, no wizard, none, and a failure', async () => {
    const cases = [
      [
        { projects: [LAUNCH] },
        (root) => {
          assert.equal(text(root.querySelector('.projects-toolbar > span')), '1 project');
          assert.deepEqual(Array.from(root.querySelectorAll('.projects-toolbar button'), text), ['New Project']);
        },
      ],
      [
        {},
        (root) =>
          assert.deepEqual(Array.from(root.querySelectorAll('.projects-empty p'), text), [
            'No projects yet.',
            'Create one to group related tasks, files, pages, and chats.',
          ]),
      ],
      [
        { status: 500, json: { error: 'database down' } },
        (root) => assert.equal(text(root.querySelector('.projects-error')), 'database down'),
      ],
    ];
    for (const [list, check] of cases) {
      await projectsPage({ list });
      check($('#projects-root'));
      page.close();
      page = null;
    }
  });
});

test('projects: the dashboard', async (t) => {
  await it(t, 'sections in kind order with totals, texts, "+n more" and "Nothing here yet."', async () => {
    await projectsPage();
    await openLaunch();
    assert.equal(text($('.project-head h3')), 'Launch');
    const sections = $$('.project-section');
    assert.deepEqual(
      sections.map((s) => s.getAttribute('data-section')),
      ['tasks', 'files', 'pages', 'stash', 'chats'],
    );
    const items = (key) =>
      Array.from(
        $(`[data-section="${key}"]`).querySelectorAll('.project-item'),
        (i) => text(i.querySelector('.project-item-label')) + '|' + text(i.querySelector('.project-item-sub')),
      );
    assert.deepEqual(items('tasks'), ['Write copy|todo', 'T2|done']);
    assert.deepEqual(items('files'), ['brief.pdf|']);
    assert.deepEqual(items('stash'), [`${'n'.repeat(60)}|Example`, 'https://a.example/x|', 'Stashed item|']);
    assert.deepEqual(items('chats'), ['Chat|']);
    assert.equal(text($('[data-section="pages"] .project-nothing')), 'Nothing here yet.');
    assert.equal(text($('[data-section="stash"] .project-more')), '+9 more');
    assert.equal($('[data-section="tasks"] .project-more'), null);
    assert.equal(
      $('[data-section="stash"] .project-section-title').getAttribute('title'),
      'View all Stash in this project',
    );
    assert.equal(
      $('[data-section="chats"] .project-section-title').getAttribute('title'),
      null,
      'chats have no View all',
    );
    assert.equal($('[data-section="pages"] [data-action="projectsAdd"]').getAttribute('title'), 'Add Pages');
  });

  await it(t, 'a failed dashboard shows its error', async () => {
    await projectsPage({ routes: { 'GET /app/projects/p1': { status: 404, json: { error: 'not_found' } } } });
    await openLaunch();
    assert.equal(text($('.projects-error')), 'not_found');
    page.app.screens.projects.open('p2');
    await flush();
    assert.equal(text($('.projects-error')), 'no route GET /app/projects/p2');
  });

  await it(t, 'removing an item is at once and sends the right request; a failure reloads', async () => {
    const svc = await projectsPage({ routes: { 'DELETE /app/projects/p1/stash/s2': {} } });
    await openLaunch();
    await click($('[data-section="stash"] [data-item-id="s2"] .project-item-remove'));
    assert.deepEqual(
      Array.from($$('[data-section="stash"] .project-item'), (i) => i.getAttribute('data-item-id')),
      ['s1', 's3'],
    );
    assert.equal(text($('[data-section="stash"] .project-section-total')), '11');
    assert.equal(text($('[data-section="stash"] .project-more')), '+9 more');
    assert.deepEqual(
      svc.sent('DELETE', '/app/projects/p1/stash/').map((r) => r.path),
      ['/app/projects/p1/stash/s2'],
    );

    await click($('[data-section="tasks"] [data-item-id="T1"] .project-item-remove'));
    assert.deepEqual(
      svc.sent('POST', '/app/projects/assign').map((r) => r.body),
      [{ itemType: 'task', itemId: 'T1', projectId: null }],
    );
    assert.equal(text($('[data-section="tasks"] .project-section-total')), '1');

    svc.route('POST /app/projects/assign', { status: 500, json: { error: 'cannot move that chat' } });
    const reads = svc.sent('GET', '/app/projects/p1').length;
    await click($('[data-section="chats"] [data-item-id="c1"] .project-item-remove'));
    assert.deepEqual(toasts(), ['cannot move that chat']);
    assert.equal(svc.sent('GET', '/app/projects/p1').length, reads + 1, 'the dashboard is read again');
    await flush();
    assert.ok($('[data-section="chats"] [data-item-id="c1"]'), 'the service still has the chat in the project');
  });

  await it(t, 'a total never drops below zero', async () => {
    await projectsPage({
      routes: { 'GET /app/projects/p1': dashboard({ pages: { items: [{ id: 'g1', slug: 'plan' }], total: 0 } }) },
    });
    await openLaunch();
    await click($('[data-section="pages"] .project-item-remove'));
    assert.equal(text($('[data-section="pages"] .project-section-total')), '0');
    assert.equal(text($('[data-section="pages"] .project-nothing')), 'Nothing here yet.');
  });

  await it(t, 'opening an item switches screens and acts after the delay', async () => {
    await projectsPage({
      routes: {
        'GET /app/tasks': { tasks: [] },
        'GET /app/tasks/meta': { agents: [], members: [], tags: [] },
        'GET /app/tasks/T1': { task: task('T1', { title: 'Write copy' }) },
        'GET /app/pages': { pages: [] },
        'GET /app/pages/g1': { page: { id: 'g1', title: 'Plan', content: '' } },
        'GET /app/stash': { items: [] },
        'GET /app/stash/s2': { item: { id: 's2', title: 'A link', url: 'https://a.example/x' } },
        'GET /app/quick-chat/conversations/c1': {
          messages: [{ role: 'assistant', content: 'Hello from the project' }],
        },
        'GET /app/projects/p1': dashboard({ pages: { items: [{ id: 'g1', title: 'Plan' }], total: 1 } }),
      },
    });
    page.bridge.on('open_kitebin_file', { action: 'opened' });
    const cases = [
      ['tasks', 'T1', 'tasks', 140, () => page.doc.getElementById('task-title')?.value === 'Write copy'],
      [
        'pages',
        'g1',
        'pages',
        140,
        () => page.app.state.pages.current?.id === 'g1' && page.app.state.pages.listCollapsed,
      ],
      [
        'files',
        'f1',
        'files',
        160,
        () =>
          JSON.stringify(page.bridge.callsOf('open_kitebin_file').map((c) => c.args)) ===
          '[{"id":"f1","filename":"brief.pdf"}]',
      ],
      ['chats', 'c1', 'quickChat', 140, () => text($('#qc-messages')).includes('Hello from the project')],
      ['stash', 's2', 'stash', 140, () => text($('.stash-detail-title')) === 'A link'],
    ];
    for (const [key, id, panel, delay, opened] of cases) {
      switchPanel(page.app, 'projects');
      await flush();
      await openLaunch();
      await click($(`[data-section="${key}"] .project-item[data-item-id="${id}"]`));
      assert.equal(page.app.state.panel, panel, key);
      await later(delay - 20);
      assert.ok(!opened(), `${key} waits for its screen`);
      await later(40);
      assert.ok(opened(), `${key} opened`);
    }
  });

  await it(t, "View all sets the other screen's project filter, by click or key", async () => {
    const svc = await projectsPage({
      routes: {
        'GET /app/tasks': { tasks: [] },
        'GET /app/tasks/meta': { agents: [], members: [], tags: [] },
        'GET /app/pages': { pages: [] },
        'GET /app/stash': { items: [] },
      },
    });
    page.app.state.files.page = 4;
    const cases = [
      ['tasks', 'click', () => svc.sent('GET', '/app/tasks?').some((r) => r.path.includes('projectId=p1'))],
      ['pages', 'Enter', () => svc.sent('GET', '/app/pages?').some((r) => r.path.includes('projectId=p1'))],
      [
        'files',
        ' ',
        () => page.bridge.callsOf('list_kitebin_files').some((c) => c.args.projectId === 'p1' && !('offset' in c.args)),
      ],
      [
        'stash',
        'click',
        () => svc.sent('GET', '/app/stash?').some((r) => r.path === '/app/stash?limit=30&projectId=p1'),
      ],
    ];
    for (const [key, how, filtered] of cases) {
      switchPanel(page.app, 'projects');
      await flush();
      await openLaunch();
      const title = $(`[data-section="${key}"] .project-section-title`);
      if (how === 'click') title.click();
      else title.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: how, bubbles: true, cancelable: true }));
      await flush();
      assert.equal(page.app.state.panel, key, key);
      assert.ok(filtered(), `${key} lists this project`);
    }
  });

  await it(t, 'a dashboard opened right after entering the screen is not replaced by the list', async () => {
    let answerList;
    await projectsPage({
      routes: {
        'GET /app/projects': () =>
          new Promise((r) => {
            answerList = () => r({ projects: [LAUNCH] });
          }),
      },
    });
    // The Chats screen's "Open project": switch, then open.
    page.doc.body.insertAdjacentHTML(
      'beforeend',
      '<button id="open-p" data-action="quickChatOpenProject" data-id="p1"></button>',
    );
    await click($('#open-p'));
    await flush();
    answerList();
    await flush();
    assert.equal(text($('.project-head h3')), 'Launch');
    assert.equal($('.project-card'), null);
  });
});

test('projects: the add dialog', async (t) => {
  const add = (key, items, extra = {}) => ({
    key,
    projectId: 'p1',
    items,
    added: new Set(),
    members: new Set(),
    pending: new Set(),
    ...extra,
  });

  await t.test('candidates: not in this project, matching the search, "in" where they are, at most 100', () => {
    const tasks = [
      { id: 'a', title: 'Alpha', project: { id: 'p1', name: 'Launch' } },
      { id: 'b', title: 'Beta', project: { id: 'p2', name: 'Research' } },
      { id: 'c', title: '' },
      { id: 'd', title: 'alphabet' },
    ];
    const rows = (a, q) => candidateRows(a, q).map((r) => `${r.label}|${r.where}`);
    assert.deepEqual(rows(add('tasks', tasks), ''), ['Beta|in Research', 'c|', 'alphabet|']);
    assert.deepEqual(rows(add('tasks', tasks), '  ALPHA '), ['alphabet|']);
    assert.deepEqual(rows(add('tasks', tasks, { added: new Set(['d']) }), ''), ['Beta|in Research', 'c|']);
    const stash = [
      { id: 1, title: 'Kept', projects: [{ id: 'p1' }] },
      { id: 2, url: 'https://x.example', projects: [{ id: 'p2' }, { id: 'p3' }] },
      { id: 3, note: 'z'.repeat(80), projects: [{ id: 'p2' }] },
      { id: 4 },
    ];
    assert.deepEqual(rows(add('stash', stash), ''), [
      'https://x.example|in 2 projects',
      `${'z'.repeat(60)}|in 1 project`,
      'Stashed item|',
    ]);
    const files = [{ id: 'f1', filename: 'a.txt' }, { id: 'f2', original_name: 'b.txt' }, { id: 'f3' }];
    assert.deepEqual(rows(add('files', files, { members: new Set(['f1']) }), ''), ['b.txt|', 'File|']);
    assert.deepEqual(rows(add('pages', [{ id: 1, slug: 's' }, { id: 2 }]), ''), ['s|', 'Untitled|']);
    assert.deepEqual(rows(add('chats', [{ id: 1 }]), ''), ['Chat|']);
    const many = Array.from({ length: 250 }, (_, i) => ({
      id: i,
      title: `Task ${i}`,
      project: i % 2 ? { id: 'p1' } : null,
    }));
    const capped = candidateRows(add('tasks', many), 'task');
    assert.equal(capped.length, MAX_ROWS);
    assert.ok(
      capped.every((r) => Number(r.label.split(' ')[1]) % 2 === 0),
      'none of this project',
    );
  });

  await t.test('the list in a reply: its own key, then files, then items, then the reply itself', () => {
    const cases = [
      [{ tasks: [1], files: [2] }, 'tasks', [1]],
      [{ files: [2], items: [3] }, 'tasks', [2]],
      [{ items: [3] }, 'pages', [3]],
      [[4], 'pages', [4]],
      [{ tasks: 'no' }, 'tasks', []],
      [null, 'tasks', []],
    ];
    for (const [reply, key, want] of cases) assert.deepEqual(listOf(reply, key), want);
  });

  await it(t, 'each kind reads its own source; a row is added first and leaves the list', async () => {
    const svc = await projectsPage({
      routes: {
        'GET /app/tasks': {
          tasks: [{ id: 'T9', title: 'Budget', status: 'todo', updated_at: 'u', description: 'long' }],
        },
        'GET /app/pages': { pages: [{ id: 'g9', title: 'Roadmap', slug: 'roadmap', content: 'x' }] },
        'GET /app/stash': {
          items: [{ id: 's9', kind: 'webpage', url: 'https://b.example', title: 'B', projects: [] }],
        },
        'POST /app/projects/p1/stash/s9': {},
        'GET /app/quick-chat/conversations': { conversations: [{ id: 'c9', title: 'Planning', updated_at: 'u9' }] },
      },
    });
    page.bridge.on('list_kitebin_files', (a) =>
      a.projectId
        ? { files: [{ id: 'f1' }] }
        : {
            files: [
              { id: 'f1', filename: 'brief.pdf' },
              { id: 'f9', filename: 'notes.md', mime_type: 'text/markdown', created_at: 'c' },
            ],
          },
    );
    await openLaunch();
    const cases = [
      ['tasks', 'Budget', 'assign', { id: 'T9', title: 'Budget', status: 'todo', updated_at: 'u' }],
      ['pages', 'Roadmap', 'assign', { id: 'g9', slug: 'roadmap', title: 'Roadmap', updated_at: undefined }],
      [
        'files',
        'notes.md',
        'assign',
        {
          id: 'f9',
          original_name: 'notes.md',
          filename: 'notes.md',
          mime_type: 'text/markdown',
          extension: 'md',
          created_at: 'c',
        },
      ],
      [
        'stash',
        'B',
        'stash',
        {
          id: 's9',
          kind: 'webpage',
          url: 'https://b.example',
          title: 'B',
          note: undefined,
          site_name: undefined,
          image_url: undefined,
          created_at: undefined,
        },
      ],
      ['chats', 'Planning', 'assign', { id: 'c9', title: 'Planning', origin: 'web', activity_at: 'u9' }],
    ];
    for (const [key, label, how, record] of cases) {
      await click($(`[data-section="${key}"] [data-action="projectsAdd"]`));
      assert.equal(text($('#projects-dialog h3')), `Add ${key[0].toUpperCase()}${key.slice(1)}`);
      const labels = $$('.projects-add-label').map(text);
      assert.deepEqual(labels, [label], `${key}: only what is not in the project`);
      const total = Number(text($(`[data-section="${key}"] .project-section-total`)));
      await click($('.projects-add-row'));
      assert.equal(text($('#projects-add-list')), 'Nothing to add.');
      assert.equal(
        text($(`[data-section="${key}"] .project-item .project-item-label`)),
        label === 'notes.md' ? 'notes.md' : label,
      );
      assert.equal(Number(text($(`[data-section="${key}"] .project-section-total`))), total + 1);
      assert.deepEqual(page.app.state.projects.current.sections[key].items[0], record);
      await click($('#projects-dialog .modal-foot .btn'));
      assert.equal($('#projects-dialog'), null);
      if (how === 'stash')
        assert.deepEqual(
          svc.sent('POST', '/app/projects/p1/stash/').map((r) => r.path),
          ['/app/projects/p1/stash/s9'],
        );
    }
    assert.deepEqual(
      svc.sent('POST', '/app/projects/assign').map((r) => r.body.itemType),
      ['task', 'page', 'file', 'chat'],
    );
  });

  await it(
    t,
    'a failed add undims the row; a failed load shows its text; a pasted link is stashed into the project',
    async () => {
      const svc = await projectsPage({
        routes: {
          'GET /app/tasks': { tasks: [{ id: 'T9', title: 'Budget' }] },
          'POST /app/projects/assign': { status: 400, json: { error: 'task is locked' } },
          'GET /app/pages': { status: 500, json: { error: 'pages are down' } },
          'GET /app/stash': { items: [] },
          'POST /app/stash': ({ body }) => ({ item: { id: 's10', url: body.url } }),
        },
      });
      await openLaunch();
      await click($('[data-section="tasks"] [data-action="projectsAdd"]'));
      await click($('.projects-add-row'));
      assert.deepEqual(toasts(), ['task is locked']);
      assert.ok(!$('.projects-add-row').classList.contains('is-pending'));
      assert.equal(text($('[data-section="tasks"] .project-section-total')), '2');

      await click($('[data-section="pages"] [data-action="projectsAdd"]'));
      assert.equal(text($('#projects-add-list')), 'pages are down');

      await click($('[data-section="stash"] [data-action="projectsAdd"]'));
      const url = $('#projects-add-url');
      assert.equal(url.getAttribute('placeholder'), 'Paste a link to stash into this project');
      url.value = ' https://new.example ';
      url.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      await flush();
      assert.deepEqual(
        svc.sent('POST', '/app/stash').map((r) => r.body),
        [{ url: 'https://new.example', projectId: 'p1', source: 'desktop' }],
      );
      assert.equal(url.value, '');
      assert.equal(text($('[data-section="stash"] .project-item-label')), 'https://new.example');
    },
  );

  await it(t, 'the search filters on every key', async () => {
    await projectsPage({
      routes: {
        'GET /app/tasks': {
          tasks: [
            { id: 1, title: 'Budget' },
            { id: 2, title: 'Roadmap' },
          ],
        },
      },
    });
    await openLaunch();
    await click($('[data-section="tasks"] [data-action="projectsAdd"]'));
    assert.equal($('#projects-add-search').getAttribute('placeholder'), 'Search tasks…');
    type($('#projects-add-search'), 'road');
    assert.deepEqual($$('.projects-add-label').map(text), ['Roadmap']);
    type($('#projects-add-search'), 'zzz');
    assert.equal(text($('#projects-add-list')), 'Nothing to add.');
  });
});

test('projects: the form', async (t) => {
  await it(t, 'a new project: trimmed name, description as typed, colour or null; the list reloads', async () => {
    const svc = await projectsPage({ routes: { 'POST /app/projects': { project: { id: 'p3' } } } });
    await click($('[data-action="projectsNew"]'));
    assert.equal(text($('#projects-dialog h3')), 'New project');
    assert.deepEqual($$('.projects-mode').map(text), ['Manual', 'Create with AI']);
    assert.equal($('#projects-form-save').textContent, 'Create');
    await click($('[data-action="projectsFormSave"]'));
    assert.equal(svc.sent('POST', '/app/projects').length, 0, 'no name: nothing sent');
    assert.equal(page.doc.activeElement, $('#projects-form-name'));
    $('#projects-form-name').value = '  Garden  ';
    $('#projects-form-desc').value = ' beds ';
    await click($('.projects-swatch[data-color="#10b981"]'));
    const lists = svc.sent('GET', '/app/projects').length;
    await click($('[data-action="projectsFormSave"]'));
    assert.deepEqual(
      svc.sent('POST', '/app/projects').map((r) => r.body),
      [{ name: 'Garden', description: ' beds ', color: '#10b981' }],
    );
    assert.equal($('#projects-dialog'), null);
    assert.equal(svc.sent('GET', '/app/projects').length, lists + 1);
  });

  await it(
    t,
    'editing: no mode switch, the current colour chosen, the head redrawn; a failure keeps the dialog',
    async () => {
      const svc = await projectsPage({
        routes: { 'PUT /app/projects/p1': ({ body }) => ({ project: { ...LAUNCH, ...body } }) },
      });
      await openLaunch();
      await click($('[data-action="projectsEdit"]'));
      assert.equal(text($('#projects-dialog h3')), 'Edit project');
      assert.equal($('.projects-mode'), null);
      assert.equal($('#projects-form-name').value, 'Launch');
      assert.equal($('.projects-swatch.active').getAttribute('data-color'), '#3b82f6');
      await click($('.projects-swatch[data-color=""]'));
      $('#projects-form-name').value = 'Launch 2';
      await click($('[data-action="projectsFormSave"]'));
      assert.deepEqual(svc.sent('PUT', '/app/projects/p1')[0].body, {
        name: 'Launch 2',
        description: 'Ship it',
        color: null,
      });
      assert.equal(text($('.project-head h3')), 'Launch 2');
      svc.route('PUT /app/projects/p1', { status: 409, json: { error: 'name taken' } });
      await click($('[data-action="projectsEdit"]'));
      await click($('[data-action="projectsFormSave"]'));
      assert.deepEqual(toasts(), ['name taken']);
      assert.ok($('#projects-dialog'));
    },
  );

  await it(t, 'without the wizard there is no AI side', async () => {
    await projectsPage({ list: { projects: [] } });
    await click($('[data-action="projectsNew"]'));
    assert.equal($('.projects-mode'), null);
    assert.equal($('#projects-ai-start'), null);
  });

  await it(
    t,
    'with AI: both fields needed, then the project and its set-up chat, which the Chats screen sends',
    async () => {
      const svc = await projectsPage({
        routes: {
          'POST /app/projects': { project: { id: 'p7' } },
          'POST /app/quick-chat/conversations': { conversation: { id: 'conv-7', agent_id: 'project-creation' } },
          'GET /app/quick-chat/conversations/conv-7': { messages: [] },
          'GET /app/quick-chat/conversations': { conversations: [] },
        },
      });
      page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      await click($('[data-action="projectsNewAi"]'));
      assert.ok(!$('[data-side="ai"]').classList.contains('hidden'));
      assert.equal(page.doc.activeElement, $('#projects-ai-name'));
      $('#projects-ai-name').value = 'Water app';
      await click($('#projects-ai-start'));
      assert.equal(text($('#projects-ai-error')), 'Add a name and a short description.');
      assert.equal(page.doc.activeElement, $('#projects-ai-desc'));
      $('#projects-ai-desc').value = ' Remind me to drink ';
      await click($('#projects-ai-start'));
      assert.deepEqual(svc.sent('POST', '/app/projects')[0].body, {
        name: 'Water app',
        description: 'Remind me to drink',
      });
      assert.deepEqual(svc.sent('POST', '/app/quick-chat/conversations')[0].body, {
        agent_id: 'project-creation',
        agent_context: { projectId: 'p7' },
        title: 'Set up: Water app',
      });
      await flush();
      assert.equal($('#projects-dialog'), null);
      assert.equal(page.app.state.panel, 'quickChat');
      assert.equal(page.app.state.chat.conversationId, 'conv-7');
      assert.deepEqual(
        page.bridge.callsOf('quick_chat_stream').map((c) => c.args.body.message),
        ['Remind me to drink'],
      );
    },
  );

  await it(
    t,
    'with AI: a chat that does not start leaves no project behind, and a retry makes no second one',
    async () => {
      for (const removable of [true, false]) {
        const made = [];
        let chats = 0;
        await projectsPage({
          routes: {
            'POST /app/projects': () => {
              made.push(`p${made.length + 7}`);
              return { project: { id: made.at(-1) } };
            },
            'DELETE /app/projects/p7': () =>
              removable ? (made.splice(0, 1), {}) : { status: 500, json: { error: 'busy' } },
            'POST /app/quick-chat/conversations': () =>
              ++chats === 1 ? { status: 503, json: { error: 'chat is down' } } : { conversation: { id: 'conv-7' } },
            'GET /app/quick-chat/conversations': { conversations: [] },
          },
        });
        page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
        await click($('[data-action="projectsNewAi"]'));
        $('#projects-ai-name').value = 'Water app';
        $('#projects-ai-desc').value = 'Remind me';
        await click($('#projects-ai-start'));
        assert.equal(text($('#projects-ai-error')), 'chat is down');
        assert.deepEqual(made, removable ? [] : ['p7'], 'removed, or kept for the retry');
        await click($('#projects-ai-start'));
        assert.equal(made.length, 1, `one project after the retry (${removable ? 'removed' : 'kept'})`);
        assert.equal(page.app.state.chat.conversationId, 'conv-7');
        page.close();
        page = null;
      }
    },
  );

  await it(t, 'with AI: failures show in the form and the button comes back', async () => {
    const cases = [
      [{ 'POST /app/projects': {} }, 'Could not create project.'],
      [
        { 'POST /app/projects': { project: { id: 'p7' } }, 'POST /app/quick-chat/conversations': {} },
        'Could not start the wizard chat.',
      ],
      [
        { 'POST /app/projects': { status: 402, json: { error: 'upgrade to create projects' } } },
        'upgrade to create projects',
      ],
    ];
    for (const [routes, error] of cases) {
      await projectsPage({ routes });
      await click($('[data-action="projectsNew"]'));
      await click($('[data-action="projectsFormMode"][data-mode="ai"]'));
      assert.equal(page.doc.activeElement, $('#projects-ai-name'));
      $('#projects-ai-name').value = 'A';
      $('#projects-ai-desc').value = 'B';
      await click($('#projects-ai-start'));
      assert.equal(text($('#projects-ai-error')), error);
      assert.equal($('#projects-ai-start').textContent, 'Start');
      assert.equal($('#projects-ai-start').disabled, false);
      page.close();
      page = null;
    }
  });
});

test('projects: deleting', async (t) => {
  await it(
    t,
    'kinds with no items cannot be ticked; the master box ticks all, shows mixed, and the ticked types are sent',
    async () => {
      const svc = await projectsPage({ routes: { 'DELETE /app/projects/p1': { skipped: { tasks: ['T1', 'T2'] } } } });
      await openLaunch();
      await click($('[data-action="projectsDelete"]'));
      assert.equal(
        text($('#projects-dialog .modal-body p')),
        'Delete Launch? By default its tasks, files, pages, and chats are kept — they just leave the project.',
      );
      const boxes = () => $$('input[data-delete-type]');
      assert.deepEqual(
        boxes().map((b) => `${b.getAttribute('data-delete-type')}:${b.disabled}`),
        ['task:false', 'file:false', 'page:true', 'chat:false'],
      );
      assert.deepEqual($$('.projects-delete-kinds label').map(text), [
        'Tasks (2)',
        'Files (1)',
        'Pages (0)',
        'Chats (1)',
      ]);
      const master = $('#projects-delete-all');
      master.checked = true;
      master.dispatchEvent(new page.win.Event('change', { bubbles: true }));
      assert.deepEqual(
        boxes().map((b) => b.checked),
        [true, true, false, true],
      );
      assert.equal(master.checked, true);
      const files = boxes()[1];
      files.checked = false;
      files.dispatchEvent(new page.win.Event('change', { bubbles: true }));
      assert.equal(master.indeterminate, true);
      assert.equal(master.checked, false);
      await click($('#projects-delete-go'));
      assert.deepEqual(svc.sent('DELETE', '/app/projects/p1')[0].body, { deleteItems: ['task', 'chat'] });
      assert.equal($('#projects-dialog'), null);
      assert.deepEqual(toasts(), ['2 tasks kept — they belong to runbooks.']);
      assert.ok($('.project-card'), 'back on the list');
    },
  );

  await it(t, 'nothing ticked sends an empty list; a failure gives the button back', async () => {
    const svc = await projectsPage({
      routes: { 'DELETE /app/projects/p1': { status: 500, json: { error: 'try later' } } },
    });
    await openLaunch();
    await click($('[data-action="projectsDelete"]'));
    await click($('#projects-delete-go'));
    assert.deepEqual(svc.sent('DELETE', '/app/projects/p1')[0].body, { deleteItems: [] });
    assert.deepEqual(toasts(), ['try later']);
    assert.equal($('#projects-delete-go').textContent, 'Delete');
    assert.equal($('#projects-delete-go').disabled, false);
    svc.route('DELETE /app/projects/p1', { skipped: { tasks: ['T1'] } });
    await click($('#projects-delete-go'));
    assert.deepEqual(toasts().slice(1), ['1 task kept — they belong to runbooks.']);
  });

  await it(t, 'a failed list read after the dialog is still a toast-free error on the screen', async () => {
    const svc = await projectsPage({ routes: { 'DELETE /app/projects/p1': {} } });
    await openLaunch();
    svc.route('GET /app/projects', { status: 503, json: { error: 'maintenance' } });
    await click($('[data-action="projectsDelete"]'));
    await click($('#projects-delete-go'));
    assert.deepEqual(toasts(), []);
    assert.equal(text($('.projects-error')), 'maintenance');
  });
});

test('projects: a dead bridge is a failure, not a hang', async (t) => {
  await it(t, 'the list says what failed', async () => {
    page = makePage();
    signIn(page.app);
    page.bridge.on('projects_request', fail('Network error: connection refused'));
    switchPanel(page.app, 'projects');
    await flush();
    assert.equal(text($('.projects-error')), 'Network error: connection refused');
  });
});
