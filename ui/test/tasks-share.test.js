import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { openShare, publicUrl } from '../src/tasks/share.js';
import { openSettings } from '../src/tasks/settings.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const shared = task('AB23-CD45', {
  is_public: true,
  share_token: 'tok 1',
  share_show_comments: true,
  share_show_assignee: false,
});

async function sharePage({ role = 'owner', t = shared, routes = {} } = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [t] },
    'GET /app/tasks/meta': { agents: [], members: [], tags: [], team_role: role },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/AB23-CD45': { task: t },
    'GET /app/tasks/AB23-CD45/attachments': { attachments: [] },
    'GET /app/tasks/AB23-CD45/comments': { comments: [] },
    'POST /app/tasks/AB23-CD45/share': ({ body }) => ({
      task: {
        ...t,
        is_public: true,
        share_token: t.share_token ?? 'new',
        share_show_comments: body.show_comments,
        share_show_assignee: body.show_assignee,
      },
    }),
    'DELETE /app/tasks/AB23-CD45/share': { task: { ...t, is_public: false, share_token: null } },
    'GET /app/tasks/shares': {
      shares: [
        {
          id: 'AB23-CD45',
          title: 'T',
          status: 'todo',
          show_comments: true,
          show_assignee: true,
          share_url: 'https://norvane.app/t/x',
        },
      ],
    },
    'GET /app/tasks/tags': { tags: [] },
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  await openEditor(page.app, 'AB23-CD45');
  await flush();
  return { ...page, svc };
}

const byId = (id) => page.doc.getElementById(id);

test('public links', async (t) => {
  assert.equal(publicUrl({ config: { siteUrl: 'https://norvane.app/' } }, shared), 'https://norvane.app/t/tok%201');
  assert.equal(publicUrl({ config: { siteUrl: 'https://norvane.app' } }, { ...shared, share_token: null }), '');
  assert.equal(publicUrl({ config: { siteUrl: 'https://norvane.app' } }, { ...shared, is_public: false }), '');

  await it(t, 'a single click on Stop sharing sends nothing and resets after 3 s; two clicks revoke', async () => {
    const { app, svc } = await sharePage();
    await openShare(app);
    assert.equal(byId('task-share-btn').title, 'Shared publicly — manage link');
    byId('share-stop').click();
    await flush();
    assert.equal(byId('share-stop').textContent, 'Click again to revoke');
    advance(mock.timers, 3000);
    assert.equal(byId('share-stop').textContent, 'Stop sharing');
    assert.equal(svc.sent('DELETE', '/app/tasks/AB23-CD45/share').length, 0);
    byId('share-stop').click();
    byId('share-stop').click();
    await flush();
    assert.equal(svc.sent('DELETE', '/app/tasks/AB23-CD45/share').length, 1);
    assert.ok(byId('share-create'), 'drawn again as private');
    assert.equal(byId('task-share-btn').title, 'Share with a public link');
  });

  await it(t, 'unticking Comments on a public task saves at once and keeps the address', async () => {
    const { app, svc, win } = await sharePage();
    await openShare(app);
    const before = byId('share-url').value;
    const box = byId('share-comments');
    box.checked = false;
    box.dispatchEvent(new win.Event('change', { bubbles: true }));
    await flush();
    assert.deepEqual(svc.sent('POST', '/app/tasks/AB23-CD45/share')[0].body, {
      show_comments: false,
      show_assignee: false,
    });
    assert.equal(byId('share-url').value, before);
  });

  await it(t, 'creating a link draws the address; Escape closes the popover', async () => {
    const { app, win, doc } = await sharePage({ t: task('AB23-CD45', { is_public: false }) });
    await openShare(app);
    byId('share-create').click();
    await flush();
    assert.equal(byId('share-url').value, 'https://norvane.app/t/new');
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(byId('task-share-popover'), null);
    assert.ok(byId('task-editor'), 'the editor stays');
  });

  await it(t, 'a task read that answers after the editor closed draws no pop-over', async () => {
    let hold = null;
    const { app } = await sharePage({
      routes: { 'GET /app/tasks/AB23-CD45': () => hold?.promise ?? { task: shared } },
    });
    hold = deferred();
    const opening = openShare(app);
    page.doc.querySelector('#task-editor .modal-close').click();
    hold.resolve({ task: shared });
    await opening;
    await flush();
    assert.equal(byId('task-editor'), null);
    assert.equal(byId('task-share-popover'), null);
  });

  await it(t, 'a public task without a token shows an empty address', async () => {
    const { app } = await sharePage({ t: { ...shared, share_token: undefined } });
    await openShare(app);
    assert.equal(byId('share-url').value, '');
  });

  await it(t, 'the settings list shared tasks for owners and hide them from members', async () => {
    for (const [role, shown] of [
      ['owner', true],
      ['member', false],
    ]) {
      const { app } = await sharePage({ role });
      await openSettings(app);
      await flush();
      const section = byId('tasks-settings-shared');
      assert.equal(!section.classList.contains('hidden'), shown, role);
      if (shown) {
        assert.equal(section.querySelector('.share-row small').textContent, 'todo · +comments, assignee');
        assert.ok(!byId('tasks-unshare-all').classList.contains('hidden'));
      }
      page.close();
    }
  });

  await it(t, "a shared task's address is a link only over http(s)", async () => {
    const cases = [
      ['https://norvane.app/t/x', true],
      ['HTTP://norvane.app/t/x', true],
      ['javascript:alert(1)', false],
      ['file:///etc/passwd', false],
      ['norvane-app://app/chat', false],
      ['/t/x', false],
      [null, false],
    ];
    for (const [url, linked] of cases) {
      const share = { id: 'AB23-CD45', title: 'T', status: 'todo', share_url: url };
      const { app } = await sharePage({ routes: { 'GET /app/tasks/shares': { shares: [share] } } });
      await openSettings(app);
      await flush();
      const a = byId('tasks-settings-shared').querySelector('.share-row a');
      assert.equal(a ? a.getAttribute('href') : null, linked ? url : null, String(url));
      page.close();
    }
  });
});
