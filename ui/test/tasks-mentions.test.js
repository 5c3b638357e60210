import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const byId = (id) => page.doc.getElementById(id);
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const META = {
  agents: [],
  members: [],
  tags: [],
  team_role: 'owner',
  github: { connected: true, repos: [{ full_name: 'acme/web', private: true }, { full_name: 'acme/api' }] },
};
const PAGES = [
  { id: 'pg1', slug: 'launch', title: 'Launch plan' },
  { id: 'pg2', slug: 'notes', title: '' },
];
const RUNBOOKS = [{ id: 'rb1', public_id: 'rb-weekly', name: 'Weekly review', color: '#f00' }];

async function editorPage({
  meta = META,
  tasks = [task('AB23-CD45')],
  mentions = () => ok({ results: [] }),
  routes = {},
  runbooks = ok({ runbooks: RUNBOOKS }),
} = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks },
    'GET /app/tasks/meta': meta,
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/AB23-CD45/comments': { comments: [] },
    'GET /app/tasks/AB23-CD45/attachments': { attachments: [] },
    ...Object.fromEntries(tasks.map((x) => [`GET /app/tasks/${x.id}`, { task: x }])),
    ...routes,
  });
  const searches = [];
  page.bridge.on('quick_chat_request', ({ args }) => {
    searches.push(args.path);
    return mentions(args);
  });
  page.bridge.on('pages_request', ok({ pages: PAGES }));
  page.bridge.on('runbooks_request', runbooks);
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { svc, searches };
}

// Types into the box at the end of its last text node, the caret after it, and runs the input.
function type(box, value) {
  let node = box.lastChild;
  if (!node || node.nodeType !== 3) {
    node = page.doc.createTextNode('');
    box.appendChild(node);
  }
  node.nodeValue += value;
  const r = page.doc.createRange();
  r.setStart(node, node.nodeValue.length);
  r.collapse(true);
  page.win.getSelection().removeAllRanges();
  page.win.getSelection().addRange(r);
  box.dispatchEvent(new page.win.Event('input', { bubbles: true }));
}
const key = (el, k) =>
  el.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const menu = () => byId('task-description-mentions');
const menuOpen = () => !!menu() && !menu().classList.contains('hidden');
const rows = () => Array.from(page.doc.querySelectorAll('#task-description-mentions .qc-mention-row'), text);

test('mention editor in the task description', async (t) => {
  await it(t, 'a chip goes in as its token; the text form draws back as the same chips (round trip)', async () => {
    const taskText = 'Fix @[Task: AB23-CD45 Login] with @[Page: Plan v2] and @[Repo: acme/web]\nsecond line';
    await editorPage({ tasks: [task('AB23-CD45'), task('ZZ23-CD45', { description: taskText })] });
    await openEditor(page.app, 'ZZ23-CD45');
    const box = byId('task-description');
    assert.deepEqual(
      Array.from(box.querySelectorAll('.qc-chip'), (c) => [c.getAttribute('data-type'), c.getAttribute('data-label')]),
      [
        ['task', 'AB23-CD45 Login'],
        ['page', 'Plan v2'],
        ['repo', 'acme/web'],
      ],
    );
    assert.equal(board(page.app).editor.desc.text(), taskText);
    box.appendChild(page.doc.createElement('br'));
    const div = page.doc.createElement('div');
    div.textContent = 'third\u00a0line';
    box.appendChild(div);
    box.appendChild(page.doc.createElement('br'));
    assert.equal(
      board(page.app).editor.desc.text(),
      `${taskText}\nthird line`,
      'blocks, breaks and no-break spaces; trailing breaks go',
    );
  });

  await it(
    t,
    'a search 140 ms after the last key; "Searching…", "Recent", the entries, and a chip from Enter',
    async () => {
      const { searches } = await editorPage({
        mentions: () =>
          ok({
            recent: true,
            results: [
              { type: 'stash', id: 's1', label: 'Clip [old]', sublabel: 'example.com' },
              { type: 'task', id: 't1', label: 'Fix' },
            ],
          }),
      });
      await openEditor(page.app, null);
      const box = byId('task-description');
      assert.ok(box.classList.contains('mention-empty'), 'an empty box shows its placeholder');
      type(box, 'see @cl');
      assert.ok(menuOpen());
      assert.equal(text(menu()), 'Searching…');
      advance(mock.timers, 100);
      type(box, 'i');
      advance(mock.timers, 139);
      assert.deepEqual(searches, []);
      advance(mock.timers, 1);
      await flush();
      assert.deepEqual(searches, ['/app/quick-chat/mentions?types=task,page,file,repo,stash&q=cli']);
      assert.equal(text(menu().querySelector('.qc-mention-heading')), 'Recent');
      assert.deepEqual(rows(), ['Clip [old]Stash · example.com', 'FixTask']);
      key(box, 'ArrowUp');
      key(box, 'ArrowDown');
      key(box, 'ArrowDown');
      assert.ok(menu().querySelectorAll('.qc-mention-row')[1].classList.contains('active'), 'the keys wrap around');
      key(box, 'ArrowUp');
      key(box, 'Enter');
      assert.equal(menuOpen(), false);
      assert.equal(
        board(page.app).editor.desc.text(),
        'see @[Stash: Clip old] ',
        'the label loses "[" and "]"; a blank follows',
      );
      assert.ok(!box.classList.contains('mention-empty'));
      assert.equal(box.querySelector('.qc-chip').getAttribute('contenteditable'), 'false');
    },
  );

  await it(
    t,
    'only the latest search counts; a failure or no results close the menu; Escape and blur close it',
    async () => {
      const replies = [];
      await editorPage({
        mentions: () => {
          const d = deferred();
          replies.push(d);
          return d.promise;
        },
      });
      await openEditor(page.app, null);
      const box = byId('task-description');
      type(box, '@a');
      advance(mock.timers, 150);
      type(box, 'b');
      advance(mock.timers, 150);
      replies[1].resolve(ok({ results: [{ type: 'task', id: 'new', label: 'New' }] }));
      await flush();
      replies[0].resolve(ok({ results: [{ type: 'task', id: 'old', label: 'Old' }] }));
      await flush();
      assert.deepEqual(rows(), ['NewTask']);
      key(box, 'Escape');
      assert.equal(menuOpen(), false);
      type(box, 'c');
      advance(mock.timers, 150);
      replies[2].resolve({ fail: 'down' });
      await flush();
      assert.equal(menuOpen(), false, 'a failed search closes the menu');
      type(box, 'd');
      advance(mock.timers, 150);
      replies[3].resolve(ok({ results: [{ type: 'task', id: 'x', label: 'X' }] }));
      await flush();
      assert.ok(menuOpen());
      box.dispatchEvent(new page.win.Event('blur'));
      advance(mock.timers, 149);
      assert.ok(menuOpen());
      advance(mock.timers, 1);
      assert.equal(menuOpen(), false, 'losing the focus closes it 150 ms later');
      type(box, ' mail@x');
      assert.equal(menuOpen(), false, 'an "@" after a letter opens nothing');
    },
  );

  await it(t, 'a click chooses; a paste goes in as plain text', async () => {
    await editorPage({ mentions: () => ok({ results: [{ type: 'task', id: 'AB23-CD45', label: 'Task AB23-CD45' }] }) });
    await openEditor(page.app, null);
    const box = byId('task-description');
    type(box, '@ta');
    advance(mock.timers, 140);
    await flush();
    const pressed = new page.win.MouseEvent('mousedown', { bubbles: true, cancelable: true });
    menu().querySelector('.qc-mention-row').dispatchEvent(pressed);
    assert.ok(pressed.defaultPrevented, 'a press on the menu keeps the focus in the box');
    menu().querySelector('.qc-mention-row').click();
    assert.equal(board(page.app).editor.desc.text(), '@[Task: Task AB23-CD45] ');
    const paste = new page.win.Event('paste', { bubbles: true, cancelable: true });
    paste.clipboardData = { getData: (kind) => (kind === 'text/plain' ? 'plain words' : '<b>rich</b>') };
    box.dispatchEvent(paste);
    assert.ok(paste.defaultPrevented);
    assert.equal(box.querySelector('b'), null);
    assert.match(box.textContent, /plain words/);
  });
});

test('what a mention adds to the task', async (t) => {
  const pick = async (result) => {
    const box = byId('task-description');
    page.bridge.on('quick_chat_request', ok({ results: [result] }));
    type(box, ' @x');
    advance(mock.timers, 140);
    await flush();
    key(box, 'Enter');
    await flush();
  };

  await it(t, 'a task and a page are linked, a repository of the form owner/name added once', async () => {
    await editorPage();
    await openEditor(page.app, null);
    const ed = board(page.app).editor;
    await pick({ type: 'task', id: 'QQ23-CD45', label: 'Other task' });
    await pick({ type: 'page', id: 'pg9', label: 'Specs' });
    await pick({ type: 'repo', id: 'Acme/Web', label: 'Acme/Web' });
    await pick({ type: 'repo', id: 'acme/web', label: 'acme/web' });
    await pick({ type: 'repo', id: 'not a repo', label: 'x' });
    await pick({ type: 'stash', id: 's1', label: 'Clip' });
    assert.deepEqual(ed.linked, [{ id: 'QQ23-CD45', title: 'Other task', status: '' }]);
    assert.deepEqual(ed.pages, [{ id: 'pg9', slug: '', title: 'Specs' }]);
    assert.deepEqual(ed.repositories, ['Acme/Web']);
    assert.equal(text(byId('task-additional-summary')), '2 links');
    assert.equal(byId('task-description').querySelectorAll('.qc-chip').length, 6, 'every choice is a chip');
  });

  await it(
    t,
    'a file is attached to an existing task at once, a duplicate warns; for a new task it waits',
    async () => {
      let already = false;
      const { svc } = await editorPage({
        routes: {
          'POST /app/tasks/AB23-CD45/attachments': () => ({ already_attached: already }),
          'PUT /app/tasks/AB23-CD45': {},
        },
      });
      await openEditor(page.app, 'AB23-CD45');
      await pick({ type: 'file', id: 'f1', label: 'report.pdf', sublabel: '2 MB' });
      assert.deepEqual(
        svc.sent('POST', '/app/tasks/AB23-CD45/attachments').map((r) => r.body),
        [{ fileId: 'f1', source: 'picker' }],
      );
      assert.deepEqual(toasts(), []);
      already = true;
      await pick({ type: 'file', id: 'f1', label: 'report.pdf' });
      assert.deepEqual(toasts(), ['That file is already attached to this task.']);
      // The chips typed into the description are edits: saved before the new task's editor opens.
      await openEditor(page.app, null);
      assert.equal(svc.sent('PUT', '/app/tasks/AB23-CD45').length, 1);
      await pick({ type: 'file', id: 'f2', label: 'notes.txt', sublabel: '3 KB' });
      assert.deepEqual(
        board(page.app).editor.pending.map((p) => [p.fileId, p.name, p.size]),
        [['f2', 'notes.txt', '3 KB']],
      );
      assert.equal(svc.sent('POST', '/app/tasks/AB23-CD45/attachments').length, 2);
    },
  );
});

test('task editor rows: repositories, linked pages and runbooks', async (t) => {
  await it(t, 'repository chips only with GitHub connected; only listed repositories, each once', async () => {
    await editorPage({ meta: { ...META, github: null } });
    await openEditor(page.app, null);
    assert.equal(byId('task-repo-input'), null);
    page.close();
    await editorPage();
    await openEditor(page.app, null);
    const input = byId('task-repo-input');
    assert.equal(input.placeholder, 'Search your exposed repositories…');
    input.value = 'WEB';
    input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.ok(byId('task-repo-suggest').querySelector('.bi-lock-fill'), 'a private repository is marked');
    key(input, 'Enter');
    input.value = 'nope/missing';
    key(input, ',');
    assert.equal(input.value, '', 'an unlisted repository is cleared, not added');
    input.value = 'acme/web';
    key(input, 'Tab');
    assert.deepEqual(board(page.app).editor.repositories, ['acme/web']);
    key(input, 'Backspace');
    assert.deepEqual(board(page.app).editor.repositories, []);
  });

  await it(t, 'pages and runbooks: suggestions, chips, the summary and the save body', async () => {
    const { svc } = await editorPage({ routes: { 'PUT /app/tasks/AB23-CD45': {} } });
    await openEditor(page.app, 'AB23-CD45');
    await flush();
    assert.equal(byId('task-additional').open, false, 'no links: the section starts closed');
    const pageInput = byId('task-page-input');
    pageInput.value = 'notes';
    pageInput.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    key(pageInput, 'Enter');
    const rbInput = byId('task-runbook-input');
    assert.ok(!byId('task-runbook-field').hidden, 'the runbook row shows once the list has loaded');
    rbInput.value = 'rb-week';
    rbInput.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    page.doc.querySelector('#task-runbook-suggest .tag-suggest-item').click();
    assert.deepEqual(
      Array.from(
        page.doc.querySelectorAll('#task-page-chips .chip, #task-runbook-chips .chip'),
        (c) => c.firstChild.textContent,
      ),
      ['notes', 'Weekly review'],
    );
    assert.equal(text(byId('task-additional-summary')), '2 links');
    byId('task-save-btn').click();
    await flush();
    const body = svc.sent('PUT', '/app/tasks/AB23-CD45')[0].body;
    assert.deepEqual([body.associatedPageIds, body.associatedRunbookIds], [['pg2'], ['rb1']]);
  });

  await it(
    t,
    'a task with links opens the section; the runbook row waits for its list unless the task has runbooks',
    async () => {
      const linked = task('AB23-CD45', { associated_pages: [{ id: 'pg1', slug: 'launch', title: 'Launch plan' }] });
      await editorPage({ tasks: [linked], runbooks: () => new Promise(() => {}) });
      await openEditor(page.app, 'AB23-CD45');
      assert.equal(byId('task-additional').open, true);
      assert.equal(text(byId('task-additional-summary')), '1 link');
      assert.ok(byId('task-runbook-field').hidden);
      page.close();
      await editorPage({
        tasks: [task('AB23-CD45', { runbooks: [{ id: 'rb1', name: 'Weekly review' }] })],
        runbooks: () => new Promise(() => {}),
      });
      await openEditor(page.app, 'AB23-CD45');
      assert.ok(!byId('task-runbook-field').hidden);
    },
  );
});
