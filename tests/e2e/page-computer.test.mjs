// The Computer end to end on the real web view: after a browser sign-in its sidebar item shows;
// it embeds the fake service's stand-in page in a frame of another origin, and turning it off
// pauses the session at the service.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

describe('the Computer', () => {
  let app;
  const js = (script, args = []) => app.execute(script, args);
  const textOf = (css) => js('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
  const shows = (css) =>
    js(
      `const el = document.querySelector(arguments[0]);
    return !!el && el.getClientRects().length > 0 && !el.closest('.hidden');`,
      [css],
    );
  const until = (css, what = css) => waitFor(() => shows(css), { timeout: 15000, what });
  const click = async (css) => {
    await until(css);
    await js('document.querySelector(arguments[0]).click()', [css]);
  };
  const openScreen = async (id) => {
    const item = `.sidebar-item[data-panel="${id}"]`;
    await waitFor(
      () =>
        js('const el = document.querySelector(arguments[0]); return !!el && !el.classList.contains("hidden")', [item]),
      { timeout: 15000, what: item },
    );
    await js('document.querySelector(`.sidebar-item[data-panel="${arguments[0]}"]`).click()', [id]);
  };
  const computer = async () => (await fetch(`${app.service.url}/_fake/computer`)).json();

  // An interactive sign-in: the Computer's probe runs after it.
  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('the Computer shows the remote page in a frame of another origin and pauses when turned off', async () => {
    await openScreen('computer');
    await until('#computer-frame-host iframe', 'the frame');
    await waitFor(async () => !(await shows('#computer-loading')), { timeout: 15000, what: 'the frame to load' });
    const frame = await js(`const f = document.querySelector('#computer-frame-host iframe');
      let reachable = true;
      try { reachable = !!f.contentWindow.document; } catch { reachable = false; }
      return { src: f.src, allow: f.getAttribute('allow'), reachable, doc: f.contentDocument === null };`);
    assert.ok(frame.src.startsWith(`${app.service.url}/computer/view/`), frame.src);
    assert.equal(frame.allow, 'clipboard-read; clipboard-write; fullscreen');
    // Another origin: the page cannot reach into it, nor it into the page.
    assert.deepEqual({ reachable: frame.reachable, doc: frame.doc }, { reachable: false, doc: true });
    let seen = await computer();
    assert.ok(seen.views >= 1 && seen.keepalives >= 1, JSON.stringify(seen));

    // A click in the remote browser would let a frame of another origin navigate the window:
    // its sandbox refuses that, while its own site (scripts, storage) runs as usual.
    await app.switchToFrame('#computer-frame-host iframe');
    const inside = await js(`window.__e2eTop = 'not clicked';
      document.addEventListener('click', () => {
        try { top.location = 'about:blank'; window.__e2eTop = 'asked'; } catch (e) { window.__e2eTop = e.name; }
      });
      let storage = 'usable';
      try { localStorage.setItem('e2e', '1'); } catch (e) { storage = e.name; }
      return { origin: window.origin, storage };`);
    await app.switchToFrame(null);
    assert.deepEqual(inside, { origin: app.service.url, storage: 'usable' });
    await app.click('#computer-frame-host iframe');
    await app.switchToFrame('#computer-frame-host iframe');
    const clicked = await waitFor(
      async () => {
        const v = await js('return window.__e2eTop');
        return v === 'not clicked' ? null : v;
      },
      { what: 'the click in the frame' },
    ).finally(() => app.switchToFrame(null));
    assert.equal(clicked, 'SecurityError');
    assert.equal(await js('return location.href'), 'norvane-app://app/index.html');
    assert.ok(await js('return typeof window.norvane === "object"'));

    // Fullscreen on and off again from its button, whether the view grants it or covers the window.
    await click('#computer-fs-btn');
    await waitFor(
      () => js('return document.getElementById("computer-tab-host").classList.contains("computer-is-fs")'),
      { what: 'fullscreen' },
    );
    await click('#computer-fs-btn');
    await waitFor(
      () => js('return !document.getElementById("computer-tab-host").classList.contains("computer-is-fs")'),
      { what: 'fullscreen to end' },
    );

    await click('#computer-power-btn');
    await waitFor(async () => /Your Computer is turned off\./.test(await textOf('#computer-frame-host')), {
      what: 'turned off',
    });
    await waitFor(async () => (await computer()).closes.includes('pause'), { what: 'the paused close at the service' });

    // Turn on starts a fresh session; leaving the screen closes it without pausing.
    seen = await computer();
    await click('#computer-turnon-btn');
    await waitFor(async () => (await computer()).sessions > seen.sessions, { what: 'a fresh session' });
    await until('#computer-frame-host iframe');
    await openScreen('tasks');
    await waitFor(async () => (await computer()).closes.at(-1) === 'close', { what: 'the close on leaving' });
  });
});
