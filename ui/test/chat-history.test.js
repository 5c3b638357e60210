import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { rowIcon } from '../src/chat/history.js';
import { createChatState } from '../src/chat/state.js';
import { filterIcons, ICON_CATALOGUE } from '../src/chat/icons.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const list = (doc) => doc.getElementById('qc-history-list');
const titles = (doc) => Array.from(list(doc).querySelectorAll('.qc-row-title'), text);

// A page whose quick-chat requests go to `handler(args)` (or a plain list of conversations).
async function historyPage(handler, { start = true } = {}) {
  page = makePage();
  signIn(page.app);
  const calls = [];
  page.bridge.on('quick_chat_request', ({ args }) => {
    calls.push(args);
    return handler(args);
  });
  switchPanel(page.app, 'quickChat');
  if (start) {
    page.app.session.showAppScreen();
    await flush();
  }
  const lists = () => calls.filter((a) => a.method === 'GET' && a.path.startsWith('/app/quick-chat/conversations?'));
  return { ...page, calls, lists, qc: page.app.state.chat };
}
const listing = (conversations) => (args) => (args.method === 'GET' ? ok({ conversations }) : ok({}));

test('history: loading and its texts', async (t) => {
  const cases = [
    [
      'a list',
      () =>
        ok({
          conversations: [
            { id: 'a', title: 'Plan @[Task: Trip]' },
            { id: 'b', title: '' },
          ],
        }),
      ['Plan Trip', 'Chat'],
      null,
    ],
    ['an empty list', () => ok({ conversations: [] }), [], 'No chats yet.'],
    ['a failed first load', () => ({ fail: 'Network error: refused' }), [], "Couldn't load chats. Retry"],
    ['a reply status of 500', () => ({ status: 500, json: {} }), [], "Couldn't load chats. Retry"],
  ];
  for (const [name, reply, rows, note] of cases) {
    await it(t, name, async () => {
      const p = await historyPage(reply);
      assert.deepEqual(titles(p.doc), rows);
      if (note) assert.equal(text(list(p.doc).querySelector('.qc-history-note')), note);
      assert.equal(p.doc.getElementById('qc-clear-all').classList.contains('hidden'), rows.length === 0);
    });
  }

  await it(t, '"Loading…" while the first load runs; Retry loads again', async () => {
    let d = deferred();
    const p = await historyPage(() => d.promise);
    assert.equal(text(list(p.doc)), 'Loading…');
    d.reject(new Error('down'));
    await flush();
    d = deferred();
    list(p.doc).querySelector('[data-action=quickChatRetryHistory]').click();
    await flush();
    assert.equal(text(list(p.doc)), 'Loading…');
    d.resolve(ok({ conversations: [{ id: 'x', title: 'Back' }] }));
    await flush();
    assert.deepEqual(titles(p.doc), ['Back']);
  });

  await it(t, 'a later failed refresh keeps the list', async () => {
    let fail = false;
    const p = await historyPage(() => (fail ? { fail: 'down' } : ok({ conversations: [{ id: 'a', title: 'Kept' }] })));
    fail = true;
    await p.app.actions.get('quickChatRefreshHistory')(p.app);
    assert.deepEqual(titles(p.doc), ['Kept']);
  });

  await it(t, 'an unchanged row is kept in place; rows follow the list order', async () => {
    let convs = [
      { id: 'a', title: 'A' },
      { id: 'b', title: 'B' },
    ];
    const p = await historyPage(() => ok({ conversations: convs }));
    const rowA = list(p.doc).querySelector('[data-conv-id="a"]');
    convs = [
      { id: 'c', title: 'C' },
      { id: 'a', title: 'A' },
    ];
    await p.app.actions.get('quickChatRefreshHistory')(p.app);
    assert.deepEqual(titles(p.doc), ['C', 'A']);
    assert.equal(list(p.doc).querySelector('[data-conv-id="a"]'), rowA);
  });
});

test('history: row icons', () => {
  page = makePage({ install: false });
  const qc = createChatState(page.app);
  qc.conversationId = 'open';
  qc.unreadConvIds = new Set(['open', 'other']);
  qc.streamingConvIds = new Set(['busy']);
  const cases = [
    [{ id: 'x', icon: 'rocket-takeoff' }, 'bi-rocket-takeoff'],
    [{ id: 'x', icon: 'not-an-icon' }, 'bi-chat-left-text'],
    [{ id: 'x', icon: 'not-an-icon', invited: true }, 'bi-people'],
    [{ id: 'x', agent_id: 'project-creation', project: { color: '#abc' } }, 'bi-folder-fill" style="color:#abc"'],
    [{ id: 'x', agent_id: 'project-creation', project: { color: 'red;background:url(x)' } }, 'bi-folder-fill"></i>'],
    [{ id: 'x', agent_id: 'runbook-creation' }, 'bi-collection-play'],
    [{ id: 'busy' }, 'title="Agent is working…"'],
  ];
  for (const [conv, needle] of cases)
    assert.ok(rowIcon(qc, conv).includes(needle), `${JSON.stringify(conv)} → ${rowIcon(qc, conv)}`);
  assert.ok(!rowIcon(qc, { id: 'open' }).includes('qc-unread-dot'), 'never on the open conversation');
  assert.ok(rowIcon(qc, { id: 'other' }).includes('title="New response ready"'));
  assert.equal(ICON_CATALOGUE.length, 82);
  assert.deepEqual(
    filterIcons('  KANBAN ').map(([n]) => n),
    ['kanban'],
  );
  page.close();
  page = null;
});

test('history: refresh, timer and window activation', async (t) => {
  await it(t, 'a refresh while another runs joins it', async () => {
    let d = null;
    const p = await historyPage((a) => (d ? d.promise : ok({ conversations: [] })));
    d = deferred();
    const btn = p.doc.getElementById('qc-history-refresh-btn');
    const one = p.app.actions.get('quickChatRefreshHistory')(p.app);
    const two = p.app.actions.get('quickChatRefreshHistory')(p.app);
    assert.equal(one, two);
    assert.ok(btn.classList.contains('is-refreshing') && btn.disabled);
    d.resolve(ok({ conversations: [] }));
    await one;
    assert.equal(p.lists().length, 2);
    assert.ok(!btn.classList.contains('is-refreshing') && !btn.disabled);
  });

  await it(t, 'every 15 s while visible; none while hidden; coming back refreshes at most once per 1.5 s', async () => {
    const p = await historyPage(listing([]));
    let state = 'visible';
    Object.defineProperty(p.doc, 'visibilityState', { get: () => state, configurable: true });
    advance(mock.timers, 15_000, 1000);
    await flush();
    assert.equal(p.lists().length, 2);
    state = 'hidden';
    p.doc.dispatchEvent(new p.win.Event('visibilitychange'));
    advance(mock.timers, 60_000, 1000);
    await flush();
    assert.equal(p.lists().length, 2, 'no timed requests while hidden');
    state = 'visible';
    p.doc.dispatchEvent(new p.win.Event('visibilitychange'));
    await flush();
    assert.equal(p.lists().length, 3, 'refreshed at once');
    p.win.dispatchEvent(new p.win.Event('focus'));
    await flush();
    assert.equal(p.lists().length, 3, 'focus within 1.5 s does nothing');
    advance(mock.timers, 1600);
    p.win.dispatchEvent(new p.win.Event('focus'));
    await flush();
    assert.equal(p.lists().length, 4);
  });
});

test('history: search and sort', async (t) => {
  await it(t, 'quick typing sends one search 160 ms after the last key; a late older reply is ignored', async () => {
    const replies = [];
    const p = await historyPage((a) => {
      if (!a.path.includes('&q=')) return ok({ conversations: [{ id: 'all', title: 'All' }] });
      const d = deferred();
      replies.push({ q: a.path, d });
      return d.promise;
    });
    p.app.actions.get('quickChatToggleHistorySearch')(p.app);
    const box = p.doc.getElementById('qc-history-search');
    for (const v of ['t', 'tr', 'tri']) {
      box.value = v;
      box.dispatchEvent(new p.win.Event('input', { bubbles: true }));
      advance(mock.timers, 100);
    }
    assert.equal(replies.length, 0);
    advance(mock.timers, 100);
    assert.deepEqual(
      replies.map((r) => r.q),
      ['/app/quick-chat/conversations?sort=updated&q=tri'],
    );
    box.value = 'trip x';
    box.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    advance(mock.timers, 200);
    replies[1].d.resolve(ok({ conversations: [] }));
    await flush();
    replies[0].d.resolve(ok({ conversations: [{ id: 'old', title: 'Old' }] }));
    await flush();
    assert.equal(text(list(p.doc)), 'No matching chats.');
    assert.equal(replies[1].q, '/app/quick-chat/conversations?sort=updated&q=trip%20x');
    p.app.actions.get('quickChatToggleHistorySearch')(p.app);
    assert.deepEqual(titles(p.doc), ['All'], 'closing the search shows the full list');
  });

  await it(t, 'choosing the other sort reloads and saves it; the same one only closes the menu', async () => {
    const p = await historyPage(listing([]));
    const theme = () =>
      p.bridge
        .callsOf('theme_request')
        .map((c) => c.args.args)
        .filter((a) => a.method === 'POST');
    p.doc.getElementById('qc-sort-btn').click();
    assert.ok(!p.doc.getElementById('qc-sort-menu').classList.contains('hidden'));
    p.doc.querySelector('[data-sort="updated"]').click();
    await flush();
    assert.ok(p.doc.getElementById('qc-sort-menu').classList.contains('hidden'));
    assert.equal(p.lists().length, 1);
    p.doc.querySelector('[data-sort="created"]').click();
    await flush();
    assert.equal(p.lists().at(-1).path, '/app/quick-chat/conversations?sort=created');
    assert.deepEqual(theme(), [
      { method: 'POST', path: '/app/settings/advanced', body: { chat_history_sort: 'created' } },
    ]);
  });

  await it(t, 'a reply of the earlier sort that arrives after the new one is not drawn', async () => {
    const pending = [];
    let hold = false;
    const p = await historyPage((a) => {
      if (a.method !== 'GET') return ok({});
      if (!hold) return ok({ conversations: [{ id: 'a', title: 'A' }] });
      const d = deferred();
      pending.push({ path: a.path, d });
      return d.promise;
    });
    hold = true;
    p.app.actions.get('quickChatRefreshHistory')(p.app);
    p.doc.querySelector('[data-sort="created"]').click();
    await flush();
    assert.deepEqual(
      pending.map((x) => x.path),
      ['/app/quick-chat/conversations?sort=updated', '/app/quick-chat/conversations?sort=created'],
    );
    pending[1].d.resolve(
      ok({
        conversations: [
          { id: 'b', title: 'B' },
          { id: 'a', title: 'A' },
        ],
      }),
    );
    await flush();
    pending[0].d.resolve(
      ok({
        conversations: [
          { id: 'a', title: 'A' },
          { id: 'b', title: 'B' },
        ],
      }),
    );
    await flush();
    assert.deepEqual(titles(p.doc), ['B', 'A']);
  });

  // A change made in the History while a list or a search is still out: the older reply would bring
  // the old state back, so it is dropped and the list asked for again.
  const changes = [
    ['a deleted chat', 'Delete', true, (convs) => convs.filter((c) => c.id !== 'c1'), ['Other']],
    [
      'a renamed chat',
      'Rename',
      false,
      (convs) => convs.map((c) => (c.id === 'c1' ? { ...c, title: 'Holiday' } : c)),
      ['Holiday', 'Other'],
    ],
  ];
  for (const [name, action, confirms, after, shown] of changes) {
    for (const searching of [false, true]) {
      await it(
        t,
        `${name} does not come back from a ${searching ? 'search' : 'refresh'} asked for before`,
        async () => {
          let convs = [
            { id: 'c1', title: 'Trip' },
            { id: 'c2', title: 'Other' },
          ];
          // replies are copies, as off the wire
          const copy = (list) => JSON.parse(JSON.stringify(list));
          const before = copy(convs);
          const late = [];
          let hold = false;
          const p = await historyPage((a) => {
            if (a.method === 'DELETE' || a.method === 'PATCH') convs = after(convs);
            if (a.method !== 'GET') return ok({});
            if (hold && late.length === 0 && a.path.includes('&q=') === searching) {
              const d = deferred();
              late.push(d);
              return d.promise;
            }
            return ok({ conversations: copy(convs) });
          });
          hold = true;
          if (searching) {
            p.app.actions.get('quickChatToggleHistorySearch')(p.app);
            const box = p.doc.getElementById('qc-history-search');
            box.value = 'r';
            box.dispatchEvent(new p.win.Event('input', { bubbles: true }));
            advance(mock.timers, 200);
          } else {
            p.app.actions.get('quickChatRefreshHistory')(p.app);
          }
          await flush();
          assert.equal(late.length, 1, 'a list is out');
          list(p.doc).querySelector('[data-conv-id="c1"] .qc-row-more').click();
          Array.from(p.doc.querySelectorAll('#qc-history-menu .qc-menu-item'))
            .find((b) => b.textContent === action)
            .click();
          await flush();
          if (confirms) p.doc.getElementById('modal-confirm-btn').click();
          else {
            const field = list(p.doc).querySelector('.qc-rename');
            field.value = 'Holiday';
            field.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Enter' }));
          }
          await flush();
          late[0].resolve(ok({ conversations: before }));
          await flush();
          assert.deepEqual(titles(p.doc), shown);
        },
      );
    }
  }

  await it(t, 'the stored sort is read before the first load', async () => {
    page = makePage();
    signIn(page.app);
    page.bridge.on('theme_request', { status: 200, json: { advanced_settings: { chat_history_sort: 'created' } } });
    page.bridge.on('quick_chat_request', ok({ conversations: [] }));
    page.app.session.showAppScreen();
    await flush();
    assert.equal(
      page.bridge.callsOf('quick_chat_request')[0].args.args.path,
      '/app/quick-chat/conversations?sort=created',
    );
  });
});

test('history: row actions', async (t) => {
  const convs = () => [
    { id: 'c/1', title: 'Trip @[Page: Plan]', pinned: false },
    { id: 'c2', title: 'Other', is_public: true },
  ];
  const menu = async (p, id, label) => {
    list(p.doc).querySelector(`[data-conv-id="${id}"] .qc-row-more`).click();
    const item = Array.from(p.doc.querySelectorAll('#qc-history-menu .qc-menu-item')).find(
      (b) => b.textContent === label,
    );
    assert.ok(item, `menu has ${label}`);
    item.click();
    await flush();
  };
  const confirm = async (p) => {
    p.doc.getElementById('modal-confirm-btn').click();
    await flush();
  };

  await it(t, 'the menu names what fits the row and toggles on its button', async () => {
    const p = await historyPage(listing(convs()));
    const more = list(p.doc).querySelector('[data-conv-id="c2"] .qc-row-more');
    more.click();
    assert.deepEqual(
      Array.from(p.doc.querySelectorAll('#qc-history-menu .qc-menu-item'), (b) => b.textContent),
      ['Pin', 'Rename', 'Change icon', 'Stop sharing', 'Add to Project', 'Archive', 'Delete'],
    );
    more.click();
    assert.equal(p.doc.getElementById('qc-history-menu'), null);
  });

  const cases = [
    {
      name: 'Pin',
      label: 'Pin',
      req: ['PATCH', '/app/quick-chat/conversations/c%2F1', { pinned: true }],
      failure: 'Could not update pin.',
    },
    {
      name: 'Archive',
      label: 'Archive',
      req: ['PATCH', '/app/quick-chat/conversations/c%2F1', { archived: true }],
      success: 'Conversation archived',
      failure: 'Could not archive conversation.',
      gone: true,
    },
    {
      name: 'Delete',
      label: 'Delete',
      confirm: 'Delete "Trip Plan"? This cannot be undone.',
      req: ['DELETE', '/app/quick-chat/conversations/c%2F1', undefined],
      failure: 'Could not delete conversation.',
      gone: true,
    },
    {
      name: 'Share',
      label: 'Share',
      req: ['POST', '/app/quick-chat/conversations/c%2F1/share', undefined],
      reply: { shareUrl: 'https://s/1' },
      success: 'Share link copied to clipboard',
      failure: 'Could not create a share link.',
    },
  ];
  for (const c of cases) {
    for (const outcome of ['success', 'failure']) {
      await it(t, `${c.name}: ${outcome}`, async () => {
        const p = await historyPage((a) => {
          if (a.method === 'GET') return ok({ conversations: convs() });
          return outcome === 'success' ? ok(c.reply ?? {}) : { status: 500, json: { error: 'no' } };
        });
        await menu(p, 'c/1', c.label);
        if (c.confirm) {
          assert.equal(p.doc.getElementById('modal-confirm-msg').textContent, c.confirm);
          await confirm(p);
        }
        const sent = p.calls.filter((a) => a.method !== 'GET').map((a) => [a.method, a.path, a.body]);
        assert.deepEqual(sent, [c.req]);
        if (outcome === 'failure') {
          assert.deepEqual(toasts(p.doc), [c.failure]);
          assert.deepEqual(titles(p.doc), ['Trip Plan', 'Other'], 'the list stays');
        } else {
          if (c.success) assert.deepEqual(toasts(p.doc), [c.success]);
          if (c.gone) assert.deepEqual(titles(p.doc), ['Other']);
        }
      });
    }
  }

  await it(t, 'Share and Stop sharing on the open conversation repaint its live toggle and header button', async () => {
    const p = await historyPage((a) => {
      if (a.method === 'GET') return ok({ conversations: convs() });
      return ok(a.method === 'POST' ? { shareUrl: 'https://s/1', share_mode: 'chat', ok: true } : {});
    });
    p.bridge.on('quick_chat_live_stream', () => new Promise(() => {}));
    list(p.doc).querySelector('[data-conv-id="c/1"]').click();
    await flush();
    const live = () =>
      ['qc-live-toggle', 'qc-header-share-btn'].map((id) => {
        const el = p.doc.getElementById(id);
        return [el.classList.contains('is-live'), el.title];
      });
    assert.deepEqual(live(), [
      [false, 'Share as a live link (currently private)'],
      [false, 'Share this conversation'],
    ]);
    await menu(p, 'c/1', 'Share');
    assert.deepEqual(live(), [
      [true, 'Live — manage sharing'],
      [true, 'Live — manage sharing'],
    ]);
    assert.equal(p.qc.share.share_mode, 'chat');
    assert.equal(p.qc.share.ok, undefined, 'only the share settings are taken from the reply');
    assert.deepEqual(toasts(p.doc), ['Share link copied to clipboard']);
    p.app.actions.get('quickChatToggleLivePop')(p.app, p.doc.getElementById('qc-live-toggle'));
    assert.equal(p.doc.getElementById('qc-live-url').value, 'https://s/1', 'the pop-up shows the new link');
    await menu(p, 'c/1', 'Stop sharing');
    await confirm(p);
    assert.deepEqual(live(), [
      [false, 'Share as a live link (currently private)'],
      [false, 'Share this conversation'],
    ]);
    assert.ok(p.doc.getElementById('qc-live-pop').classList.contains('hidden'));
  });

  await it(t, 'Share says the link was copied only when it reached the clipboard', async () => {
    const p = await historyPage((a) =>
      a.method === 'GET' ? ok({ conversations: convs() }) : ok({ shareUrl: 'https://s/1' }),
    );
    Object.defineProperty(p.win.navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async () => {
          throw new Error('denied');
        },
      },
    });
    p.doc.execCommand = () => false;
    await menu(p, 'c/1', 'Share');
    assert.deepEqual(toasts(p.doc), ['Share link created, but it could not be copied: https://s/1']);
    assert.equal(p.doc.querySelector('.notif.success'), null);
  });

  await it(t, 'Share without a link in the reply fails', async () => {
    const p = await historyPage((a) => (a.method === 'GET' ? ok({ conversations: convs() }) : ok({})));
    await menu(p, 'c/1', 'Share');
    assert.deepEqual(toasts(p.doc), ['Could not create a share link.']);
  });

  const renames = [
    ['a new title is sent trimmed', '  Holiday  ', [{ title: 'Holiday' }], 'Holiday'],
    ['the same title sends nothing', 'Trip Plan', [], 'Trip Plan'],
    ['blanks send nothing', '   ', [], 'Trip Plan'],
  ];
  for (const [name, value, bodies, shown] of renames) {
    await it(t, `rename: ${name}`, async () => {
      const p = await historyPage((a) => (a.method === 'GET' ? ok({ conversations: convs() }) : ok({})));
      await menu(p, 'c/1', 'Rename');
      const field = list(p.doc).querySelector('.qc-rename');
      assert.equal(field.value, 'Trip Plan');
      field.value = value;
      field.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Enter' }));
      await flush();
      assert.deepEqual(
        p.calls.filter((a) => a.method === 'PATCH').map((a) => a.body),
        bodies,
      );
      assert.equal(titles(p.doc)[0], shown);
    });
  }

  await it(t, 'Clear all deletes every conversation after confirming and starts a new chat', async () => {
    let convList = convs();
    const p = await historyPage((a) => {
      if (a.method === 'DELETE') convList = [];
      return ok({ conversations: convList });
    });
    p.doc.getElementById('qc-clear-all').click();
    assert.equal(p.doc.getElementById('modal-confirm-title').textContent, 'Clear all conversations?');
    await confirm(p);
    assert.ok(p.calls.some((a) => a.method === 'DELETE' && a.path === '/app/quick-chat/conversations'));
    assert.equal(text(list(p.doc)), 'No chats yet.');
  });
});

test('history: the icon picker', async (t) => {
  const cases = [
    [
      'an icon is applied from the reply',
      'kanban',
      ok({ conversation: { icon: 'kanban' } }),
      'bi-kanban',
      'Icon updated',
    ],
    ['reset applies null', null, ok({ conversation: { icon: null } }), 'bi-chat-left-text', 'Icon reset'],
    ['a failure keeps the icon', 'kanban', { status: 500, json: {} }, 'bi-rocket-takeoff', 'Could not update icon.'],
  ];
  for (const [name, choice, reply, icon, toast] of cases) {
    await it(t, name, async () => {
      const p = await historyPage((a) =>
        a.method === 'GET' ? ok({ conversations: [{ id: 'c1', title: 'One', icon: 'rocket-takeoff' }] }) : reply,
      );
      list(p.doc).querySelector('[data-conv-id="c1"] .qc-row-icon').click();
      assert.equal(p.qc.conversationId, null, 'the icon does not open the conversation');
      const dlg = p.doc.querySelector('.qc-icon-picker');
      assert.ok(dlg.querySelector('.qc-icon-choice.active[data-icon="rocket-takeoff"]'));
      const search = dlg.querySelector('.qc-icon-search');
      search.value = 'zzz';
      search.dispatchEvent(new p.win.Event('input'));
      assert.equal(text(dlg.querySelector('.qc-icon-grid')), 'No icons match “zzz”.');
      search.value = 'board';
      search.dispatchEvent(new p.win.Event('input'));
      if (choice) dlg.querySelector(`[data-icon="${choice}"]`).click();
      else
        Array.from(dlg.querySelectorAll('button'))
          .find((b) => b.textContent === 'Reset to default')
          .click();
      await flush();
      assert.deepEqual(
        p.calls.filter((a) => a.method === 'PATCH').map((a) => a.body),
        [{ icon: choice }],
      );
      assert.ok(list(p.doc).querySelector(`[data-conv-id="c1"] .qc-row-icon i.${icon}`));
      assert.deepEqual(toasts(p.doc), [toast]);
    });
  }
});
