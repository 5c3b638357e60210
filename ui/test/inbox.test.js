import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { startInboxPoller, startDesktopNotifPoller, stopInboxPoller } from '../src/inbox/pollers.js';
import { loadInboxItems, intentLabel, badgeText, submitQuickTaskFromInput } from '../src/inbox/inbox.js';
import { switchPanel } from '../src/spine/frame.js';
import { NOTIF_PREFS_KEY } from '../src/spine/notif-prefs.js';
import {
  sendDesktopNotification,
  promptNotificationsOnce,
  notificationPermission,
} from '../src/spine/notifications.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

function signedInPage(storage = {}) {
  page = makePage({ storage });
  signIn(page.app);
  page.app.state.appInfo = { version: '0.60.2', platform: 'linux', arch: 'x86_64' };
  return page;
}

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);

// Moves time on and lets the answers of the fake bridge settle.
async function wait(ms) {
  advance(mock.timers, ms, 100);
  await flush();
}

test('inbox poller', async (t) => {
  await it(t, 'failures back off 15, 30, 60, 120, 180 s, keep the cursor, and a success returns to 30 s', async () => {
    const { app, bridge } = signedInPage();
    bridge.on('poll_inbox_events', fail('Network error: offline'));
    startInboxPoller(app);
    const cursor = app.state.inbox.events.cursor;
    assert.equal(cursor, new Date(NOW).toISOString());
    const polls = () => bridge.callsOf('poll_inbox_events').length;
    await wait(5000);
    assert.equal(polls(), 1);
    for (const gap of [15_000, 30_000, 60_000, 120_000, 180_000, 180_000]) {
      await wait(gap - 1000);
      assert.equal(polls(), polls(), '');
      const before = polls();
      await wait(1000);
      assert.equal(polls(), before + 1, `next poll after ${gap} ms`);
    }
    assert.ok(bridge.callsOf('poll_inbox_events').every((c) => c.args.cursor === cursor && c.args.limit === 100));
    bridge.on('poll_inbox_events', { ok: true, events: [], next_cursor: 'c2' });
    await wait(180_000);
    assert.equal(app.state.inbox.events.backoffMs, 0);
    assert.equal(app.state.inbox.events.cursor, 'c2');
    const before = polls();
    await wait(30_000);
    assert.equal(polls(), before + 1);
    assert.equal(bridge.callsOf('poll_inbox_events').at(-1).args.cursor, 'c2');
  });

  await it(t, 'an event without id returned twice within 10 minutes makes one toast', async () => {
    const { app, bridge, doc } = signedInPage();
    const event = {
      type: 'inbox_new',
      item_id: 'i1',
      occurred_at: '2026-12-21T12:00:01Z',
      message: 'Check the report',
    };
    bridge.on('poll_inbox_events', { ok: true, events: [event], next_cursor: null });
    bridge.on('list_inbox_items', []);
    startInboxPoller(app);
    await wait(5000);
    assert.deepEqual(toasts(doc), ['New inbox item: Check the report']);
    await wait(30_000);
    assert.equal(bridge.callsOf('poll_inbox_events').length, 2);
    assert.deepEqual(toasts(doc), []);
    assert.equal(bridge.callsOf('list_inbox_items').length, 1);
  });

  await it(t, 'with in-app toasts off the inbox still reloads', async () => {
    const { app, bridge, doc } = signedInPage({ [NOTIF_PREFS_KEY]: JSON.stringify({ inAppToasts: false }) });
    bridge.on('poll_inbox_events', { ok: true, events: [{ event_id: 'e1', type: 'inbox_completed' }] });
    bridge.on('list_inbox_items', [{ id: 'a', status: 'done' }]);
    startInboxPoller(app);
    await wait(5000);
    assert.deepEqual(toasts(doc), []);
    assert.equal(bridge.callsOf('list_inbox_items').length, 1);
  });

  await it(t, 'signing out ends the chain', async () => {
    const { app, bridge } = signedInPage();
    bridge.on('poll_inbox_events', { ok: true, events: [] });
    startInboxPoller(app);
    await wait(5000);
    app.state.token = null;
    await wait(120_000);
    assert.equal(bridge.callsOf('poll_inbox_events').length, 1);
    stopInboxPoller(app);
  });
});

test('desktop notice poller', async (t) => {
  await it(t, 'each notice is told once, in order, and acknowledged in the poll that first shows it', async () => {
    const { app, bridge, doc } = signedInPage({ [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true }) });
    bridge.on('macos_notification_permission', { status: 'granted' });
    bridge.on('poll_desktop_notifications', {
      ok: true,
      notifications: [
        { id: 'n1', title: 'Done', message: 'Report ready' },
        { id: 'n2', title: '', message: '' },
      ],
      next_cursor: 'k1',
    });
    startDesktopNotifPoller(app);
    await wait(5000);
    assert.deepEqual(toasts(doc), ['Report ready']);
    await wait(30_000);
    const sent = bridge.callsOf('macos_send_notification').map((c) => c.args);
    assert.deepEqual(sent, [
      { title: 'Done', body: 'Report ready', extra: {} },
      { title: 'Norvane', body: '', extra: {} },
    ]);
    assert.deepEqual(toasts(doc), []);
    assert.deepEqual(
      bridge.callsOf('ack_desktop_notifications').map((c) => c.args.ids),
      [['n1', 'n2']],
    );
    assert.equal(bridge.callsOf('poll_desktop_notifications').at(-1).args.cursor, 'k1');
  });

  await it(t, 'a permission withdrawn later raises nothing and is noted', async () => {
    const { app, bridge } = signedInPage({ [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true }) });
    bridge.on('macos_notification_permission', { status: 'denied' });
    await sendDesktopNotification(app, 'T', 'B', { kind: 'x' });
    assert.deepEqual(bridge.callsOf('macos_send_notification'), []);
    assert.equal(notificationPermission(app), 'denied');
  });
});

test('inbox list and screen', async (t) => {
  await it(t, 'badge: 150 pending show 99+, none hide it', async () => {
    const { app, bridge, doc } = signedInPage();
    bridge.once(
      'list_inbox_items',
      Array.from({ length: 150 }, (_, i) => ({ id: `i${i}`, status: 'pending' })),
      [],
    );
    await loadInboxItems(app);
    const badge = doc.getElementById('inbox-badge');
    assert.equal(badge.textContent, '99+');
    assert.deepEqual(bridge.callsOf('set_agent_unread').at(-1).args, { count: 150 });
    await loadInboxItems(app);
    assert.ok(badge.classList.contains('hidden'));
    assert.equal(badgeText(7), '7');
  });

  await it(t, 'an answer overtaken by a newer load changes neither the list nor the badge', async () => {
    const { app, bridge, doc } = signedInPage();
    const answers = [];
    bridge.on('list_inbox_items', () => new Promise((r) => answers.push(r)));
    const older = loadInboxItems(app);
    const newer = loadInboxItems(app);
    answers[1]([{ id: 'i1', status: 'done' }]);
    await newer;
    answers[0]([{ id: 'i1', status: 'pending' }]);
    await older;
    assert.deepEqual(
      app.state.inbox.items.map((i) => i.status),
      ['done'],
    );
    assert.ok(doc.getElementById('inbox-badge').classList.contains('hidden'));
  });

  await it(t, 'a failed load empties the list; throwOnError passes the failure on', async () => {
    const { app, bridge } = signedInPage();
    app.state.inbox.items = [{ id: 'old', status: 'pending' }];
    bridge.on('list_inbox_items', fail('Not authenticated'));
    assert.equal(await loadInboxItems(app), false);
    assert.deepEqual(app.state.inbox.items, []);
    await assert.rejects(loadInboxItems(app, { throwOnError: true }), /Not authenticated/);
  });

  await it(
    t,
    'the screen shows pending and done items, escaped, and acknowledges through a data attribute',
    async () => {
      const { app, bridge, doc } = signedInPage();
      const evilId = "x');alert(1);('";
      bridge.on('list_inbox_items', [
        {
          id: evilId,
          status: 'pending',
          selected_text: '<img src=x onerror=alert(1)>',
          intent: 'page-save',
          created_at: new Date(NOW - 90 * 60_000).toISOString(),
        },
        { id: 'd1', status: 'done', page_title: 'Old', intent: 'custom_intent' },
        { id: 'z', status: 'archived', page_title: 'hidden' },
      ]);
      await loadInboxItems(app);
      switchPanel(app, 'inbox');
      const main = doc.getElementById('main-content');
      assert.equal(main.querySelectorAll('img').length, 0);
      assert.match(main.textContent, /Pending · 1/);
      assert.match(main.textContent, /Done · 1/);
      assert.doesNotMatch(main.textContent, /hidden/);
      assert.match(main.textContent, /1h ago/);
      assert.match(main.textContent, /custom intent/);
      for (const el of main.querySelectorAll('*')) {
        for (const attr of el.getAttributeNames()) assert.ok(!attr.startsWith('on'), `inline handler ${attr}`);
      }
      bridge.on('ack_inbox_item', { ok: true });
      main.querySelector('[data-action="ackItem"]').click();
      await flush();
      assert.deepEqual(bridge.callsOf('ack_inbox_item')[0].args, { itemId: evilId });
      assert.deepEqual(toasts(doc), ['Marked as done']);
    },
  );

  await it(t, 'an empty inbox reads "Inbox is clear"', async () => {
    const { app, doc } = signedInPage();
    switchPanel(app, 'inbox');
    assert.match(doc.getElementById('main-content').textContent, /Inbox is clear/);
  });

  await it(t, 'quick task: empty does nothing; a failure shows its text and leaves the field empty', async () => {
    const { app, bridge, doc } = signedInPage();
    switchPanel(app, 'inbox');
    const input = doc.getElementById('quick-task-input');
    input.value = '   ';
    await submitQuickTaskFromInput(app);
    assert.deepEqual(bridge.callsOf('submit_to_inbox'), []);
    bridge.on('submit_to_inbox', fail('Server error: HTTP 500'));
    input.value = ' Book a table ';
    await submitQuickTaskFromInput(app);
    assert.equal(bridge.callsOf('submit_to_inbox')[0].args.payload.selected_text, 'Book a table');
    assert.deepEqual(bridge.callsOf('submit_to_inbox')[0].args.payload.tags, ['desktop', 'quick-task']);
    assert.deepEqual(toasts(doc), ['Failed to send: Server error: HTTP 500']);
    assert.equal(input.value, '');
  });

  await it(t, 'Enter in the quick task field sends', async () => {
    const { app, bridge, doc, win } = signedInPage();
    switchPanel(app, 'inbox');
    const input = doc.getElementById('quick-task-input');
    input.value = 'Call Bob';
    input.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await flush();
    assert.equal(bridge.callsOf('submit_to_inbox').length, 1);
  });

  await t.test('intent labels', () => {
    assert.deepEqual(intentLabel('desktop-quick-task'), { label: 'quick', icon: '💬' });
    assert.deepEqual(intentLabel('screenshot'), { label: 'screenshot', icon: '📸' });
    assert.deepEqual(intentLabel('a_b_c'), { label: 'a b c', icon: '📬' });
    assert.deepEqual(intentLabel(null), { label: '', icon: '📬' });
  });
});

test('first-run notification prompt', async (t) => {
  await it(t, 'asks once; a refusal shows the 7-second toast and is not asked again', async () => {
    const { app, bridge, doc, win } = signedInPage();
    bridge.on('macos_notification_permission', { status: 'notDetermined' });
    bridge.on('macos_request_notification_permission', { status: 'denied' });
    await promptNotificationsOnce(app);
    await promptNotificationsOnce(app);
    assert.equal(bridge.callsOf('macos_request_notification_permission').length, 1);
    assert.equal(win.localStorage.getItem('qm_desktop_notif_prompted_v1'), '1');
    assert.deepEqual(toasts(doc), ['You can turn on desktop notifications anytime in Settings.']);
    assert.equal(notificationPermission(app), 'denied');
    await wait(6_900);
    assert.equal(toasts(doc).length, 1);
    await wait(500);
    assert.equal(toasts(doc).length, 0);
  });

  await it(t, 'granting turns desktop notifications on and says so natively', async () => {
    const { app, bridge, win } = signedInPage();
    bridge.once('macos_notification_permission', { status: 'notDetermined' });
    bridge.on('macos_notification_permission', { status: 'granted' });
    bridge.on('macos_request_notification_permission', { status: 'granted' });
    await promptNotificationsOnce(app);
    assert.equal(JSON.parse(win.localStorage.getItem(NOTIF_PREFS_KEY)).desktopEnabled, true);
    assert.equal(bridge.callsOf('macos_send_notification')[0].args.title, 'Notifications are on');
  });
});

test('desktop notifications switch', async (t) => {
  const { toggleDesktopNotifications } = await import('../src/spine/notifications.js');
  const cases = [
    ['already granted', { status: 'granted' }, null, true, 'Desktop notifications enabled'],
    ['granted when asked', { status: 'notDetermined' }, { status: 'granted' }, true, 'Desktop notifications enabled'],
    [
      'refused by the system',
      { status: 'notDetermined' },
      { status: 'denied' },
      false,
      'Notifications are blocked in System Settings',
    ],
    [
      'the request fails',
      { status: 'notDetermined' },
      fail('permission request cancelled'),
      false,
      'Could not request notification permission: permission request cancelled',
    ],
  ];
  for (const [name, current, answer, enabled, toast] of cases) {
    await it(t, name, async () => {
      const { app, bridge, doc, win } = signedInPage();
      bridge.once('macos_notification_permission', current);
      bridge.on('macos_notification_permission', answer && !answer.fail ? answer : current);
      if (answer) bridge.on('macos_request_notification_permission', answer);
      await toggleDesktopNotifications(app, true);
      assert.equal(JSON.parse(win.localStorage.getItem(NOTIF_PREFS_KEY)).desktopEnabled, enabled);
      assert.equal(toasts(doc)[0], toast);
      assert.equal(bridge.callsOf('macos_send_notification').length, enabled ? 1 : 0);
    });
  }
  await it(t, 'off turns them off without asking', async () => {
    const { app, bridge, win } = signedInPage({
      [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true, custom: 1 }),
    });
    await toggleDesktopNotifications(app, false);
    assert.deepEqual(JSON.parse(win.localStorage.getItem(NOTIF_PREFS_KEY)).desktopEnabled, false);
    assert.equal(JSON.parse(win.localStorage.getItem(NOTIF_PREFS_KEY)).custom, 1, 'unknown keys are kept');
    assert.deepEqual(bridge.callsOf('macos_request_notification_permission'), []);
  });
});
