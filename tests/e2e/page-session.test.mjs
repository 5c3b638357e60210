// The page's session end to end: the real app, its keychain and the fake service's sign-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

  // The logo as the page draws it: its embedded file (its PNG header: width, height, bit depth and
  // colour type), and the size it takes.
  const logo = (css) =>
    app.executeAsync(
      `const [css, done] = arguments;
    const el = document.querySelector(css);
    const r = el.getBoundingClientRect();
    const url = getComputedStyle(el).backgroundImage.replace(/^url\\("?|"?\\)$/g, '');
    fetch(url).then(async (res) => {
      const bytes = new DataView(await res.arrayBuffer());
      const png = bytes.getUint32(0) === 0x89504e47 && [bytes.getUint32(16), bytes.getUint32(20), bytes.getUint8(24), bytes.getUint8(25)];
      done({ url, size: [r.width, r.height], type: res.headers.get('content-type'), png });
    }, (e) => done({ url, error: String(e) }));`,
      [css],
    );

  test("the sign-in card shows the project's logo, embedded with the page", async () => {
    const seen = await logo('#auth-screen .auth-logo');
    assert.match(seen.url, /^norvane-app:\/\/app\/assets\/norvane-logo-[\w-]{8}\.png$/);
    assert.deepEqual(seen.size, [56, 56]);
    assert.equal(seen.type, 'image/png');
    // Twice the card's size, for a sharp picture on a high-density screen; 8-bit RGBA.
    assert.deepEqual(seen.png, [112, 112, 8, 6]);
  });

  test('a screenshot of the sign-in screen shows it', async () => {
    // The screen does not change by itself: the snapshot must not wait for a frame that never comes.
    const png = await app.screenshot();
    const size = await app.execute('return [innerWidth, innerHeight]');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size);
    const colours = Number(execFileSync('identify', ['-format', '%k', 'png:-'], { input: png }).toString());
    assert.ok(colours > 16, `the card's text and button, not an empty page (${colours} colours)`);
  });

  test('the browser sign-in, handed back through the registered link handler, reaches the app screen', async () => {
    const link = await signInThroughBrowser(app, browser);
    assert.match(link, /^norvane:\/\/auth\/callback\?code=.+&state=[0-9a-f]{32}&challenge_id=/);
    const record = await app.invoke('load_saved_session');
    assert.deepEqual(Object.keys(record).sort(), [
      'accessToken',
      'accessTokenExpiresAt',
      'refreshToken',
      'refreshTokenExpiresAt',
      'user',
      'v',
    ]);
    assert.equal(record.v, 3);
    assert.equal(record.user.email, 'user@example.com');
    assert.equal(await app.execute('return localStorage.getItem("qm_desktop_auth_v2")'), null);
  });

  test('the header shows the same logo beside the wordmark', async () => {
    const header = await logo('.app-header .logo');
    assert.deepEqual(header.size, [22, 22]);
    assert.equal(header.url, (await logo('#auth-screen .auth-logo')).url);
    assert.equal(header.type, 'image/png');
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
    await waitFor(
      async () =>
        (await app.execute('return document.querySelectorAll("#qc-history-list .qc-history-row").length')) > 0,
      { what: 'the History from the restarted service' },
    );
    assert.equal(await shown(app, 'auth-screen'), false);
    assert.deepEqual(await app.invoke('load_saved_session'), before);
  });

  test('an expired access token is refreshed at start', async () => {
    const stale = await app.invoke('load_saved_session');
    await app.invoke('store_saved_session', { record: { ...stale, accessTokenExpiresAt: 0 } });
    await restart();
    await waitShown(app, 'app-screen');
    const fresh = await waitFor(
      async () => {
        const r = await app.invoke('load_saved_session');
        return r.accessToken !== stale.accessToken ? r : null;
      },
      { what: 'the refreshed record' },
    );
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

describe('where no browser can be opened', () => {
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-page-e2e-'));
    const broken = join(dir, 'broken-browser');
    writeFileSync(broken, '#!/bin/sh\nexit 1\n');
    chmodSync(broken, 0o755);
    // xdg-open tries the named browser, then gives up: "no method available".
    app = await startApp({ env: { BROWSER: broken, XDG_CURRENT_DESKTOP: '' } });
    await waitForPage(app);
    await app.invoke('delete_saved_session');
    await reloadPage(app);
    await waitShown(app, 'auth-screen');
  });
  after(async () => {
    await app?.invoke('delete_saved_session').catch(() => {});
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('"Continue In Browser" says so and gives the sign-in address, which signs in when opened by hand', async () => {
    await app.click('#auth-submit');
    await waitShown(app, 'auth-link');
    const card = await app.execute(`return {
      error: document.getElementById('auth-error').textContent,
      status: document.getElementById('auth-status').textContent,
      address: document.getElementById('auth-link-address').value };`);
    assert.equal(
      card.error,
      'Could not open your browser: no browser or program to open it was found (xdg-open ended with status 3)',
    );
    assert.equal(card.status, 'Open this address in your browser, approve login there, then return to desktop.');
    assert.ok(card.address.startsWith(`${app.service.url}/`), card.address);

    // The user's own browser: the approval page sends it on to the app's link.
    const approved = await fetch(card.address, { redirect: 'manual' });
    const link = approved.headers.get('location');
    assert.match(link ?? '', /^norvane:\/\/auth\/callback\?/);
    assert.equal((await app.secondLaunch([link])).code, 0);
    await waitShown(app, 'app-screen');
  });
});
