// The page's session end to end: the real app, its keychain and the fake service's sign-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startFakeService, waitFor } from './lib/app.mjs';
import { makeBrowser, reloadPage, shown, signInThroughBrowser, waitForPage, waitShown } from './lib/page.mjs';

describe('the page signs in, keeps and ends its session', () => {
  let dir;
  let service;
  let browser;
  let app;

  // The service keeps its state in a folder, as under scripts/run, so the tokens it gave stay
  // valid when it restarts too.
  const startService = () => startFakeService(['--state-dir', join(dir, 'sample')]);
  const launch = async () => {
    app = await startApp({ service: false, env: { DESKTOP_QM_BASE_URL: service.url, ...browser.env } });
    await waitForPage(app);
    return app;
  };
  const restart = async () => {
    await app.close();
    return launch();
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-page-e2e-'));
    browser = makeBrowser(dir);
    service = await startService();
    await launch();
    // Start from an empty keychain whatever ran before.
    await app.invoke('delete_saved_session');
    await reloadPage(app);
    await waitForPage(app);
  });
  after(async () => {
    await app?.invoke('delete_saved_session').catch(() => {});
    await app?.close();
    service?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('a first start shows the sign-in screen', async () => {
    await waitShown(app, 'auth-screen');
    assert.equal(await shown(app, 'app-screen'), false);
    assert.equal(await app.execute('return document.getElementById("auth-submit").textContent'), 'Continue In Browser');
  });

  test('the browser sign-in, handed back through the registered link handler, reaches the app screen', async () => {
    const link = await signInThroughBrowser(app, browser);
    assert.match(link, /^norvane:\/\/auth\/callback\?code=.+&state=[0-9a-f]{32}&challenge_id=/);
    const record = await app.invoke('load_saved_session');
    assert.deepEqual(Object.keys(record).sort(), ['accessToken', 'accessTokenExpiresAt', 'refreshToken', 'refreshTokenExpiresAt', 'user', 'v']);
    assert.equal(record.v, 3);
    assert.equal(record.user.email, 'user@example.com');
    assert.equal(await app.execute('return localStorage.getItem("qm_desktop_auth_v2")'), null);
  });

  test('a restart restores the session from the keychain', async () => {
    const before = await app.invoke('load_saved_session');
    await restart();
    await waitShown(app, 'app-screen');
    assert.deepEqual(await app.invoke('load_saved_session'), before);
    assert.match(await app.execute('return document.getElementById("conn-status").textContent'), /^v0\.60\.2 · linux$/);
  });

  test('a restart of the app and the sample service, as scripts/run does, keeps the user signed in', async () => {
    const before = await app.invoke('load_saved_session');
    await app.close();
    service.stop();
    service = await startService();
    await launch();
    await waitShown(app, 'app-screen');
    // The service still knows the session: the screens load, and nothing sent the user back.
    await waitFor(async () => (await app.execute('return document.querySelectorAll("#qc-history-list .qc-history-row").length')) > 0,
      { what: 'the History from the restarted service' });
    assert.equal(await shown(app, 'auth-screen'), false);
    assert.deepEqual(await app.invoke('load_saved_session'), before);
  });

  test('an expired access token is refreshed at start', async () => {
    const stale = await app.invoke('load_saved_session');
    await app.invoke('store_saved_session', { record: { ...stale, accessTokenExpiresAt: 0 } });
    await restart();
    await waitShown(app, 'app-screen');
    const fresh = await waitFor(async () => {
      const r = await app.invoke('load_saved_session');
      return r.accessToken !== stale.accessToken ? r : null;
    }, { what: 'the refreshed record' });
    assert.notEqual(fresh.refreshToken, stale.refreshToken);
    assert.ok(fresh.accessTokenExpiresAt > Date.now());
  });

  test('signing out from the header deletes the keychain item', async () => {
    await app.execute('document.querySelector(".app-header [data-action=\\"handleSignOut\\"]").click()');
    await waitShown(app, 'auth-screen');
    await waitFor(async () => (await app.invoke('load_saved_session')) === null, { what: 'the keychain item to go' });
    await restart();
    await waitShown(app, 'auth-screen');
  });
});
