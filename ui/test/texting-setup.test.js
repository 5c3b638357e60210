import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { openTextNorvaneSetup, triggerPhrase } from '../src/texting/texting.js';
import { makePage, flush, signIn, visible, advance, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);
const click = async (el) => {
  assert.ok(el, 'element exists');
  el.click();
  await flush();
};

const NUMBERS = {
  numbers: [{ id: 'n1', phone_e164: '+15550001', verified: true }],
  textingNumbers: [{ display: '+1 (555) 999-0000' }],
  settings: { groupsEnabled: false },
  defaultGroupTrigger: 'Hey Norvane',
};

function phonePage(routes = {}) {
  page = makePage();
  signIn(page.app);
  page.app.state.appInfo = { platform: 'linux' };
  page.bridge.on('phone_request', ({ args }) => {
    const r = routes[`${args.method} ${args.path}`];
    if (typeof r === 'function') return r(args);
    return r ?? { status: 200, json: {} };
  });
  return page;
}
const sent = (path) =>
  page.bridge
    .callsOf('phone_request')
    .filter((c) => c.args.args.path === path)
    .map((c) => c.args.args.body);
const tset = (action) => page.doc.querySelector(`#text-setup-overlay [data-tset-action="${action}"]`);
const step = () => text(page.doc.querySelector('.tset-step.active'));

test('texting: the settings section', async (t) => {
  await it(t, 'hidden on 404 or any failure; shown with numbers, texting number and trigger phrase', async () => {
    for (const reply of [
      { status: 404, json: {} },
      { status: 500, json: { error: 'x' } },
    ]) {
      phonePage({ 'GET /app/phone/numbers': reply });
      switchPanel(page.app, 'settings');
      await flush();
      assert.ok(!visible(byId('texting-section')));
      page.close();
      page = null;
    }
    phonePage({ 'GET /app/phone/numbers': { status: 200, json: NUMBERS } });
    switchPanel(page.app, 'settings');
    await flush();
    const box = byId('texting-section');
    assert.ok(visible(box));
    assert.ok(text(box).includes('Text Norvane at+1 (555) 999-0000'));
    assert.ok(text(box).includes('✓ +15550001'));
    assert.equal(box.querySelector('[data-action="openTextNorvaneSetup"]').textContent, 'Re-setup →');
    assert.equal(byId('phone-trigger').value, 'Hey Norvane');
    assert.ok(!visible(byId('phone-groups-sub')));
    assert.deepEqual(
      [triggerPhrase({ settings: { groupTriggerPhrase: 'Yo' } }), triggerPhrase({ settings: {} }), triggerPhrase(null)],
      ['Yo', 'NorvaneBot', 'NorvaneBot'],
    );
  });

  await it(t, 'of two loads the newest is drawn, whichever answers last', async () => {
    const answers = [];
    phonePage({ 'GET /app/phone/numbers': () => new Promise((r) => answers.push(r)) });
    switchPanel(page.app, 'settings');
    await flush();
    const newer = page.app.screens.texting.loadSettingsSection();
    answers[1]({ status: 200, json: NUMBERS });
    await newer;
    answers[0]({ status: 200, json: { numbers: [] } });
    await flush();
    assert.ok(text(byId('texting-section')).includes('+15550001'));
  });

  await it(
    t,
    'codes are checked before sending; group save needs a phrase; a failed cards save flips the box back',
    async () => {
      phonePage({
        'GET /app/phone/numbers': { status: 200, json: NUMBERS },
        'POST /app/phone/request-code': { status: 200, json: {} },
        'POST /app/phone/imessage-cards': { status: 500, json: { error: 'cards down' } },
        'POST /app/phone/settings': { status: 200, json: { settings: { groupsEnabled: true } } },
      });
      switchPanel(page.app, 'settings');
      await flush();
      byId('phone-input').value = ' +15550002 ';
      await click(page.doc.querySelector('[data-action="phoneRequestCode"]'));
      assert.deepEqual(sent('/app/phone/request-code'), [{ phone: '+15550002' }]);
      assert.ok(visible(byId('phone-code-row')));
      for (const code of ['12345', '12a456']) {
        byId('phone-code').value = code;
        await click(page.doc.querySelector('[data-action="phoneVerifyCode"]'));
      }
      assert.deepEqual(sent('/app/phone/verify-code'), []);
      assert.deepEqual(toasts().slice(-1), ['Enter the 6-digit code sent to your phone.']);
      const groups = byId('phone-groups');
      groups.checked = true;
      groups.dispatchEvent(new page.win.Event('change', { bubbles: true }));
      assert.ok(visible(byId('phone-groups-sub')));
      byId('phone-trigger').value = '  ';
      await click(page.doc.querySelector('[data-action="phoneSaveGroupSettings"]'));
      assert.deepEqual(sent('/app/phone/settings'), []);
      assert.deepEqual(toasts().slice(-1), ['Enter a trigger phrase to enable group chats.']);
      byId('phone-trigger').value = ' hey bot ';
      await click(page.doc.querySelector('[data-action="phoneSaveGroupSettings"]'));
      assert.deepEqual(sent('/app/phone/settings'), [
        { groupsEnabled: true, groupsVerifiedOnly: false, groupTriggerPhrase: 'hey bot' },
      ]);
      const cards = byId('phone-cards');
      cards.checked = false;
      cards.dispatchEvent(new page.win.Event('change', { bubbles: true }));
      await flush();
      assert.equal(cards.checked, true);
      assert.deepEqual(toasts().slice(-1), ['cards down']);
    },
  );
});

test('texting: the set-up dialog', async (t) => {
  await it(t, 'number → verify → groups off → hello → done, with the progress markers', async () => {
    phonePage({ 'GET /app/phone/numbers': { status: 200, json: NUMBERS } });
    openTextNorvaneSetup(page.app, { source: 'desktop-settings' });
    assert.equal(step(), 'Number');
    await click(tset('request-code'));
    assert.equal(text(byId('tset-status')), 'Enter a phone number.');
    byId('tset-phone').value = '+15550003';
    await click(tset('request-code'));
    assert.equal(step(), 'Verify');
    assert.ok(text(page.doc.querySelector('.tset-body')).includes('Enter the 6-digit code we texted to +15550003.'));
    byId('tset-code').value = '12a456';
    await click(tset('verify'));
    assert.equal(text(byId('tset-status')), 'Enter the 6-digit code.');
    byId('tset-code').value = '123456';
    await click(tset('verify'));
    assert.equal(step(), 'Groups');
    assert.equal(page.doc.querySelectorAll('.tset-step.complete').length, 2);
    await click(tset('save-groups'));
    assert.deepEqual(sent('/app/phone/settings'), [], 'groups off sends only the intro');
    assert.deepEqual(sent('/app/phone/intro'), [{ phone: '+15550003', source: 'desktop-settings' }]);
    assert.equal(step(), 'Done');
    assert.ok(text(page.doc.querySelector('.tset-body')).includes('Text Norvane at +1 (555) 999-0000'));
    await click(tset('done'));
    assert.equal(byId('text-setup-overlay'), null);
  });

  await it(t, 'from settings with a verified number it starts at the groups step', async () => {
    phonePage({ 'GET /app/phone/numbers': { status: 200, json: NUMBERS } });
    openTextNorvaneSetup(page.app, { source: 'settings' });
    await flush();
    assert.equal(step(), 'Groups');
    assert.equal(page.app.state.texting.setup.verified, '+15550001');
  });

  await it(t, 'resend counts down 30 s and ignores presses meanwhile', async () => {
    phonePage({});
    openTextNorvaneSetup(page.app, {});
    byId('tset-phone').value = '+1';
    await click(tset('request-code'));
    await click(byId('tset-resend'));
    assert.equal(byId('tset-resend').textContent, 'Resend in 30s');
    await click(byId('tset-resend'));
    assert.equal(sent('/app/phone/request-code').length, 2);
    advance(mock.timers, 10_000, 500);
    assert.equal(byId('tset-resend').textContent, 'Resend in 20s');
    advance(mock.timers, 20_000, 500);
    assert.equal(byId('tset-resend').textContent, 'Resend code');
    await click(byId('tset-resend'));
    assert.equal(sent('/app/phone/request-code').length, 3);
  });

  await it(t, 'the hello step ends after 12 s at the latest; Escape while verifying does not close', async () => {
    const intro = deferred();
    const verify = deferred();
    phonePage({ 'POST /app/phone/intro': () => intro.promise, 'POST /app/phone/verify-code': () => verify.promise });
    openTextNorvaneSetup(page.app, {});
    byId('tset-phone').value = '+1';
    await click(tset('request-code'));
    byId('tset-code').value = '654321';
    await click(tset('verify'));
    byId('text-setup-overlay').dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.ok(byId('text-setup-overlay'), 'still open while verifying');
    verify.resolve({ status: 200, json: {} });
    await flush();
    assert.equal(step(), 'Groups');
    const groups = byId('tset-groups');
    groups.checked = true;
    groups.dispatchEvent(new page.win.Event('change', { bubbles: true }));
    byId('tset-trigger').value = '';
    await click(tset('save-groups'));
    assert.equal(text(byId('tset-status')), 'Enter a trigger phrase to allow group chats.');
    await click(tset('skip-finish'));
    assert.equal(text(byId('tset-status')), 'Texting you a hello…');
    advance(mock.timers, 11_900, 500);
    assert.equal(step(), 'Groups');
    advance(mock.timers, 200);
    assert.equal(step(), 'Done');
    byId('text-setup-overlay').dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(byId('text-setup-overlay'), null);
  });
});
