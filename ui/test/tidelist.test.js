import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { probe, openItem, onTidelistChange, feedStream } from '../src/tidelist/feed.js';
import { feed } from '../src/tidelist/state.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService } from '../test-support/task-service.js';
import { deferred } from '../test-support/fake-bridge.js';
import { NOTIF_PREFS_KEY } from '../src/spine/notif-prefs.js';
import { notifyTidelistItem } from '../src/tidelist/notify.js';

let page;
const it = pageTest;

const item = (id, fields = {}) => ({
  id,
  type: 'task_run',
  title: `Item ${id}`,
  preview: 'Done **now**',
  created_at: '2026-12-21T11:58:00Z',
  read: false,
  data: {},
  ...fields,
});

async function feedPage({
  unseen = 0,
  items = [item('i1'), item('i2', { read: true })],
  archived = [],
  probeReply,
} = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tidelist/items?limit=1': probeReply ?? { items: [], counts: { unseen } },
    'GET /app/tidelist/items?limit=50&archived=0': () => ({ items }),
    'GET /app/tidelist/items?limit=50&archived=1': () => ({ items: archived }),
    'GET /app/tidelist/items?limit=10&archived=0': () => ({ items }),
    'POST /app/tidelist/seen': {},
    'POST /app/tidelist/read-all': {},
    'DELETE /app/tidelist/archived': {},
    'POST /app/tidelist/i1/archive': {},
    'POST /app/tidelist/i1/read': {},
  });
  await probe(page.app);
  await flush();
  return { ...page, svc };
}

const visible = (id) => !page.doc.getElementById(id).classList.contains('hidden');
const rows = (root = page.doc) =>
  Array.from(root.querySelectorAll('#tidelist-list .tl-row'), (r) => r.getAttribute('data-item-id'));
const tl = (data, event = 'tidelist') => onTidelistChange(page.app, { event, data });

test('tidelist', async (t) => {
  await it(t, 'a failed probe keeps the button and sidebar item hidden and opens no stream', async () => {
    const { bridge, app } = await feedPage({ probeReply: { status: 404, json: { error: 'not_enabled' } } });
    assert.equal(feed(app).enabled, false);
    assert.ok(!visible('tidelist-btn'));
    assert.ok(!visible('sidebar-item-tidelist'));
    assert.equal(bridge.callsOf('tidelist_stream').length, 0);
  });

  await it(t, 'a probe that succeeds shows the button and dot, opens the stream and loads the list', async () => {
    const { bridge, app } = await feedPage({ unseen: 3 });
    assert.equal(feed(app).enabled, true);
    assert.ok(visible('tidelist-btn'));
    assert.ok(visible('tidelist-dot'));
    assert.match(bridge.callsOf('tidelist_stream')[0].args.requestId, /^tidelist-\d+-\d+$/);
    assert.deepEqual(
      feed(app).items.map((i) => i.id),
      ['i1', 'i2'],
    );
  });

  await it(t, 'opening the panel with three unseen clears the dot and sends one seen', async () => {
    const { app, svc } = await feedPage({ unseen: 3 });
    switchPanel(app, 'tidelist');
    await flush();
    assert.ok(!visible('tidelist-dot'));
    assert.equal(svc.sent('POST', '/app/tidelist/seen').length, 1);
    assert.deepEqual(rows(), ['i1', 'i2']);
    assert.ok(page.doc.querySelector('.tl-row[data-item-id="i1"]').classList.contains('unread'));
    assert.match(page.doc.querySelector('.tl-preview').textContent, /Done .*now/);
    assert.deepEqual(
      Array.from(page.doc.querySelectorAll('#tidelist-bulk button'), (b) => b.textContent),
      ['Mark read', 'Archive all', 'Delete all'],
    );
  });

  await it(t, 'empty texts and bulk buttons per view', async () => {
    const { app, doc } = await feedPage({ items: [], archived: [item('a1')] });
    switchPanel(app, 'tidelist');
    await flush();
    assert.equal(doc.querySelector('#tidelist-list').textContent.trim(), "You're all caught up.");
    assert.equal(doc.querySelectorAll('#tidelist-bulk button').length, 0);
    doc.querySelector('[data-view="archived"]').click();
    await flush();
    assert.deepEqual(rows(), ['a1']);
    assert.deepEqual(
      Array.from(doc.querySelectorAll('#tidelist-bulk button'), (b) => b.textContent),
      ['Delete all archived'],
    );
    assert.equal(doc.querySelector('.tl-actions button').textContent, 'Restore');
  });

  await it(t, 'stream events', async () => {
    const { app, svc } = await feedPage();
    const cases = [
      ['ready takes the count', () => tl({ counts: { unseen: 4 } }, 'ready'), 4],
      ['an item adds one', () => tl({ type: 'item', item: item('i9') }), 5],
      ['seen clears', () => tl({ type: 'seen' }), 0],
      ['another event name', () => tl({ type: 'item' }, 'other'), 0],
      ['an unknown type', () => tl({ type: 'whatever' }), 0],
    ];
    for (const [name, run, want] of cases) {
      run();
      await flush();
      assert.equal(feed(app).unseen, want, name);
      assert.equal(visible('tidelist-dot'), want > 0, name);
    }
    const reads = svc.sent('GET', '/app/tidelist/items?limit=50').length;
    tl({ type: 'archived' });
    await flush();
    assert.equal(svc.sent('GET', '/app/tidelist/items?limit=50').length, reads + 1);
  });

  await it(
    t,
    'the same item twice is listed once; a new item while the archive is shown leaves the archive list',
    async () => {
      const { app, doc } = await feedPage({ items: [] });
      page.bridge.on('tidelist_request', () => new Promise(() => {}));
      tl({ type: 'item', item: item('n1') });
      tl({ type: 'item', item: item('n1', { title: 'again' }) });
      assert.deepEqual(
        feed(app).items.map((i) => `${i.id}:${i.title}`),
        ['n1:again'],
      );
      feed(app).view = 'archived';
      feed(app).items = [item('a1')];
      tl({ type: 'item', item: item('n2') });
      assert.deepEqual(
        feed(app).items.map((i) => i.id),
        ['a1'],
      );
      assert.equal(feed(app).unseen, 3);
      doc.getElementById('tidelist-btn').click();
      await flush();
      assert.equal(
        doc.querySelectorAll('#tidelist-dropdown .tl-row').length,
        0,
        'the drop-down shows no entries in the archive view',
      );
    },
  );

  await it(t, 'notify hands the item to native notifications only when asked', async () => {
    const { bridge } = await feedPage();
    page.app.storage.set(NOTIF_PREFS_KEY, JSON.stringify({ desktopEnabled: true, tidelist: true }));
    const asked = () => bridge.commands().filter((c) => c.includes('notification')).length;
    tl({ type: 'item', item: item('q1'), notify: false });
    await flush();
    assert.equal(asked(), 0);
    tl({ type: 'item', item: item('q2'), notify: true });
    await flush();
    assert.ok(asked() > 0, 'asked for');
  });

  await it(t, 'drop-down: seen once, Escape closes, a second click on the button closes', async () => {
    const { doc, svc, win } = await feedPage({ unseen: 2 });
    doc.getElementById('tidelist-btn').click();
    await flush();
    assert.ok(visible('tidelist-dropdown'));
    assert.deepEqual(
      Array.from(doc.querySelectorAll('#tidelist-dropdown .tl-row'), (r) => r.getAttribute('data-item-id')),
      ['i1', 'i2'],
    );
    assert.equal(svc.sent('POST', '/app/tidelist/seen').length, 1);
    advance(mock.timers, 10);
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.ok(!visible('tidelist-dropdown'));
    doc.getElementById('tidelist-btn').click();
    await flush();
    advance(mock.timers, 10);
    doc.getElementById('tidelist-btn').click();
    assert.ok(!visible('tidelist-dropdown'));
    doc.getElementById('tidelist-btn').click();
    await flush();
    advance(mock.timers, 10);
    doc.getElementById('main-content').click();
    assert.ok(!visible('tidelist-dropdown'), 'a click outside closes it');
  });

  await it(t, 'opening items: read, screen, then the target 140 ms later', async () => {
    const { app, bridge, svc } = await feedPage();
    svc.route('GET /app/tasks', { tasks: [] });
    svc.route('GET /app/tasks/meta', { agents: [], members: [], tags: [] });
    svc.route('GET /app/projects', { projects: [] });
    svc.route('GET /app/tasks/AB23-CD45', { task: { id: 'AB23-CD45', title: 'Ship', status: 'todo', tags: [] } });
    bridge.on('runbooks_request', ({ args }) => ({
      status: 200,
      json: args.path === '/app/runbooks' ? { runbooks: [] } : { runbook: { id: 'r9', name: 'Nightly' }, steps: [] },
    }));
    bridge.on('quick_chat_request', {
      status: 200,
      json: { messages: [{ role: 'assistant', content: 'Hello again' }] },
    });
    bridge.on('stash_request', ({ args }) => ({
      status: 200,
      json: args.path === '/app/stash/S1' ? { item: { id: 'S1', title: 'Saved link' } } : { items: [] },
    }));
    const cases = [
      [
        { id: 'i1', type: 'task_run', task_code: 'AB23-CD45' },
        'tasks',
        () => page.doc.getElementById('task-title')?.value === 'Ship',
      ],
      [{ id: 'i1', type: 'runbook_run', runbook_id: 'r9' }, 'runbooks', () => !!page.doc.querySelector('.rb-detail')],
      [
        { id: 'i1', type: 'chat_turn', conversation_id: 'c1' },
        'quickChat',
        () => page.doc.querySelector('#qc-messages')?.textContent.includes('Hello again'),
      ],
      [
        { id: 'i1', type: 'stash', stash_code: 'S1' },
        'stash',
        () => page.doc.querySelector('.stash-detail-title')?.textContent === 'Saved link',
      ],
      [{ id: 'i1', type: 'stash' }, 'stash', () => true],
      [{ id: 'i1', type: 'odd' }, 'tidelist', () => true],
    ];
    for (const [it2, panel, opened] of cases) {
      const reads = svc.sent('POST', '/app/tidelist/i1/read').length;
      openItem(app, it2);
      await flush();
      assert.equal(app.state.panel, panel);
      advance(mock.timers, 150);
      await flush();
      assert.ok(opened(), JSON.stringify(it2));
      assert.equal(svc.sent('POST', '/app/tidelist/i1/read').length, reads + 1);
    }
  });

  await it(t, 'a chat item shows its conversation loading before it resumes', async () => {
    const { app, bridge } = await feedPage();
    bridge.on('quick_chat_request', ({ args }) =>
      args.path.startsWith('/app/quick-chat/conversations/')
        ? { status: 200, json: { messages: [{ role: 'assistant', content: 'Hello again' }] } }
        : { status: 200, json: { conversations: [] } },
    );
    const qc = app.state.chat;
    qc.messages = [{ role: 'user', content: 'another chat' }];
    openItem(app, { id: 'i1', type: 'chat_turn', conversation_id: 'c1' });
    assert.equal(qc.conversationId, 'c1');
    assert.ok(page.doc.querySelector('#qc-messages .qc-loading'), 'the chat draws the loading state, not the old chat');
    assert.ok(!page.doc.querySelector('#qc-messages').textContent.includes('another chat'));
    advance(mock.timers, 150);
    await flush();
    assert.equal(qc.loadingConversation, false);
    assert.match(page.doc.querySelector('#qc-messages').textContent, /Hello again/);
  });

  await it(t, 'bulk actions confirm first, then send and reload', async () => {
    const { app, doc, svc } = await feedPage();
    switchPanel(app, 'tidelist');
    await flush();
    doc.querySelector('[data-bulk="readAll"]').click();
    assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Mark all as read?');
    assert.equal(doc.getElementById('modal-confirm-msg').textContent, 'Marks every message in your inbox as read.');
    assert.equal(svc.sent('POST', '/app/tidelist/read-all').length, 0);
    doc.querySelector('[data-action="executeConfirmAction"]').click();
    await flush();
    assert.equal(svc.sent('POST', '/app/tidelist/read-all').length, 1);
    doc.querySelector('[data-action="tidelistArchive"][data-item-id="i1"]').click();
    await flush();
    assert.equal(svc.sent('POST', '/app/tidelist/i1/archive').length, 1);
  });

  await it(t, 'stopping cancels the feed stream', async () => {
    const { app, bridge } = await feedPage();
    const id = feedStream(app).state.requestId;
    feedStream(app).stop();
    assert.deepEqual(
      bridge.callsOf('tidelist_stream_cancel').map((c) => c.args),
      [{ requestId: id }],
    );
    assert.equal(feedStream(app).state.backoffMs, 1000);
  });
});

test('Tidelist notifications', async (t) => {
  const item = { id: 'f1', type: 'task_run', title: 'Run finished', preview: 'All good', data: { task_code: 'T-7' } };
  const cases = [
    ['the window in the background', { focus: false, panel: 'tasks', open: 'T-7' }, true],
    ['the task open in the editor, the window in front', { focus: true, panel: 'tasks', open: 'T-7' }, false],
    ['another task open', { focus: true, panel: 'tasks', open: 'T-8' }, true],
    ['the feed itself shown', { focus: true, panel: 'tidelist', open: null }, false],
    ['the tidelist preference off', { focus: false, panel: 'files', open: null, prefs: { tidelist: false } }, false],
  ];
  for (const [name, { focus, panel, open, prefs = {} }, tells] of cases) {
    await it(t, name, async () => {
      page = makePage({ storage: { [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true, ...prefs }) } });
      const { app, bridge, doc } = page;
      signIn(app);
      app.state.appInfo = { platform: 'linux' };
      taskService(bridge, {
        'GET /app/tasks/meta': { agents: [], members: [], tags: [] },
        'GET /app/tasks/T-7': { task: { id: 'T-7', title: 'Seven', tags: [] } },
        'GET /app/tasks/T-8': { task: { id: 'T-8', title: 'Eight', tags: [] } },
      });
      bridge.on('macos_notification_permission', { status: 'granted' });
      doc.hasFocus = () => focus;
      if (open) await app.screens.tasks.openTask(open);
      app.state.panel = panel;
      await notifyTidelistItem(app, item);
      await notifyTidelistItem(app, item);
      const sent = bridge.callsOf('macos_send_notification').map((c) => c.args);
      assert.deepEqual(
        sent,
        tells
          ? [
              {
                title: 'Run finished',
                body: 'All good',
                extra: {
                  kind: 'tidelist',
                  id: 'f1',
                  type: 'task_run',
                  task_code: 'T-7',
                  runbook_id: '',
                  conversation_id: '',
                },
              },
            ]
          : [],
      );
    });
  }
});

test('tidelist: late replies and what opening an item repaints', async (t) => {
  await it(t, "the inbox's list answering after the Archived tab was chosen leaves the archive shown", async () => {
    const { app, doc, svc } = await feedPage({ archived: [item('a1')] });
    const slow = deferred();
    svc.route('GET /app/tidelist/items?limit=50&archived=0', () => slow.promise);
    switchPanel(app, 'tidelist');
    await flush();
    doc.querySelector('[data-action="tidelistTab"][data-view="archived"]').click();
    await flush();
    assert.deepEqual(rows(), ['a1']);
    slow.resolve({ items: [item('i7')] });
    await flush();
    assert.deepEqual(rows(), ['a1']);
    assert.deepEqual(
      feed(app).items.map((i) => i.id),
      ['a1'],
    );
  });

  await it(
    t,
    'an item opened (from a notification) reads as read in the panel and the open drop-down at once',
    async () => {
      const { app, doc } = await feedPage();
      switchPanel(app, 'tidelist');
      await flush();
      doc.getElementById('tidelist-btn').click();
      await flush();
      const unread = (root) =>
        Array.from(doc.querySelectorAll(`${root} .tl-row.unread`), (r) => r.getAttribute('data-item-id'));
      assert.deepEqual(unread('#tidelist-dropdown'), ['i1']);
      assert.deepEqual(unread('#tidelist-list'), ['i1']);
      page.bridge.on('tidelist_request', () => new Promise(() => {}));
      openItem(app, { id: 'i1', type: 'system' });
      assert.deepEqual(rows(), ['i1', 'i2']);
      assert.deepEqual(unread('#tidelist-list'), []);
      assert.deepEqual(unread('#tidelist-dropdown'), []);
    },
  );
});
