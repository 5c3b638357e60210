// The page's session end to end: the real app, its keychain and the fake service's sign-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startFakeService, waitFor } from './lib/app.mjs';

// Stands in for the user's browser: xdg-open hands it the connect page, which approves at once and
// redirects to the app's callback link; the link is kept for the test to launch the app with.
const browserScript = `#!/usr/bin/env node
const fs = require('node:fs');
fetch(process.argv[2], { redirect: 'manual' })
  .then((res) => fs.writeFileSync(process.env.NV_E2E_LINK_FILE, res.headers.get('location') || ''))
  .catch((err) => fs.writeFileSync(process.env.NV_E2E_LINK_FILE + '.error', String(err)));
`;

const shown = (app, id) => app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.classList.contains("hidden");', [id]);
const waitShown = (app, id) => waitFor(() => shown(app, id), { timeout: 15000, what: `#${id}` });

describe('the page signs in, keeps and ends its session', () => {
  let dir;
  let service;
  let app;
  let env;

  const launch = async () => {
    app = await startApp({ service: false, env });
    // The session can open before the window has loaded the page.
    await waitFor(() => app.execute('return location.protocol === "norvane-app:" && !!window.norvane && document.readyState === "complete"'), {
      timeout: 15000,
      what: 'the page',
    });
    return app;
  };
  const restart = async () => {
    await app.close();
    return launch();
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-page-e2e-'));
    const browser = join(dir, 'browser');
    writeFileSync(browser, browserScript);
    chmodSync(browser, 0o755);
    service = await startFakeService();
    env = { DESKTOP_QM_BASE_URL: service.url, BROWSER: browser, NV_E2E_LINK_FILE: join(dir, 'link'), XDG_CURRENT_DESKTOP: '' };
    await launch();
    // Start from an empty keychain whatever ran before.
    await app.invoke('delete_saved_session');
    await app.execute('location.reload()');
    await waitFor(() => app.execute('return !!window.norvane && document.readyState === "complete"'), { what: 'the reloaded page' });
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

  test('the browser sign-in, completed by a second launch with the callback link, reaches the app screen', async () => {
    await app.execute('document.getElementById("auth-submit").click()');
    const link = await waitFor(() => existsSync(env.NV_E2E_LINK_FILE) && readFileSync(env.NV_E2E_LINK_FILE, 'utf8'), {
      timeout: 15000,
      what: 'the browser to reach the callback',
    });
    assert.match(link, /^norvane:\/\/auth\/callback\?code=.+&state=[0-9a-f]{32}&challenge_id=/);
    const second = await app.secondLaunch([link]);
    assert.equal(second.code, 0);
    await waitShown(app, 'app-screen');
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
