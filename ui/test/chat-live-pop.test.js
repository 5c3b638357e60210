import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { drawMessages } from '../src/chat/chat.js';
import { PASSWORD_ALPHABET, generatePassword, nextHalfHour, localInputValue } from '../src/chat/live-pop.js';
import { makePage, flush, signIn, visible, advance, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const byId = (id) => page.doc.getElementById(id);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const click = async (el) => {
  el.click();
  await flush();
};
const btn = (label) => Array.from(byId('qc-live-pop').querySelectorAll('button')).find((b) => text(b) === label);
const patches = () =>
  page.bridge
    .callsOf('quick_chat_request')
    .map((c) => c.args.args)
    .filter((a) => a.method === 'PATCH');
const BASE = {
  shareMode: 'view',
  showModel: true,
  showPresence: true,
  guestAppsMode: 'none',
  guestAppSlugs: [],
  guestAssetsMode: 'none',
  guestResources: [],
  idleTimeoutMinutes: null,
  lockWhenOwnerAway: false,
};

// The Chats screen with conversation c1 open; `share` sets its settings, routes answer the service.
function livePage({ share = null, routes = {}, storage = {} } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  page.bridge.on('quick_chat_live_stream', () => new Promise(() => {}));
  page.bridge.on('quick_chat_request', ({ args }) => {
    const r = routes[`${args.method} ${args.path}`];
    if (r) return typeof r === 'function' ? r(args) : r;
    if (args.method === 'PATCH') return ok({});
    return ok({ conversations: [] });
  });
  switchPanel(page.app, 'quickChat');
  const qc = page.app.state.chat;
  qc.conversationId = 'c1';
  if (share) Object.assign(qc.share, { is_public: true, shareUrl: 'https://norvane.app/qc/tok', ...share });
  qc.messages = [{ id: 'm1', role: 'user', content: 'hi' }];
  drawMessages(page.app);
  return { ...page, qc };
}

async function openPop() {
  await click(byId('qc-live-toggle'));
  assert.ok(visible(byId('qc-live-pop')));
}

test('the password generator', () => {
  assert.equal(PASSWORD_ALPHABET.length, 56);
  for (const c of 'IOlo01') assert.ok(!PASSWORD_ALPHABET.includes(c), c);
  const crypto = {
    getRandomValues: (a) =>
      a.forEach((_, i) => {
        a[i] = (i * 37 + 11) % 256;
      }),
  };
  const counts = new Map();
  for (let i = 0; i < 50; i++) {
    const pw = generatePassword({ win: { crypto } });
    assert.equal(pw.length, 20);
    for (const c of pw) counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  assert.ok([...counts.keys()].every((c) => PASSWORD_ALPHABET.includes(c)));
  // Bytes 224 and above would favour the first 32 characters; they are drawn again.
  const high = {
    getRandomValues: (a) =>
      a.forEach((_, i) => {
        a[i] = i % 2 ? 255 : 57;
      }),
  };
  assert.equal(generatePassword({ win: { crypto: high } }), PASSWORD_ALPHABET[1].repeat(20));
  assert.equal(generatePassword({ win: {} }).length, 20, 'a plain source without crypto');
});

test('creating and stopping the live link', async (t) => {
  await it(
    t,
    'a private conversation offers only the link; creating it sends the password and copies the link',
    async () => {
      const copied = [];
      const p = livePage({
        routes: {
          'POST /app/quick-chat/conversations/c1/share': ok({
            shareUrl: 'https://norvane.app/qc/new',
            has_password: true,
          }),
        },
      });
      p.win.navigator.clipboard.writeText = async (v) => {
        copied.push(v);
      };
      assert.equal(byId('qc-live-toggle').title, 'Share as a live link (currently private)');
      assert.equal(byId('qc-header-share-btn').title, 'Share this conversation');
      await openPop();
      assert.equal(
        text(byId('qc-live-body').querySelector('.qc-live-intro')),
        'Turn this conversation into a live link. Anyone you share it with can watch it update in real time — and chat too, if you allow it.',
      );
      byId('qc-live-password').value = '  s3cret  ';
      await click(btn('Create live link'));
      const post = p.bridge
        .callsOf('quick_chat_request')
        .map((c) => c.args.args)
        .find((a) => a.path.endsWith('/share'));
      assert.deepEqual(post.body, { ...BASE, password: 's3cret' });
      assert.equal(byId('qc-live-url').value, 'https://norvane.app/qc/new');
      assert.equal(text(byId('qc-live-pw-status')), 'Password set');
      assert.equal(byId('qc-live-password').value, '');
      assert.deepEqual(copied, ['https://norvane.app/qc/new']);
      assert.deepEqual(toasts(), ['Live link created — copied to clipboard']);
      assert.ok(byId('qc-live-toggle').classList.contains('is-live'));
      assert.equal(byId('qc-header-share-btn').title, 'Live — manage sharing');
      assert.equal(p.bridge.callsOf('quick_chat_live_stream').length, 1, 'the live stream starts');
    },
  );

  await it(t, 'without a conversation one is created first; a failure there stops it', async () => {
    let fail = true;
    const p = livePage({
      routes: {
        'POST /app/quick-chat/conversations': () =>
          fail ? { status: 500, json: {} } : ok({ conversation: { id: 'c9' } }),
        'POST /app/quick-chat/conversations/c9/share': ok({ shareUrl: 'https://norvane.app/qc/c9' }),
      },
    });
    p.qc.conversationId = null;
    await openPop();
    await click(btn('Create live link'));
    assert.deepEqual(toasts(), ['Could not start a shareable chat.']);
    fail = false;
    await click(btn('Create live link'));
    assert.equal(p.qc.conversationId, 'c9');
    assert.equal(byId('qc-live-url').value, 'https://norvane.app/qc/c9');
  });

  await it(t, 'a link made while the user opened another conversation still shows in the History', async () => {
    const made = deferred();
    let shared = false;
    const p = livePage({
      routes: {
        'POST /app/quick-chat/conversations/c1/share': () => made.promise,
        'GET /app/quick-chat/conversations?sort=updated': () =>
          ok({
            conversations: [
              { id: 'c1', title: 'One', is_public: shared },
              { id: 'c2', title: 'Two' },
            ],
          }),
      },
    });
    page.app.state.chat.historyLoaded = true;
    await openPop();
    await click(btn('Create live link'));
    p.app.screens.chat.resume('c2');
    await flush();
    shared = true;
    made.resolve(ok({ shareUrl: 'https://norvane.app/qc/c1' }));
    await flush();
    assert.equal(p.qc.conversationId, 'c2');
    assert.ok(page.doc.querySelector('[data-conv-id="c1"] [title="Shared publicly"]'));
    assert.equal(p.qc.share.is_public, false, 'the open conversation is not the shared one');
  });

  await it(t, 'stopping asks, revokes the link and closes the pop-up', async () => {
    const p = livePage({
      share: { has_password: true },
      routes: { 'DELETE /app/quick-chat/conversations/c1/share': ok({ ok: true }) },
    });
    await openPop();
    await click(btn('Stop sharing'));
    assert.equal(
      text(byId('modal-confirm-msg')),
      'This revokes the public link for this conversation. Anyone watching will be disconnected.',
    );
    await click(byId('modal-confirm-btn'));
    assert.equal(p.qc.share.is_public, false);
    assert.equal(p.qc.share.has_password, false);
    assert.ok(!visible(byId('qc-live-pop')));
    assert.deepEqual(toasts(), ['Stopped sharing']);
    assert.ok(!byId('qc-live-toggle').classList.contains('is-live'));
  });
});

test('share settings', async (t) => {
  await it(t, 'each control saves the whole body with its one change', async () => {
    livePage({ share: {} });
    await openPop();
    await click(btn('Can chat'));
    byId('qc-live-show-model').checked = false;
    byId('qc-live-show-model').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    await click(btn('Remove') ?? btn('Set password'));
    byId('qc-live-password').value = 'pw-1';
    await click(btn('Set password'));
    await click(byId('qc-dd-idle'));
    await click(byId('qc-dd-idle-menu').querySelectorAll('button')[2]);
    await click(byId('qc-dd-expiry'));
    await click(byId('qc-dd-expiry-menu').querySelectorAll('button')[2]);
    await click(byId('qc-dd-expiry'));
    await click(byId('qc-dd-expiry-menu').querySelectorAll('button')[0]);
    const chat = { ...BASE, shareMode: 'chat' };
    const noModel = { ...chat, showModel: false };
    assert.deepEqual(
      patches().map((a) => a.body),
      [
        chat,
        noModel,
        { ...noModel, password: 'pw-1' },
        { ...noModel, idleTimeoutMinutes: 60 },
        { ...noModel, idleTimeoutMinutes: 60, expiresInMinutes: 1440 },
        { ...noModel, idleTimeoutMinutes: 60, clearExpiry: true },
      ],
    );
    assert.equal(text(byId('qc-dd-idle-label')), '1 hour');
    assert.ok(patches().every((a) => a.path === '/app/quick-chat/conversations/c1/share'));
  });

  await it(t, 'a redraw of the messages leaves the open pop-up and what is typed in it alone', async () => {
    livePage({ share: {} });
    await openPop();
    byId('qc-live-password').value = 'half-typed';
    drawMessages(page.app);
    assert.equal(byId('qc-live-password').value, 'half-typed');
  });

  await it(t, 'a failed save says so and puts the setting back', async () => {
    livePage({ share: {}, routes: { 'PATCH /app/quick-chat/conversations/c1/share': { status: 500, json: {} } } });
    await openPop();
    await click(btn('Can chat'));
    assert.deepEqual(toasts(), ['Could not update share settings.']);
    assert.equal(page.app.state.chat.share.share_mode, 'view');
    assert.ok(btn('View only').classList.contains('is-active'));
  });

  await it(t, 'All apps asks first; cancelling keeps the mode, confirming saves it', async () => {
    livePage({ share: {} });
    await openPop();
    await click(btn('All apps'));
    assert.equal(text(byId('modal-confirm-title')), 'Grant full access?');
    await click(byId('modal-confirm').querySelector('.btn-ghost'));
    assert.ok(btn('None').classList.contains('is-active'));
    assert.equal(patches().length, 0);
    await click(btn('All apps'));
    await click(byId('modal-confirm-btn'));
    assert.equal(patches()[0].body.guestAppsMode, 'all');
    assert.ok(btn('All apps').classList.contains('is-active'));
  });

  await it(t, 'the app picker lists connected apps not chosen yet and saves a pick', async () => {
    const p = livePage({ share: { guest_apps_mode: 'selected', guest_app_slugs: ['gmail'] } });
    p.bridge.on('list_composio_toolkits', [
      { slug: 'gmail', name: 'Gmail', is_connected: true },
      { slug: 'slack', name: 'Slack', is_connected: true },
      { slug: 'notion', name: 'Notion', is_connected: false },
    ]);
    await openPop();
    byId('qc-live-app-search').dispatchEvent(new page.win.Event('focus'));
    await flush();
    assert.deepEqual(Array.from(byId('qc-live-app-list').querySelectorAll('.qc-live-pick'), text), ['Slack']);
    assert.match(text(byId('qc-live-app-chips')), /Gmail/);
    await click(byId('qc-live-app-list').querySelector('.qc-live-pick'));
    assert.deepEqual(patches()[0].body.guestAppSlugs, ['gmail', 'slack']);
    assert.equal(p.bridge.callsOf('list_composio_toolkits').length, 1);
  });

  const chipCases = [
    ['the list names them', [{ slug: 'gmail', name: 'Gmail', is_connected: true }], ['Gmail', 'slack']],
    ['a failed list shows the slugs', { fail: 'offline' }, ['gmail', 'slack']],
  ];
  for (const [name, reply, chips] of chipCases) {
    await it(t, `selected apps are named as soon as the pop-up is painted: ${name}`, async () => {
      const p = livePage({ share: { guest_apps_mode: 'selected', guest_app_slugs: ['gmail', 'slack'] } });
      p.bridge.on('list_composio_toolkits', reply);
      await openPop();
      const names = () =>
        Array.from(byId('qc-live-app-chips').querySelectorAll('.qc-live-chip'), (c) => text(c).replace(/✕$/, ''));
      assert.deepEqual(names(), chips, 'without focusing the search field');
      assert.equal(p.bridge.callsOf('list_composio_toolkits').length, 1);
      await click(btn('View only'));
      assert.deepEqual(names(), chips, 'a repaint keeps the names');
      assert.equal(p.bridge.callsOf('list_composio_toolkits').length, 1, 'loaded once');
    });
  }

  await it(t, 'the item picker searches 160 ms after the last key and adds an item once', async () => {
    livePage({
      share: { guest_assets_mode: 'selected' },
      routes: {
        'GET /app/quick-chat/mentions?types=task,page,file,stash&q=plan': ok({
          results: [{ type: 'page', id: 'p1', label: 'Plan' }],
        }),
      },
    });
    await openPop();
    const field = byId('qc-live-res-search');
    field.value = 'plan';
    field.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.equal(text(byId('qc-live-res-list')), 'Searching…');
    advance(mock.timers, 160);
    await flush();
    await click(byId('qc-live-res-list').querySelector('.qc-live-pick'));
    assert.deepEqual(patches()[0].body.guestResources, [{ type: 'page', id: 'p1', label: 'Plan' }]);
  });
});

test('expiry', async (t) => {
  assert.equal(nextHalfHour(Date.UTC(2026, 0, 1, 10, 1)).getTime(), Date.UTC(2026, 0, 1, 10, 30));
  assert.equal(nextHalfHour(Date.UTC(2026, 0, 1, 10, 30)).getTime(), Date.UTC(2026, 0, 1, 10, 30));

  await it(t, 'a custom time must lie ahead; the field starts on the half hour an hour from now', async () => {
    livePage({ share: {} });
    await openPop();
    await click(byId('qc-dd-expiry'));
    await click(byId('qc-dd-expiry-menu').querySelectorAll('button')[4]);
    const field = byId('qc-live-expiry-dt');
    assert.ok(visible(field));
    assert.equal(text(byId('qc-dd-expiry-label')), 'Custom…');
    assert.equal(field.value, localInputValue(new Date(NOW + 60 * 60_000)));
    assert.equal(field.min, localInputValue(new Date(NOW + 30 * 60_000)));
    const enter = async (value) => {
      const f = byId('qc-live-expiry-dt');
      f.value = value;
      f.dispatchEvent(new page.win.Event('change', { bubbles: true }));
      await flush();
    };
    await enter(localInputValue(new Date(NOW - 60_000)));
    await enter('not a date');
    await enter(localInputValue(new Date(NOW + 10 * 60_000)));
    await enter(localInputValue(new Date(NOW + 29 * 60_000)));
    assert.deepEqual(toasts(), [
      'Pick a date and time in the future.',
      'Pick a date and time in the future.',
      'Pick a time at least 30 minutes from now.',
      'Pick a time at least 30 minutes from now.',
    ]);
    assert.equal(patches().length, 0, "below the field's minimum nothing is saved");
    await enter(field.min);
    assert.equal(
      patches().at(-1).body.expiresAt,
      new Date(NOW + 30 * 60_000).toISOString(),
      'the minimum itself is taken',
    );
    const later = new Date(NOW + 3 * 3600_000);
    await enter(localInputValue(later));
    assert.equal(patches()[1].body.expiresAt, later.toISOString());
  });

  await it(t, 'a set expiry shows as custom with its note; none reads Never', async () => {
    const at = new Date(NOW + 86_400_000);
    livePage({ share: { share_expires_at: at.toISOString() } });
    await openPop();
    assert.match(text(byId('qc-live-expiry-note')), /^Link expires /);
    assert.equal(byId('qc-live-expiry-dt').value, localInputValue(at));
    page.app.state.chat.share.share_expires_at = null;
    await click(byId('qc-live-pop').querySelector('.qc-live-head [data-action=quickChatCloseLivePop]'));
    await openPop();
    assert.equal(text(byId('qc-dd-expiry-label')), 'Never');
    assert.equal(text(byId('qc-live-expiry-note')), 'No expiry — the link stays live until you stop sharing.');
  });
});

test('the pop-up and the teaser', async (t) => {
  await it(t, 'a click outside closes it, one inside or on a drop-down does not; a tip toggles', async () => {
    livePage({ share: {} });
    await openPop();
    byId('qc-live-pop').querySelector('details').open = true;
    await click(byId('qc-dd-idle'));
    assert.ok(visible(byId('qc-dd-idle-menu')));
    await click(page.doc.querySelector('[data-tip=idle]'));
    assert.ok(!visible(byId('qc-dd-idle-menu')), 'a tip closes the drop-downs');
    assert.match(text(page.doc.querySelector('.qc-tip')), /^After this much time/);
    await click(page.doc.querySelector('[data-tip=idle]'));
    assert.equal(page.doc.querySelector('.qc-tip'), null);
    await click(btn('Can chat'));
    assert.ok(visible(byId('qc-live-pop')), 'a control redrawn by its own click');
    await click(byId('qc-messages'));
    assert.ok(!visible(byId('qc-live-pop')));
    assert.ok(!visible(byId('qc-live-backdrop')));
  });

  await it(t, 'the teaser shows once five characters are typed, and never after it is dismissed', async () => {
    livePage();
    const input = byId('qc-input');
    const type = (s) => {
      input.textContent = s;
      input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    };
    type(' abc ');
    assert.ok(!visible(byId('qc-live-teaser')));
    type('hello');
    assert.ok(visible(byId('qc-live-teaser')));
    await click(byId('qc-live-teaser').querySelector('button'));
    assert.ok(!visible(byId('qc-live-teaser')));
    assert.equal(page.win.localStorage.getItem('vnq_live_teaser_dismissed'), '1');
    page.close();
    livePage({ storage: { vnq_live_teaser_dismissed: '1' } });
    byId('qc-input').textContent = 'hello there';
    byId('qc-input').dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.ok(!visible(byId('qc-live-teaser')));
  });
});
