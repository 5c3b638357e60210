import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { OLD_RECORD_KEY } from '../src/spine/session.js';
import { refreshDelay, classifyRefreshFailure } from '../src/spine/token.js';
import { withAuthRetry } from '../src/kit/requests.js';
import { invoke } from '../src/kit/bridge.js';
import { makePage, flush, advance, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { deferred, fail } from '../test-support/fake-bridge.js';

const record = (over = {}) => ({
  v: 3,
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  accessTokenExpiresAt: NOW + 3_600_000,
  refreshTokenExpiresAt: NOW + 30 * 86_400_000,
  user: { email: 'ada@example.com' },
  ...over,
});

const tokens = (over = {}) => ({
  ok: true,
  access_token: 'access-2',
  refresh_token: 'refresh-2',
  token_type: 'Bearer',
  expires_at: new Date(NOW + 3_600_000).toISOString(),
  refresh_expires_at: new Date(NOW + 30 * 86_400_000).toISOString(),
  ...over,
});

let page;
// Each case runs on mocked time starting at NOW and closes its page.
const it = pageTest;

async function boot(setup = () => {}, opts = {}) {
  page = makePage(opts);
  setup(page.bridge);
  await page.app.session.start();
  await flush();
  return page;
}

test('refresh delay: 65 % of the lifetime left, held between 5 s and 12 h', async (t) => {
  const cases = [
    ['10 minutes left', 600_000, 390_000],
    ['30 days left', 30 * 86_400_000, 43_200_000],
    ['2 seconds left', 2_000, 5_000],
    ['already expired', -60_000, 5_000],
    ['no expiry (0)', null, 5_000],
    ['one hour left, rounded down', 3_600_001, 2_340_000],
  ];
  for (const [name, left, want] of cases) {
    await it(t, name, () => assert.equal(refreshDelay(left === null ? 0 : NOW + left, NOW), want));
  }
});

test('refresh failures: only the service ends the session', async (t) => {
  const cases = [
    ['HTTP 401 reply', 'Desktop auth refresh failed: HTTP 401 ({"error":"bad token"})', 'session'],
    ['HTTP 400 reply', 'Desktop auth refresh failed: HTTP 400 ()', 'session'],
    ['HTTP 403 in lower case', 'desktop auth refresh failed: http 403 ()', 'session'],
    ['revoked token', 'Desktop auth refresh failed: HTTP 409 (token revoked)', 'session'],
    ['no session natively', 'not_authenticated', 'session'],
    ['HTTP 500 reply', 'Desktop auth refresh failed: HTTP 500 (oops)', 'transient'],
    ['HTTP 404 reply', 'Desktop auth refresh failed: HTTP 404 ()', 'transient'],
    ['network error', 'Network error: Could not connect to server', 'transient'],
    ['expired TLS certificate', 'Network error: SSL certificate problem: certificate has expired', 'transient'],
    ['unreadable reply', 'Parse error: invalid value at line 1', 'transient'],
  ];
  for (const [name, text, want] of cases) {
    await it(t, name, () => assert.equal(classifyRefreshFailure(new Error(text)), want));
  }
});

test('start-up', async (t) => {
  await it(t, 'no stored session shows the sign-in screen', async () => {
    const { doc, bridge } = await boot();
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.ok(!visible(doc.getElementById('loading')));
    assert.ok(!visible(doc.getElementById('app-screen')));
    assert.equal(doc.getElementById('conn-status').textContent, 'v0.60.2 · linux');
    assert.ok(doc.documentElement.classList.contains('platform-linux'));
    assert.deepEqual(bridge.callsOf('save_session'), []);
  });

  await it(t, 'a usable record restores the session and opens the start-up panel', async () => {
    const { doc, bridge, app } = await boot((b) =>
      b.on('load_saved_session', record()).on('list_team_agents', []).on('list_inbox_items', []),
    );
    assert.ok(visible(doc.getElementById('app-screen')));
    assert.deepEqual(bridge.callsOf('save_session')[0].args, { token: 'access-1', user: 'ada@example.com' });
    assert.deepEqual(bridge.callsOf('desktop_auth_refresh'), []);
    assert.equal(app.state.panel, 'quickChat');
    assert.ok(doc.querySelector('#main-content #qc-messages'), 'the Chats screen is drawn');
    const opened = bridge.callsOf('track_analytics').find((c) => c.args.eventName === 'desktop_app_opened');
    assert.deepEqual(opened.args.properties, { version: '0.60.2', platform: 'linux', restored: true });
  });

  await it(
    t,
    'a failed save_session abandons the restore and keeps no token: the double tap then opens nothing',
    async () => {
      const { doc, bridge, app } = await boot((b) =>
        b.on('load_saved_session', record()).on('save_session', fail('keyring locked')).on('list_team_agents', []),
      );
      assert.ok(visible(doc.getElementById('auth-screen')));
      assert.deepEqual([app.state.token, app.state.refreshToken, app.state.user], [null, null, null]);
      bridge.emit('navigate-to-quick-chat', null);
      await flush();
      assert.ok(visible(doc.getElementById('auth-screen')));
      assert.ok(!visible(doc.getElementById('app-screen')));
      assert.deepEqual(bridge.callsOf('list_team_agents'), []);
    },
  );

  await it(t, 'a record without expiry is refreshed at once; a reply without expiry arms a 5 s timer', async () => {
    const { bridge, app } = await boot((b) =>
      b
        .on('load_saved_session', record({ accessTokenExpiresAt: null }))
        .on('desktop_auth_refresh', tokens({ expires_at: null })),
    );
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
    assert.equal(app.state.token, 'access-2');
    assert.equal(app.state.accessTokenExpiresAt, null);
    const stored = bridge.callsOf('store_saved_session').at(-1).args.record;
    assert.deepEqual(Object.keys(stored), [
      'v',
      'accessToken',
      'refreshToken',
      'accessTokenExpiresAt',
      'refreshTokenExpiresAt',
      'user',
    ]);
    assert.equal(stored.accessToken, 'access-2');
    advance(mock.timers, 4_950);
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
    advance(mock.timers, 100);
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 2);
  });

  await it(t, 'unreachable service: transient refresh, agents fail, app screen with empty lists', async () => {
    const { doc, app } = await boot((b) =>
      b
        .on('load_saved_session', record({ accessTokenExpiresAt: 0 }))
        .on('desktop_auth_refresh', fail('Network error: Could not connect'))
        .on('list_team_agents', fail('Network error: Could not connect'))
        .on('list_inbox_items', fail('Network error: Could not connect')),
    );
    assert.ok(visible(doc.getElementById('app-screen')));
    assert.equal(app.state.token, 'access-1');
    assert.deepEqual(app.state.agents.list, []);
  });

  await it(t, 'a refresh the service refuses ends the session at start-up', async () => {
    const { doc, bridge, app } = await boot((b) =>
      b
        .on('load_saved_session', record({ accessTokenExpiresAt: 0 }))
        .on('desktop_auth_refresh', fail('Desktop auth refresh failed: HTTP 401 ()')),
    );
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.equal(app.state.token, null);
    assert.equal(bridge.callsOf('delete_saved_session').length, 1);
    assert.equal(doc.querySelector('.notif-text').textContent, 'Session expired — please sign in again');
  });

  await it(t, 'agents refused at start-up: sign-in screen, the record stays', async () => {
    const { doc, bridge } = await boot((b) =>
      b
        .on('load_saved_session', record())
        .on('list_team_agents', fail('API error: HTTP 401'))
        .on('desktop_auth_refresh', tokens()),
    );
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.deepEqual(bridge.callsOf('delete_saved_session'), []);
  });

  await it(t, 'the watchdog shows the sign-in screen when start-up hangs', async () => {
    page = makePage();
    const hang = deferred();
    page.bridge.on('get_app_info', () => hang.promise);
    page.app.session.start();
    await flush();
    assert.ok(visible(page.doc.getElementById('loading')));
    advance(mock.timers, 5_000);
    assert.ok(visible(page.doc.getElementById('auth-screen')));
    assert.ok(
      page.logs.some(([lvl, text]) => lvl === 'warn' && text === 'Startup watchdog fired, forcing auth screen'),
    );
  });
});

test('the old web-storage record moves into the keychain once', async (t) => {
  const old = JSON.stringify(record());
  const cases = [
    ['the keychain takes it', null, 'app'],
    ['the keychain refuses: used for this run only', 'keychain locked', 'app'],
  ];
  for (const [name, refusal, screen] of cases) {
    await it(t, name, async () => {
      const { win, bridge, doc } = await boot(
        (b) => {
          // A keychain that keeps what it was given, or refuses.
          let kept = null;
          b.on('store_saved_session', ({ record: r }) => (refusal ? fail(refusal) : ((kept = r), null)));
          b.on('load_saved_session', () => kept);
          b.on('list_team_agents', []);
        },
        { storage: { [OLD_RECORD_KEY]: old } },
      );
      assert.equal(win.localStorage.getItem(OLD_RECORD_KEY), null);
      assert.deepEqual(bridge.callsOf('store_saved_session')[0].args.record, JSON.parse(old));
      assert.ok(visible(doc.getElementById(`${screen}-screen`)));
    });
  }
  await it(t, 'an unreadable old value is dropped with its key', async () => {
    const { win, bridge, doc } = await boot(() => {}, { storage: { [OLD_RECORD_KEY]: '{not json' } });
    assert.equal(win.localStorage.getItem(OLD_RECORD_KEY), null);
    assert.deepEqual(bridge.callsOf('store_saved_session'), []);
    assert.ok(visible(doc.getElementById('auth-screen')));
  });
  await it(t, 'nothing of the session is ever written to web storage', async () => {
    const { win } = await boot((b) =>
      b.on('load_saved_session', record({ accessTokenExpiresAt: 0 })).on('desktop_auth_refresh', tokens()),
    );
    for (let i = 0; i < win.localStorage.length; i++) {
      const v = win.localStorage.getItem(win.localStorage.key(i));
      assert.ok(!/access-|refresh-/.test(v), `web storage holds a token under ${win.localStorage.key(i)}`);
    }
  });
});

test('single-flight refresh', async (t) => {
  await it(t, 'two 401s during one refresh make one refresh, and each request is retried once', async () => {
    page = makePage();
    const { app, bridge } = page;
    signIn(app);
    const gate = deferred();
    bridge.on('desktop_auth_refresh', () => gate.promise);
    let n = 0;
    bridge.on('tasks_request', () =>
      ++n <= 2 ? { status: 401, json: { error: 'unauthorized' } } : { status: 200, json: { ok: n } },
    );
    const { tasksRequest } = await import('../src/kit/requests.js');
    const a = tasksRequest(app, 'GET', '/app/tasks');
    const b = tasksRequest(app, 'GET', '/app/tasks?x=1');
    await flush();
    gate.resolve(tokens());
    const [ra, rb] = await Promise.all([a, b]);
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
    assert.equal(bridge.callsOf('tasks_request').length, 4);
    assert.ok(ra.ok > 2 && rb.ok > 2);
  });

  await it(t, 'a second authentication failure reaches the caller; no third attempt', async () => {
    page = makePage();
    const { app, bridge } = page;
    signIn(app);
    bridge.on('desktop_auth_refresh', tokens());
    let runs = 0;
    await assert.rejects(
      withAuthRetry(app, () => {
        runs++;
        return invoke(app, 'list_team_agents').then(() => Promise.reject(new Error('API error: HTTP 401')));
      }),
      /HTTP 401/,
    );
    assert.equal(runs, 2);
  });

  await it(t, 'a 401 whose refresh is refused signs out once and fails the request', async () => {
    page = makePage();
    const { app, bridge, doc } = page;
    signIn(app);
    bridge.on('desktop_auth_refresh', fail('Desktop auth refresh failed: HTTP 401 ()'));
    bridge.on('quick_chat_request', { status: 401, json: {} });
    const { quickChatRequest } = await import('../src/kit/requests.js');
    const results = await Promise.allSettled([
      quickChatRequest(app, 'GET', '/app/quick-chat/a'),
      quickChatRequest(app, 'GET', '/app/quick-chat/b'),
    ]);
    assert.deepEqual(
      results.map((r) => r.status),
      ['rejected', 'rejected'],
    );
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
    assert.equal(bridge.callsOf('desktop_auth_logout').length, 1);
    assert.equal(doc.querySelectorAll('.notif').length, 1);
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.equal(app.state.token, null);
  });

  await it(t, 'a transient failure changes nothing and the next call tries again', async () => {
    page = makePage();
    const { app, bridge } = page;
    signIn(app);
    bridge.once(
      'desktop_auth_refresh',
      fail('Network error: SSL certificate problem: certificate has expired'),
      tokens(),
    );
    await assert.rejects(app.session.refreshAccessToken(), (e) => e.kind === 'transient');
    assert.equal(app.state.token, 'access-1');
    assert.deepEqual(bridge.callsOf('delete_saved_session'), []);
    assert.equal(await app.session.refreshAccessToken(), 'access-2');
  });

  await it(t, 'no refresh token fails at once, without signing out', async () => {
    page = makePage();
    const { app, bridge } = page;
    await assert.rejects(
      app.session.refreshAccessToken(),
      (e) => e.kind === 'session' && e.message === 'No refresh token',
    );
    assert.deepEqual(bridge.commands(), []);
  });

  await it(t, 'a reply without tokens is a session failure', async () => {
    page = makePage();
    const { app, bridge } = page;
    signIn(app);
    bridge.on('desktop_auth_refresh', { ok: true, access_token: 'x' });
    await assert.rejects(
      app.session.refreshAccessToken(),
      (e) => e.kind === 'session' && e.message === 'Refresh returned no tokens',
    );
    assert.equal(app.state.token, null);
  });
});

async function startSignIn(p, reply = { ok: true, challenge_id: 'ch-1', connect_url: 'https://norvane.test/connect' }) {
  let sent;
  p.bridge.on('desktop_auth_start', (args) => {
    sent = args;
    return { state: args.stateValue, ...reply };
  });
  await p.app.session.startBrowserAuth();
  return sent;
}

const callback = (scheme, { code = 'c0de', state, challenge = 'ch-1' }) =>
  `${scheme}://auth/callback?code=${code}&state=${state}&challenge_id=${challenge}`;

test('browser sign-in', async (t) => {
  await it(t, 'start sends an S256 challenge and opens the connect page', async () => {
    page = makePage();
    const sent = await startSignIn(page);
    assert.match(sent.codeChallenge, /^[A-Za-z0-9_-]{43}$/);
    assert.match(sent.stateValue, /^[0-9a-f]{32}$/);
    assert.equal(sent.platform, 'desktop');
    assert.equal(sent.deviceName, 'Desktop');
    assert.deepEqual(page.bridge.callsOf('plugin:shell|open')[0].args, { path: 'https://norvane.test/connect' });
    assert.equal(
      page.doc.getElementById('auth-status').textContent,
      'Browser opened. Approve login there, then return to desktop.',
    );
    assert.equal(page.doc.getElementById('auth-submit').textContent, 'Continue In Browser');
    assert.equal(page.doc.getElementById('auth-submit').disabled, false);
  });

  await it(t, 'a failed start shows the cut error text', async () => {
    page = makePage();
    page.bridge.on('desktop_auth_start', fail(`Desktop auth start failed: HTTP 500 (${'x'.repeat(200)})`));
    await page.app.session.startBrowserAuth();
    const err = page.doc.getElementById('auth-error');
    assert.ok(visible(err));
    assert.equal(
      err.textContent,
      `Could not start browser login: ${`Desktop auth start failed: HTTP 500 (${'x'.repeat(200)})`.slice(0, 120)}...`,
    );
    assert.equal(page.doc.getElementById('auth-status').textContent, 'Login did not start. Please try again.');
  });

  await it(
    t,
    'a browser that cannot be opened: the failure with the address to open by hand, whose callback still signs in',
    async () => {
      page = makePage();
      const { doc, bridge } = page;
      const copied = [];
      page.win.navigator.clipboard.writeText = async (v) => {
        copied.push(v);
      };
      bridge.on('plugin:shell|open', fail('no browser or program to open it was found (xdg-open ended with status 3)'));
      bridge.on('desktop_auth_exchange', tokens()).on('list_team_agents', []);
      const { stateValue } = await startSignIn(page, {
        ok: true,
        challenge_id: 'ch-1',
        connect_url: 'https://norvane.test/connect?c=1',
      });
      assert.equal(
        doc.getElementById('auth-error').textContent,
        'Could not open your browser: no browser or program to open it was found (xdg-open ended with status 3)',
      );
      assert.equal(
        doc.getElementById('auth-status').textContent,
        'Open this address in your browser, approve login there, then return to desktop.',
      );
      assert.ok(visible(doc.getElementById('auth-link')));
      assert.equal(doc.getElementById('auth-link-address').value, 'https://norvane.test/connect?c=1');
      assert.equal(doc.getElementById('auth-submit').disabled, false);

      doc.getElementById('auth-link-copy').click();
      await flush();
      assert.deepEqual(copied, ['https://norvane.test/connect?c=1']);
      assert.equal(doc.getElementById('auth-link-copy').textContent, 'Copied');

      // Opened by hand, the address brings the callback to the waiting sign-in.
      await page.app.session.handleAuthCallback(callback('norvane', { state: stateValue }));
      await flush();
      assert.ok(visible(doc.getElementById('app-screen')));
      assert.ok(
        !visible(doc.getElementById('auth-link')) && !visible(doc.getElementById('auth-error')),
        'a later sign-out finds the card as at first',
      );
    },
  );

  await it(t, 'nothing reached the clipboard: the address stands selected and the card says so', async () => {
    page = makePage();
    const { doc, bridge } = page;
    page.win.navigator.clipboard.writeText = async () => {
      throw new Error('denied');
    };
    doc.execCommand = () => false;
    bridge.on('plugin:shell|open', fail('no browser or program to open it was found (xdg-open ended with status 3)'));
    await startSignIn(page);
    doc.getElementById('auth-link-copy').click();
    await flush();
    assert.equal(doc.getElementById('auth-link-copy').textContent, 'Copy');
    assert.equal(doc.activeElement, doc.getElementById('auth-link-address'));
    assert.equal(
      doc.getElementById('auth-status').textContent,
      'Copying did not work: select the address and copy it, then open it in your browser.',
    );
  });

  await it(t, 'a refused address is not offered to open by hand', async () => {
    page = makePage();
    page.bridge.on(
      'plugin:shell|open',
      fail('Not allowed to open this link: only http, https and mailto links open from the page'),
    );
    await startSignIn(page, { ok: true, challenge_id: 'ch-1', connect_url: 'file:///etc/passwd' });
    assert.ok(!visible(page.doc.getElementById('auth-link')));
    assert.equal(page.doc.getElementById('auth-status').textContent, 'Login did not start. Please try again.');
  });

  await it(t, 'the same callback under both schemes completes sign-in once', async () => {
    page = makePage();
    page.bridge
      .on('desktop_auth_exchange', tokens({ user: { email: 'ada@example.com', user_id: 'u1' } }))
      .on('list_team_agents', []);
    const { stateValue } = await startSignIn(page);
    await page.app.session.handleAuthCallback(callback('norvane', { state: stateValue }));
    await page.app.session.handleAuthCallback(callback('quellmarch', { state: stateValue }));
    await flush();
    assert.equal(page.bridge.callsOf('desktop_auth_exchange').length, 1);
    const args = page.bridge.callsOf('desktop_auth_exchange')[0].args;
    assert.equal(args.challengeId, 'ch-1');
    assert.match(args.codeVerifier, /^[0-9a-f]{64}$/);
    assert.ok(visible(page.doc.getElementById('app-screen')));
    assert.equal(page.app.state.user, 'ada@example.com');
    assert.equal(page.bridge.callsOf('store_saved_session')[0].args.record.refreshToken, 'refresh-2');
    assert.ok(page.logs.some(([, text]) => text === 'Ignoring duplicate desktop auth callback'));
  });

  await it(t, 'the 21st distinct callback pushes out the first', async () => {
    page = makePage();
    signIn(page.app);
    for (let i = 0; i < 21; i++)
      await page.app.session.handleAuthCallback(callback('norvane', { code: `c${i}`, state: 's' }));
    assert.ok(!page.app.session.recentCallbacks.includes('ch-1:s:c0'));
    await page.app.session.handleAuthCallback(callback('norvane', { code: 'c0', state: 's' }));
    assert.ok(page.app.session.recentCallbacks.includes('ch-1:s:c0'));
  });

  const failures = [
    [
      'a state the service echoed but this page did not make',
      (s) => ({ echo: 'evil', link: 'evil' }),
      'Login failed: Error: Desktop auth state mismatch. Please retry login.',
    ],
    [
      'a state that differs from the pending one',
      (s) => ({ echo: s, link: 'other' }),
      'Login failed: Error: Desktop auth state mismatch. Please retry login.',
    ],
    [
      'another challenge id',
      (s) => ({ echo: s, link: s, challenge: 'ch-9' }),
      'Login failed: Error: Desktop auth state mismatch. Please retry login.',
    ],
  ];
  for (const [name, shape, text] of failures) {
    await it(t, `refused: ${name}`, async () => {
      page = makePage();
      let echo;
      page.bridge.on('desktop_auth_start', (args) => {
        echo = shape(args.stateValue);
        return { ok: true, challenge_id: 'ch-1', state: echo.echo, connect_url: 'https://x.test' };
      });
      await page.app.session.startBrowserAuth();
      await page.app.session.handleAuthCallback(
        callback('norvane', { state: echo.link, challenge: echo.challenge ?? 'ch-1' }),
      );
      assert.equal(page.doc.getElementById('auth-error').textContent, text);
      assert.equal(page.doc.getElementById('auth-status').textContent, 'Login failed. Please try again.');
      assert.deepEqual(page.bridge.callsOf('desktop_auth_exchange'), []);
      assert.ok(page.app.session.pending, 'the pending sign-in stays');
    });
  }

  await it(t, 'a callback with no pending sign-in and no session fails', async () => {
    page = makePage();
    await page.app.session.handleAuthCallback(callback('norvane', { state: 's' }));
    assert.equal(
      page.doc.getElementById('auth-error').textContent,
      'Login failed: Error: No pending desktop auth session found. Start login again.',
    );
  });

  await it(t, 'a callback while signed in with no pending sign-in writes only a console line', async () => {
    page = makePage();
    signIn(page.app);
    await page.app.session.handleAuthCallback(callback('norvane', { state: 's' }));
    assert.ok(!visible(page.doc.getElementById('auth-error')));
    assert.ok(page.logs.some(([, text]) => text === 'Callback received after session already established; ignoring.'));
  });

  await it(t, 'a failed exchange shows the command text as it came', async () => {
    page = makePage();
    page.bridge.on('desktop_auth_exchange', fail('Desktop auth exchange failed: HTTP 410 (gone)'));
    const { stateValue } = await startSignIn(page);
    await page.app.session.handleAuthCallback(callback('norvane', { state: stateValue }));
    assert.equal(
      page.doc.getElementById('auth-error').textContent,
      'Login failed: Desktop auth exchange failed: HTTP 410 (gone)',
    );
  });

  await it(t, 'incomplete callbacks are ignored', async () => {
    page = makePage();
    await page.app.session.handleAuthCallback('norvane://auth/callback?code=1&state=2');
    assert.ok(!visible(page.doc.getElementById('auth-error')));
  });

  await it(t, 'no console line carries a token, a verifier or a sign-in query', async () => {
    page = makePage();
    page.bridge.on('desktop_auth_exchange', tokens()).on('list_team_agents', []);
    const { stateValue } = await startSignIn(page);
    await page.app.session.handleAuthCallback(callback('norvane', { state: stateValue }));
    await page.app.session.handleAuthCallback(callback('norvane', { state: stateValue }));
    const verifier = page.bridge.callsOf('desktop_auth_exchange')[0].args.codeVerifier;
    for (const [, text] of page.logs) {
      for (const secret of ['access-2', 'refresh-2', verifier, stateValue, 'c0de'])
        assert.ok(!String(text).includes(secret), text);
    }
  });
});

test('sign-out', async (t) => {
  await it(t, 'the header signs out at once and deletes the keychain item', async () => {
    page = makePage();
    const { app, bridge, doc } = page;
    signIn(app);
    app.session.showAppScreen();
    doc.querySelector('[data-action="handleSignOut"]').click();
    await flush();
    assert.deepEqual(
      bridge.commands().filter((c) => ['desktop_auth_logout', 'delete_saved_session', 'clear_session'].includes(c)),
      ['desktop_auth_logout', 'delete_saved_session', 'clear_session'],
    );
    assert.deepEqual(bridge.callsOf('desktop_auth_logout')[0].args, { refreshToken: 'refresh-1' });
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.equal(app.state.token, null);
    assert.ok(!doc.getElementById('modal-confirm').open);
  });

  await it(t, 'confirmSignOut asks first', async () => {
    page = makePage();
    const { app, bridge, doc } = page;
    signIn(app);
    app.session.confirmSignOut();
    assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Sign Out?');
    assert.equal(doc.getElementById('modal-confirm-msg').textContent, 'Are you sure you want to sign out?');
    assert.deepEqual(bridge.callsOf('delete_saved_session'), []);
    doc.getElementById('modal-confirm-btn').click();
    await flush();
    assert.equal(bridge.callsOf('delete_saved_session').length, 1);
  });

  await it(t, 'failures of logout, delete and clear still reach the sign-in screen', async () => {
    page = makePage();
    const { app, bridge, doc } = page;
    signIn(app);
    bridge
      .on('desktop_auth_logout', fail('Network error: x'))
      .on('delete_saved_session', fail('locked'))
      .on('clear_session', fail('x'));
    await app.session.handleSignOut();
    assert.ok(visible(doc.getElementById('auth-screen')));
  });
});

test('refresh timer and focus', async (t) => {
  await it(t, 'showAppScreen arms the timer at 65 % of the lifetime left', async () => {
    page = makePage();
    const { app, bridge } = page;
    signIn(app, { expiresInMs: 600_000 });
    bridge.on('desktop_auth_refresh', tokens());
    app.session.showAppScreen();
    advance(mock.timers, 389_950, 10_000);
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 0);
    advance(mock.timers, 100);
    await flush();
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
  });

  await it(t, 'focus refreshes only when the token is due', async () => {
    page = makePage();
    const { app, bridge, win } = page;
    signIn(app, { expiresInMs: 120_000 });
    bridge.on('desktop_auth_refresh', tokens());
    app.session.showAppScreen();
    win.dispatchEvent(new win.Event('focus'));
    await flush();
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 0);
    advance(mock.timers, 61_000, 61_000);
    win.dispatchEvent(new win.Event('focus'));
    await flush();
    assert.equal(bridge.callsOf('desktop_auth_refresh').length, 1);
  });
});
