import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import {
  startUpdateChecks,
  refreshUpdateStatus,
  UPDATE_POLL_MS,
  stopUpdateChecks,
  initNotificationEmailsCard,
} from '../src/settings/settings.js';
import { makePage, flush, signIn, visible, advance, NOW } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

let page;
const it = (t, name, fn) =>
  t.test(name, async () => {
    mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: NOW });
    try {
      await fn();
    } finally {
      page?.close();
      page = null;
      mock.timers.reset();
    }
  });

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);

// theme_request answers by path; each entry a reply or a function of the args.
function settingsPage({ routes = {}, platform = 'linux', update = { available: false, new_version: null } } = {}) {
  page = makePage();
  signIn(page.app);
  page.app.state.appInfo = { version: '0.60.2', platform, arch: 'aarch64', base_url: 'https://api.example.com' };
  page.bridge.on('check_update_available', update);
  page.bridge.on('theme_request', ({ args }) => {
    const r = routes[`${args.method} ${args.path}`];
    if (typeof r === 'function') return r(args);
    return r ?? { status: 404, json: {} };
  });
  return page;
}
async function open() {
  switchPanel(page.app, 'settings');
  await flush();
}
const sent = (method, path) =>
  page.bridge
    .callsOf('theme_request')
    .filter((c) => c.args.args.method === method && c.args.args.path === path)
    .map((c) => c.args.args.body);

test('settings: the account card and sections', async (t) => {
  await it(t, 'shows who is signed in, version, platform, backend; Finder only on macOS', async () => {
    for (const [platform, finder] of [
      ['linux', false],
      ['macos', true],
    ]) {
      settingsPage({ platform });
      page.bridge.on('check_finder_action_installed', true);
      await open();
      const main = Array.from(page.doc.querySelectorAll('.settings-row'), (r) =>
        Array.from(r.children, text).join(' '),
      ).join(' | ');
      for (const part of [
        'Connected as ada@example.com',
        'App version v0.60.2',
        `Platform ${platform} aarch64`,
        'Agent backend https://api.example.com',
        'Inbox items 0 total',
        'Dashboard norvane.app →',
      ]) {
        assert.ok(main.includes(part), `${platform}: ${part}`);
      }
      assert.equal(!!byId('finder-section'), finder, platform);
      if (finder)
        assert.deepEqual(
          [text(byId('finder-status')), byId('finder-action-btn').textContent, byId('finder-action-btn').disabled],
          ['Installed', 'Uninstall Quick Action', false],
        );
      assert.ok(!visible(byId('notif-emails-section')), 'emails hidden on 404');
      page.close();
      page = null;
    }
  });

  await it(t, 'the Finder button toggles by the last known state and checks again', async () => {
    const cases = [
      [true, 'uninstall_finder_action', null, 'Finder Quick Action uninstalled'],
      [false, 'install_finder_action', null, 'Finder Quick Action installed — right-click any file in Finder!'],
      [false, 'install_finder_action', fail('no permission'), 'Failed: no permission'],
    ];
    for (const [installed, cmd, reply, toast] of cases) {
      settingsPage({ platform: 'macos' });
      page.bridge.on('check_finder_action_installed', installed);
      page.bridge.on(cmd, reply);
      await open();
      byId('finder-action-btn').click();
      await flush();
      assert.equal(page.bridge.callsOf(cmd).length, 1, cmd);
      assert.deepEqual(toasts(), [toast]);
      assert.equal(page.bridge.callsOf('check_finder_action_installed').length, 2);
      page.close();
      page = null;
    }
  });
});

test('settings: update notices', async (t) => {
  await it(t, 'the screen badge: available, up to date, failed', async () => {
    const cases = [
      [{ available: true, new_version: '1.9.0' }, 'New version v1.9.0 available', true, true],
      [{ available: false }, 'Up to date', false, false],
      [fail('offline'), "Couldn't check for updates", false, false],
    ];
    for (const [reply, badge, button, dot] of cases) {
      settingsPage({ update: reply });
      await open();
      assert.equal(text(byId('update-badge')), badge);
      assert.equal(visible(byId('update-now-btn')), button, badge);
      assert.equal(visible(byId('update-dot')), dot, badge);
      page.close();
      page = null;
    }
  });

  await it(t, 'installing from the screen: failure re-offers the button', async () => {
    settingsPage({ update: { available: true, new_version: '1.9.0' } });
    page.bridge.on('install_update', fail('signature mismatch'));
    await open();
    byId('update-now-btn').click();
    await flush();
    assert.equal(text(byId('update-badge')), 'Update failed — try again');
    assert.deepEqual(
      [byId('update-now-btn').disabled, byId('update-now-btn').textContent, visible(byId('update-now-btn'))],
      [false, 'Update now', true],
    );
  });

  await it(t, 'the toast: shown per version, stays away after dismissal, removed when no update', async () => {
    settingsPage();
    const check = async (reply) => {
      page.bridge.once('check_update_available', reply);
      await refreshUpdateStatus(page.app);
      const toast = byId('update-toast');
      return toast ? text(toast.querySelector('.update-toast-text')) : null;
    };
    assert.equal(await check({ available: true, new_version: '1.9.0' }), 'Version 1.9.0 is ready to install.');
    assert.ok(visible(byId('update-dot')));
    const first = byId('update-toast');
    assert.equal(await check({ available: true, new_version: '1.9.0' }), 'Version 1.9.0 is ready to install.');
    assert.equal(byId('update-toast'), first, 'same toast kept');
    Array.from(first.querySelectorAll('button'))
      .find((b) => b.textContent === 'Later')
      .click();
    advance(mock.timers, 300);
    assert.equal(byId('update-toast'), null);
    assert.equal(await check({ available: true, new_version: '1.9.0' }), null);
    assert.equal(await check(fail('offline')), null, 'a failed check changes nothing');
    assert.equal(await check({ available: true, new_version: '2.0.0' }), 'Version 2.0.0 is ready to install.');
    assert.equal(await check({ available: true }), 'A new version is ready to install.');
    assert.equal(await check({ available: false }), null);
    assert.ok(!visible(byId('update-dot')));
  });

  await it(t, 'the toast install button: failure toasts and keeps the toast', async () => {
    settingsPage();
    page.bridge.on('install_update', fail('x'));
    page.bridge.once('check_update_available', { available: true, new_version: '1.9.0' });
    await refreshUpdateStatus(page.app);
    byId('update-toast').querySelector('.update-toast-install').click();
    await flush();
    assert.deepEqual(toasts(), ['Update failed — please try again.']);
    assert.ok(byId('update-toast'));
    assert.equal(byId('update-toast').querySelector('.update-toast-install').disabled, false);
  });

  await it(t, 'checks every six hours with one interval, however often started', async () => {
    settingsPage();
    startUpdateChecks(page.app);
    startUpdateChecks(page.app);
    await flush();
    assert.equal(page.bridge.callsOf('check_update_available').length, 2);
    mock.timers.tick(UPDATE_POLL_MS);
    await flush();
    assert.equal(page.bridge.callsOf('check_update_available').length, 3);
    stopUpdateChecks(page.app);
    mock.timers.tick(UPDATE_POLL_MS);
    await flush();
    assert.equal(page.bridge.callsOf('check_update_available').length, 3);
  });
});

test('settings: advanced', async (t) => {
  await it(t, 'the stored warm-up shows in minutes; the cost box follows show_model_cost', async () => {
    const cases = [
      [{ warmup_seconds: 100 }, '1.67', true],
      [{ warmup_seconds: 0, show_model_cost: false }, '0', false],
      [{}, '2', true],
      [{ warmup_seconds: 'soon' }, '2', true],
    ];
    for (const [adv, field, box] of cases) {
      settingsPage({ routes: { 'GET /app/settings/advanced': { status: 200, json: { advanced_settings: adv } } } });
      await open();
      assert.deepEqual([byId('adv-warmup').value, byId('adv-model-cost').checked], [field, box], JSON.stringify(adv));
      page.close();
      page = null;
    }
  });

  await it(t, 'what the user changed before the settings arrived stays as the user left it', async () => {
    let answer;
    settingsPage({
      routes: {
        'GET /app/settings/advanced': () =>
          new Promise((r) => {
            answer = r;
          }),
      },
    });
    await open();
    byId('adv-warmup').value = '5';
    answer({ status: 200, json: { advanced_settings: { warmup_seconds: 600, show_model_cost: false } } });
    await flush();
    assert.deepEqual(
      [byId('adv-warmup').value, byId('adv-model-cost').checked],
      ['5', false],
      'the box the user left alone follows the service',
    );
  });

  await it(t, 'saving the warm-up: what is sent, refused or reported', async () => {
    const cases = [
      ['1.25', { status: 200, json: {} }, [{ warmup_seconds: 75 }], 'Saved', ['Advanced settings saved']],
      ['', { status: 200, json: {} }, [{ warmup_seconds: 0 }], 'Saved', ['Advanced settings saved']],
      ['60.5', null, [], 'Enter 0–60 minutes.', []],
      ['-1', null, [], 'Enter 0–60 minutes.', []],
      [
        '3',
        { status: 500, json: {} },
        [{ warmup_seconds: 180 }],
        'Could not save',
        ['Could not save advanced settings'],
      ],
    ];
    for (const [value, reply, bodies, status, shown] of cases) {
      settingsPage({ routes: { 'POST /app/settings/advanced': reply } });
      await open();
      byId('adv-warmup').value = value;
      page.doc.querySelector('[data-action="nvDesktopAdvancedSave"]').click();
      await flush();
      assert.deepEqual(sent('POST', '/app/settings/advanced'), bodies, value);
      assert.equal(text(byId('adv-status')), status, value);
      assert.deepEqual(toasts(), shown, value);
      page.close();
      page = null;
    }
  });

  await it(t, 'the cost box saves only its own key and keeps the value for the model menus', async () => {
    settingsPage({ routes: { 'POST /app/settings/advanced': { status: 500, json: {} } } });
    await open();
    const box = byId('adv-model-cost');
    box.checked = false;
    box.dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    assert.deepEqual(sent('POST', '/app/settings/advanced'), [{ show_model_cost: false }]);
    assert.equal(page.app.state.chat.showModelCost, false);
    assert.deepEqual(toasts(), []);
  });
});

test('settings: notification e-mails', async (t) => {
  const list = {
    emails: [
      { id: 'e1', email: 'ok@example.com', label: 'Work', verified: true },
      { id: 'e2', email: 'wait@example.com', verified: false },
    ],
  };
  const routes = (extra = {}) => ({ 'GET /app/notification-emails': { status: 200, json: list }, ...extra });

  await it(t, 'lists verified addresses only; any failure hides the section', async () => {
    settingsPage({ routes: routes() });
    await open();
    assert.ok(visible(byId('notif-emails-section')));
    const card = text(byId('notif-emails-card'));
    assert.ok(card.includes('✓ ok@example.com (Work)'));
    assert.ok(!card.includes('wait@example.com'));
    page.close();
    settingsPage({ routes: { 'GET /app/notification-emails': { status: 500, json: { error: 'x' } } } });
    await open();
    assert.ok(!visible(byId('notif-emails-section')));
  });

  await it(t, 'of two loads the newest is drawn, whichever answers last', async () => {
    const answers = [];
    settingsPage({ routes: { 'GET /app/notification-emails': () => new Promise((r) => answers.push(r)) } });
    await open();
    const newer = initNotificationEmailsCard(page.app);
    answers[1]({ status: 200, json: { emails: [{ id: 'e3', email: 'new@example.com', verified: true }] } });
    await newer;
    answers[0]({ status: 200, json: list });
    await flush();
    assert.ok(text(byId('notif-emails-card')).includes('new@example.com'));
    assert.ok(!text(byId('notif-emails-card')).includes('ok@example.com'));
  });

  await it(t, 'request and verify a code: the checks before sending, and the errors', async () => {
    settingsPage({
      routes: routes({
        'POST /app/notification-emails/request-code': { status: 200, json: {} },
        'POST /app/notification-emails/verify-code': { status: 400, json: { error: 'Wrong code' } },
      }),
    });
    await open();
    const click = async (action) => {
      page.doc.querySelector(`[data-action="${action}"]`).click();
      await flush();
    };
    byId('notif-email-input').value = '  ';
    await click('notifEmailRequestCode');
    assert.deepEqual(toasts(), ['Enter an email address to verify.']);
    byId('notif-email-input').value = ' new@example.com ';
    await click('notifEmailRequestCode');
    assert.deepEqual(sent('POST', '/app/notification-emails/request-code'), [{ email: 'new@example.com' }]);
    assert.ok(visible(byId('notif-email-code-row')));
    for (const code of ['12345', '12a456']) {
      byId('notif-email-code').value = code;
      await click('notifEmailVerifyCode');
    }
    assert.deepEqual(sent('POST', '/app/notification-emails/verify-code'), []);
    byId('notif-email-code').value = '123456';
    await click('notifEmailVerifyCode');
    assert.deepEqual(sent('POST', '/app/notification-emails/verify-code'), [
      { email: 'new@example.com', code: '123456' },
    ]);
    assert.deepEqual(toasts().slice(-1), ['Wrong code']);
    await click('notifEmailCancelVerify');
    assert.ok(!visible(byId('notif-email-code-row')));
  });

  await it(t, 'removing asks first, then sends the id and reloads', async () => {
    settingsPage({ routes: routes({ 'POST /app/notification-emails/remove': { status: 200, json: {} } }) });
    await open();
    page.doc.querySelector('[data-action="notifEmailRemove"]').click();
    await flush();
    assert.equal(text(byId('modal-confirm-title')), 'Remove address?');
    assert.equal(
      text(byId('modal-confirm-msg')),
      'Norvane will no longer be able to send notifications to ok@example.com. You can add it again later.',
    );
    assert.deepEqual(sent('POST', '/app/notification-emails/remove'), []);
    byId('modal-confirm-btn').click();
    await flush();
    assert.deepEqual(sent('POST', '/app/notification-emails/remove'), [{ id: 'e1' }]);
    assert.deepEqual(toasts(), ['Address removed.']);
    assert.equal(sent('GET', '/app/notification-emails').length, 2);
  });
});
