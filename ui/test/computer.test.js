import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { frameAddress, LOAD_TIMEOUT_MS } from '../src/computer/computer.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance as tick, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;
async function advance(ms) {
  tick(mock.timers, ms, 500);
  await flush();
}
const $ = (sel) => page.doc.querySelector(sel);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const sent = () =>
  page.bridge.callsOf('desktop_takeover_request').map((c) => `${c.args.args.method} ${c.args.args.path}`);
const count = (line) => sent().filter((s) => s === line).length;
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}

// The service: sessions numbered from 1, each with its own stream address; `session(n)` may answer
// a reply of its own (a failure, a promise that stays pending).
function computerPage({
  session = () => undefined,
  stream = (n) => ({ url: `https://remote.test/view/${n}` }),
  busy = false,
} = {}) {
  page = makePage();
  signIn(page.app);
  page.app.state.appInfo = { base_url: 'https://svc.test/' };
  let n = 0;
  page.bridge.on('desktop_takeover_request', ({ args }) => {
    const { method, path } = args;
    if (method === 'POST' && path === '/app/computer/session') {
      n += 1;
      return session(n) ?? { status: 200, json: { url: `/app/computer/sessions/${n}` } };
    }
    const m = /^\/app\/computer\/sessions\/(\d+)\/stream$/.exec(path);
    if (method === 'GET' && m) return { status: 200, json: stream(Number(m[1])) };
    if (path === '/app/computer/status')
      return { status: 200, json: { busy: typeof busy === 'function' ? busy() : busy } };
    return { status: 200, json: {} };
  });
  return page;
}
async function openScreen(opts) {
  computerPage(opts);
  switchPanel(page.app, 'computer');
  await flush();
}
const frame = () => $('#computer-frame-host iframe');
const overlay = () => $('#computer-loading');
async function loadFrame() {
  frame().dispatchEvent(new page.win.Event('load'));
  await flush();
}

test('computer: the address embedded', () => {
  const app = {
    state: { appInfo: { base_url: 'https://svc.test/' } },
    config: { siteUrl: 'https://norvane.app' },
    win: { location: { origin: 'http://localhost' } },
  };
  const cases = [
    ['an http address as it is', 'https://remote.test/v/1?k=2', 'https://remote.test/v/1?k=2'],
    ['a path joined to the web app', '/live/1', 'https://svc.test/live/1'],
    ['a "/" added between', 'live/1', 'https://svc.test/live/1'],
    ['a script address stays a path of the web app', 'javascript:alert(1)', 'https://svc.test/javascript:alert(1)'],
    ['never the page origin', 'http://localhost/index.html', null],
    ['an "http" start that is no web address', 'httpx://remote.test/', null],
  ];
  for (const [name, url, want] of cases) assert.equal(frameAddress(app, url), want, name);
  const noBase = { ...app, state: { appInfo: null } };
  assert.equal(frameAddress(noBase, '/live/1'), 'https://norvane.app/live/1', 'the default address without a base URL');
});

test('computer: opening and the open session', async (t) => {
  await it(t, 'the stream address is embedded in a frame with only the named features', async () => {
    await openScreen();
    assert.equal(text($('#computer-tab-host h2')), 'Your Computer');
    assert.deepEqual(sent().slice(0, 2), ['POST /app/computer/session', 'GET /app/computer/sessions/1/stream']);
    assert.equal(frame().getAttribute('src'), 'https://remote.test/view/1');
    assert.equal(frame().title, 'Your Computer');
    assert.equal(frame().getAttribute('allow'), 'clipboard-read; clipboard-write; fullscreen');
    // Its own site's scripts and storage, but never the window's navigation.
    const sandbox = frame().getAttribute('sandbox').split(' ');
    assert.ok(sandbox.includes('allow-scripts') && sandbox.includes('allow-same-origin'), sandbox.join(' '));
    assert.deepEqual(
      sandbox.filter((s) => s.startsWith('allow-top-navigation')),
      [],
    );
    assert.ok(visible(overlay()), 'the overlay stays until the frame has loaded');
    assert.equal(text(overlay()), 'Waking your Computer…');
    assert.ok(visible($('#computer-power-btn')));
    await loadFrame();
    assert.ok(!visible(overlay()));
    await advance(LOAD_TIMEOUT_MS * 2);
    assert.equal(count('POST /app/computer/session'), 1, 'a loaded frame is not retried');
  });

  await it(t, 'status every 4 s shows the busy badge; keep-alive every 90 s', async () => {
    let busy = false;
    await openScreen({ busy: () => busy });
    await loadFrame();
    assert.equal(count('GET /app/computer/status'), 1, 'status at once');
    assert.equal(count('POST /app/computer/keepalive'), 1, 'keep-alive at once');
    assert.ok(!visible($('#computer-busy')));
    busy = true;
    await advance(4000);
    assert.equal(count('GET /app/computer/status'), 2);
    assert.ok(visible($('#computer-busy')));
    assert.equal(text($('#computer-busy')), 'Norvane is using your Computer right now');
    busy = false;
    await advance(4000);
    assert.ok(!visible($('#computer-busy')));
    await advance(82_000);
    assert.equal(count('POST /app/computer/keepalive'), 2);
    assert.equal(count('GET /app/computer/status'), 23);
  });
});

test('computer: a slow wake-up', async (t) => {
  await it(t, 'a frame not loaded in 35 s is retried once, then the retry message with Open in browser', async () => {
    await openScreen();
    await advance(LOAD_TIMEOUT_MS - 500);
    assert.equal(count('POST /app/computer/session'), 1);
    await advance(500);
    assert.equal(text(overlay()), 'Still waking your Computer — retrying…');
    assert.equal(count('POST /app/computer/session'), 2);
    assert.equal(frame().getAttribute('src'), 'https://remote.test/view/2');
    await advance(LOAD_TIMEOUT_MS);
    assert.equal(count('POST /app/computer/session'), 2, 'only one automatic retry');
    assert.equal(frame(), null);
    assert.equal(text($('.computer-message p')), 'Your Computer is taking a moment to wake up.');
    await click($('#computer-newtab-btn'));
    assert.deepEqual(
      page.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://remote.test/view/2'],
    );
    await click($('#computer-retry-btn'));
    assert.equal(count('POST /app/computer/session'), 3);
    assert.equal(text(overlay()), 'Waking your Computer…');
    await advance(LOAD_TIMEOUT_MS);
    assert.equal(text(overlay()), 'Still waking your Computer — retrying…', 'Retry brings a fresh automatic retry');
  });

  await it(t, 'failed starts: logged, retried at once, then the message without Open in browser', async () => {
    const cases = [
      [
        'a failed session',
        () => ({ status: 503, json: { error: 'asleep' } }),
        undefined,
        'computer session failed: asleep',
      ],
      ['a session without url', () => ({ status: 200, json: {} }), undefined, 'computer session failed: no session'],
      ['a stream without url', undefined, () => ({}), 'computer session failed: no stream'],
    ];
    for (const [name, session, stream, line] of cases) {
      await openScreen({ session, ...(stream ? { stream } : {}) });
      assert.equal(count('POST /app/computer/session'), 2, name);
      assert.equal(text($('.computer-message p')), 'Your Computer is taking a moment to wake up.', name);
      assert.ok($('#computer-retry-btn'), name);
      assert.equal($('#computer-newtab-btn'), null, `${name}: no address to open`);
      assert.ok(
        page.logs.some(([lvl, l]) => lvl === 'error' && l === line),
        name,
      );
      assert.equal(page.doc.querySelectorAll('.notif').length, 0, `${name}: no toast`);
      page.close();
    }
  });
});

test('computer: closing', async (t) => {
  await it(t, 'leaving while waking closes the session and no timer fires afterwards', async () => {
    const waking = deferred();
    await openScreen({ session: () => waking.promise });
    switchPanel(page.app, 'files');
    await flush();
    assert.deepEqual(sent(), ['POST /app/computer/session', 'POST /app/computer/close']);
    waking.resolve({ status: 200, json: { url: '/app/computer/sessions/1' } });
    await flush();
    await advance(LOAD_TIMEOUT_MS * 3 + 90_000);
    assert.deepEqual(
      sent(),
      ['POST /app/computer/session', 'POST /app/computer/close'],
      'no stream, retry, status or keep-alive',
    );
  });

  await it(t, 'leaving an open session closes it without pause and stops the polls', async () => {
    await openScreen();
    await loadFrame();
    switchPanel(page.app, 'files');
    await flush();
    const before = sent().length;
    assert.equal(sent().at(-1), 'POST /app/computer/close');
    await advance(100_000);
    assert.equal(sent().length, before);
  });

  await it(t, 'Turn off pauses; Turn on starts a fresh session with a fresh automatic retry', async () => {
    await openScreen();
    await advance(LOAD_TIMEOUT_MS);
    assert.equal(count('POST /app/computer/session'), 2, 'the automatic retry is used up');
    await loadFrame();
    await click($('#computer-power-btn'));
    assert.equal(sent().at(-1), 'POST /app/computer/close?pause=1');
    assert.ok(!visible($('#computer-power-btn')));
    assert.ok(!visible($('#computer-busy')));
    assert.equal(
      text($('.computer-message p')),
      'Your Computer is turned off. Turn it back on whenever you need it — your sessions are saved.',
    );
    const before = sent().length;
    await advance(100_000);
    assert.equal(sent().length, before, 'nothing runs while turned off');
    switchPanel(page.app, 'files');
    await flush();
    assert.equal(sent().length, before, 'leaving a turned-off Computer closes nothing more');
    switchPanel(page.app, 'computer');
    await flush();
    await click($('#computer-power-btn'));
    await click($('#computer-turnon-btn'));
    assert.equal(count('POST /app/computer/session'), 4);
    assert.ok(visible($('#computer-power-btn')));
    assert.equal(text(overlay()), 'Waking your Computer…');
    await advance(LOAD_TIMEOUT_MS);
    assert.equal(text(overlay()), 'Still waking your Computer — retrying…');
    assert.equal(count('POST /app/computer/session'), 5);
  });
});

test('computer: fullscreen', async (t) => {
  const host = () => $('#computer-tab-host');
  const fsBtn = () => $('#computer-fs-btn');
  const escape = async () => {
    page.doc.body.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await flush();
  };
  const covering = () => host().classList.contains('computer-css-fs');

  await it(t, 'a web view without fullscreen covers the window; Escape and the button leave it', async () => {
    const requests = [
      ['no request at all', () => {}],
      [
        'a request that fails',
        (h) => {
          h.requestFullscreen = () => Promise.reject(new Error('denied'));
        },
      ],
      [
        'a request that throws',
        (h) => {
          h.requestFullscreen = () => {
            throw new Error('denied');
          };
        },
      ],
      [
        'an older request the web view ignores',
        (h) => {
          h.webkitRequestFullscreen = () => undefined;
        },
      ],
    ];
    for (const [name, setUp] of requests) {
      await openScreen();
      setUp(host());
      await click(fsBtn());
      await advance(60);
      assert.ok(covering(), name);
      assert.ok(host().classList.contains('computer-is-fs'), name);
      assert.equal(fsBtn().title, 'Exit fullscreen', name);
      await escape();
      assert.ok(!covering(), `${name}: Escape leaves it`);
      assert.equal(fsBtn().title, 'Fullscreen', name);
      await click(fsBtn());
      await advance(60);
      await click(fsBtn());
      assert.ok(!covering(), `${name}: the button leaves it`);
      page.close();
    }
  });

  await it(t, 'the document fullscreen is used when granted; leaving the screen leaves it', async () => {
    await openScreen();
    let exited = 0;
    Object.defineProperty(page.doc, 'fullscreenElement', { configurable: true, writable: true, value: null });
    page.doc.exitFullscreen = () => {
      exited += 1;
      page.doc.fullscreenElement = null;
      page.doc.dispatchEvent(new page.win.Event('fullscreenchange'));
      return Promise.resolve();
    };
    host().requestFullscreen = () => {
      page.doc.fullscreenElement = host();
      page.doc.dispatchEvent(new page.win.Event('fullscreenchange'));
      return Promise.resolve();
    };
    await click(fsBtn());
    await advance(60);
    assert.ok(!covering());
    assert.ok(host().classList.contains('computer-is-fs'));
    assert.equal(fsBtn().title, 'Exit fullscreen');
    switchPanel(page.app, 'files');
    await flush();
    assert.equal(exited, 1);
  });

  await it(t, 'leaving the screen leaves the covering fallback', async () => {
    await openScreen();
    await click(fsBtn());
    const el = host();
    assert.ok(el.classList.contains('computer-css-fs'));
    switchPanel(page.app, 'files');
    await flush();
    assert.ok(!el.classList.contains('computer-css-fs'));
    assert.equal(page.app.state.computer.cssFullscreen, false);
  });
});

test('computer: the availability probe', async (t) => {
  const item = () => $('#sidebar-item-computer');
  const tokens = {
    ok: true,
    access_token: 'a2',
    refresh_token: 'r2',
    expires_at: new Date(NOW + 3_600_000).toISOString(),
  };
  async function signInInteractively(statusReply) {
    page = makePage();
    page.bridge
      .on('desktop_auth_start', (args) => ({
        ok: true,
        state: args.stateValue,
        challenge_id: 'ch-1',
        connect_url: 'https://x.test/c',
      }))
      .on('desktop_auth_exchange', tokens)
      .on('list_team_agents', [])
      .on('desktop_takeover_request', ({ args }) =>
        args.path === '/app/computer/status' ? statusReply : { status: 200, json: {} },
      );
    await page.app.session.startBrowserAuth();
    const state = page.bridge.callsOf('desktop_auth_start')[0].args.stateValue;
    await page.app.session.handleAuthCallback(`norvane://auth/callback?code=c&state=${state}&challenge_id=ch-1`);
    await flush();
  }

  await it(t, 'an interactive sign-in shows the item when the service answers, and not when it refuses', async () => {
    for (const [reply, shown] of [
      [{ status: 200, json: { busy: false } }, true],
      [{ status: 404, json: { error: 'not_enabled' } }, false],
    ]) {
      await signInInteractively(reply);
      assert.ok(visible(page.doc.getElementById('app-screen')));
      assert.equal(page.bridge.callsOf('desktop_takeover_request').length, 1);
      assert.equal(visible(item()), shown);
      assert.equal(page.app.state.computer.enabled, shown);
      if (shown) {
        await page.app.session.handleSignOut();
        assert.ok(!visible(item()), 'sign-out hides it again');
      }
      page.close();
    }
  });

  await it(t, 'a restored session does not probe', async () => {
    page = makePage();
    page.bridge
      .on('load_saved_session', {
        v: 3,
        accessToken: 'a1',
        refreshToken: 'r1',
        accessTokenExpiresAt: NOW + 3_600_000,
        refreshTokenExpiresAt: NOW + 86_400_000,
        user: { email: 'a@x' },
      })
      .on('list_team_agents', []);
    await page.app.session.start();
    await flush();
    assert.ok(visible(page.doc.getElementById('app-screen')));
    assert.equal(page.bridge.callsOf('desktop_takeover_request').length, 0);
    assert.ok(!visible(item()));
  });
});
