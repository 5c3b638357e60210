// Helpers for driving the real page: a stand-in browser for the sign-in, and screen checks.
//
//   const browser = makeBrowser(dir);          // env for startApp: xdg-open hands URLs to it
//   await waitForPage(app);                    // the page has loaded and has its bridge
//   await signInThroughBrowser(app, browser);  // "Continue In Browser", then the callback link
//   await waitShown(app, 'app-screen');        // an element without the class "hidden"
//   const s = await startSignedIn('nv-x-');     // a fresh app signed in from the sign-in screen;
//   s.app ...; await s.close();                 // close() signs out, ends it and removes its folder
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './app.mjs';

// The fake service's connect page approves at once and redirects to the app's callback link; this
// browser keeps that link for the test to launch the app with, as a real browser would.
const browserScript = `#!/usr/bin/env node
const fs = require('node:fs');
fetch(process.argv[2], { redirect: 'manual' })
  .then((res) => fs.writeFileSync(process.env.NV_E2E_LINK_FILE, res.headers.get('location') || ''))
  .catch((err) => fs.writeFileSync(process.env.NV_E2E_LINK_FILE + '.error', String(err)));
`;

export function makeBrowser(dir) {
  const program = join(dir, 'browser');
  writeFileSync(program, browserScript);
  chmodSync(program, 0o755);
  const linkFile = join(dir, 'link');
  // xdg-open uses $BROWSER for web links when no desktop environment is named.
  return { env: { BROWSER: program, NV_E2E_LINK_FILE: linkFile, XDG_CURRENT_DESKTOP: '' }, linkFile };
}

export const shown = (app, id) =>
  app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.classList.contains("hidden");', [id]);

export const waitShown = (app, id) => waitFor(() => shown(app, id), { timeout: 15000, what: `#${id}` });

// The session can open before the window has loaded the page.
// A script sent while the document unloads fails with "no such frame"; that only means "not yet".
const pageReady = (app, extra = '') =>
  app
    .execute(`return ${extra}location.protocol === "norvane-app:" && !!window.norvane && document.readyState === "complete"`)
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

export async function signInThroughBrowser(app, browser) {
  rmSync(browser.linkFile, { force: true });
  await app.execute('document.getElementById("auth-submit").click()');
  const link = await waitFor(() => existsSync(browser.linkFile) && readFileSync(browser.linkFile, 'utf8'), {
    timeout: 15000,
    what: 'the browser to reach the callback',
  });
  const second = await app.secondLaunch([link]);
  if (second.code !== 0) throw new Error(`the second launch ended with ${second.code}`);
  await waitShown(app, 'app-screen');
  return link;
}

export async function startSignedIn(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const browser = makeBrowser(dir);
  const app = await startApp({ env: browser.env });
  const close = async () => {
    await app.invoke('delete_saved_session').catch(() => {});
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await waitForPage(app);
    await app.invoke('delete_saved_session');
    await reloadPage(app);
    await waitShown(app, 'auth-screen');
    await signInThroughBrowser(app, browser);
  } catch (err) {
    await close().catch(() => {});
    throw err;
  }
  return { app, close };
}
