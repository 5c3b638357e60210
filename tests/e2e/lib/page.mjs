// Helpers for driving the real page: a stand-in browser for the sign-in, and screen checks.
//
//   const browser = makeBrowser(dir);          // env for startApp; the build registered for the links
//   await waitForPage(app);                    // the page has loaded and has its bridge
//   await signInThroughBrowser(app, browser);  // "Continue In Browser"; the link comes back by xdg-open
//   const app = await startSignedIn();         // all of it for a new user; app.close() signs out
//   await waitShown(app, 'app-screen');        // an element without the class "hidden"
//   await openScreen(app, 'mcpServers');       // clicked to as a user does; waits until it is drawn
//   await setTheme(app, 'light');              // the header's theme button until the theme is on
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { appBinary, startApp, waitFor } from './app.mjs';

// The fake service's connect page approves at once and redirects to the app's callback link. This
// browser keeps the link for the test to look at and, as a real browser does with a link of another
// scheme, hands it to xdg-open, which finds the app through the entry scripts/register-links wrote.
const browserScript = `#!/usr/bin/env node
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const linkFile = process.env.NV_E2E_LINK_FILE;
fetch(process.argv[2], { redirect: 'manual' })
  .then((res) => {
    const link = res.headers.get('location') || '';
    const env = { ...process.env, XDG_DATA_HOME: process.env.NV_E2E_HOME + '/data', XDG_CONFIG_HOME: process.env.NV_E2E_HOME + '/config' };
    const opened = spawnSync('xdg-open', [link], { env, stdio: 'inherit' });
    if (opened.status !== 0) throw new Error('xdg-open ended with ' + (opened.status ?? opened.signal));
    fs.writeFileSync(linkFile, link);
  })
  .catch((err) => fs.writeFileSync(linkFile + '.error', String(err)));
`;

const registerLinks = fileURLToPath(new URL('../../../scripts/register-links', import.meta.url));

// A browser, and this build registered for the app's links in a home of the test's own.
export function makeBrowser(dir) {
  const program = join(dir, 'browser');
  writeFileSync(program, browserScript);
  chmodSync(program, 0o755);
  execFileSync(registerLinks, [appBinary], {
    env: { ...process.env, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config') },
  });
  const linkFile = join(dir, 'link');
  // xdg-open uses $BROWSER for web links when no desktop environment is named.
  return { env: { BROWSER: program, NV_E2E_LINK_FILE: linkFile, NV_E2E_HOME: dir, XDG_CURRENT_DESKTOP: '' }, linkFile };
}

export const shown = (app, id) =>
  app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.classList.contains("hidden");', [
    id,
  ]);

export const waitShown = (app, id) => waitFor(() => shown(app, id), { timeout: 15000, what: `#${id}` });

// The session can open before the window has loaded the page.
// A script sent while the document unloads fails with "no such frame"; that only means "not yet".
const pageReady = (app, extra = '') =>
  app
    .execute(
      `return ${extra}location.protocol === "norvane-app:" && !!window.norvane && document.readyState === "complete"`,
    )
    .catch((e) => {
      if (/no such frame|unload/i.test(e.message)) return false;
      throw e;
    });

export const waitForPage = (app) => waitFor(() => pageReady(app), { timeout: 15000, what: 'the page' });

// Reloads and waits for the NEW document: the old one stays "complete" for a moment after
// location.reload(), so a mark left on it tells the two apart.
export async function reloadPage(app) {
  await app.execute('window.__nvBeforeReload = true; location.reload()');
  await waitFor(() => pageReady(app, '!window.__nvBeforeReload && '), { timeout: 15000, what: 'the reloaded page' });
}

// "Continue In Browser"; the browser's hand-off brings the link back to the running app.
export async function signInThroughBrowser(app, browser) {
  rmSync(browser.linkFile, { force: true });
  rmSync(`${browser.linkFile}.error`, { force: true });
  await app.execute('document.getElementById("auth-submit").click()');
  const link = await waitFor(
    () => {
      if (existsSync(`${browser.linkFile}.error`))
        throw new Error(`the browser: ${readFileSync(`${browser.linkFile}.error`, 'utf8')}`);
      return existsSync(browser.linkFile) && readFileSync(browser.linkFile, 'utf8');
    },
    { timeout: 15000, what: 'the browser to hand the callback link on' },
  );
  await waitShown(app, 'app-screen');
  return link;
}

// A new user's app: a first start with no saved session and empty page storage (what earlier
// tests left, a collapsed sidebar or a navigator mode, stays behind), signed in through the
// browser. `beforeSignIn(app)` runs on the sign-in screen; `app.close()` also signs out and
// removes the browser's folder.
export async function startSignedIn({ beforeSignIn } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'nv-e2e-'));
  const browser = makeBrowser(dir);
  const app = await startApp({ env: browser.env });
  const close = app.close;
  app.close = async () => {
    await app.invoke('delete_saved_session').catch(() => {});
    await close();
    rmSync(dir, { recursive: true, force: true });
  };
  await waitForPage(app);
  await app.invoke('delete_saved_session');
  await app.execute('localStorage.clear()');
  await reloadPage(app);
  await waitShown(app, 'auth-screen');
  await beforeSignIn?.(app);
  await signInThroughBrowser(app, browser);
  return app;
}

// How a user reaches the screens that have no sidebar item; the rest are one click in the sidebar.
const ROADS = {
  settings: ['#settings-btn'],
  inbox: ['.app-header [data-panel="inbox"]'],
  tidelist: ['#tidelist-btn', '[data-action="tidelistViewAll"]'],
  shortcuts: ['.app-header [data-panel="shortcuts"]'],
  mcpServers: ['#settings-btn', '.settings-screen [data-panel="mcpServers"]'],
  connectApps: ['.sidebar-apps [data-panel="connectApps"]'],
};

const visible = (app, css) =>
  app.execute('const el = document.querySelector(arguments[0]); return !!el && el.getClientRects().length > 0;', [css]);

export async function openScreen(app, id) {
  const item = `#sidebar-nav-items .sidebar-item[data-panel="${id}"]`;
  // The navigator shows either its Create or its Explore items: switch as a user would.
  if (!ROADS[id] && !(await visible(app, item))) {
    await app.click('#sidebar-mode-toggle [aria-pressed="false"]');
  }
  for (const css of ROADS[id] ?? [item]) {
    await waitFor(() => visible(app, css), { timeout: 15000, what: css });
    await app.click(css);
  }
  await waitFor(
    () =>
      app.execute('return document.getElementById("main-content").getAttribute("data-panel") === arguments[0]', [id]),
    { what: `the screen ${id}` },
  );
}

export async function setTheme(app, mode) {
  for (let i = 0; i < 3; ++i) {
    if ((await app.execute('return document.documentElement.getAttribute("data-theme")')) === mode) return;
    await app.click('#theme-toggle');
  }
  throw new Error(`the theme button never reached ${mode}`);
}
