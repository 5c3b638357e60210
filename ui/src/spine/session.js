// The session's life cycle: start-up and restore, browser sign-in (PKCE), the session record in the
// keychain, the refresh timer and the single-flight refresh, expiry and sign-out, the two screens.
import { invoke, trackEvent } from '../kit/bridge.js';
import { isAuthError } from '../kit/requests.js';
import { errorText, truncate } from '../kit/text.js';
import { copyText } from '../kit/clipboard.js';
import { showToast } from '../kit/toast.js';
import { keyText } from '../kit/keys.js';
import { makePkce } from './pkce.js';
import { switchPanel, getStartupPanel, openGenericConfirm } from './frame.js';
import { refreshNotificationPermission, promptNotificationsOnce } from './notifications.js';

// The steps a screen takes as the session moves, each optional and run in the order screens registered:
//   verify({ interactive }) awaited first, once the session is set: the session's first request; when
//                           the service refuses it at a restored start, the sign-in screen shows
//                           instead (another failure is logged; an interactive sign-in goes on)
//   load({ interactive })   awaited before the session's work starts; a failure is ignored
//   start({ interactive })  the session's work starts (streams, pollers, probes, checks)
//   shown({ first })        the app screen is shown (first: for the first time in this page load)
//   restored()              a restored start has shown the app screen
//   end()                   the sign-in screen is shown: stop what runs only while signed in
export function onSession(app, steps) {
  app.slots.session.push(steps);
}

export const OLD_RECORD_KEY = 'qm_desktop_auth_v2';
export const WATCHDOG_MS = 5000;
const REFRESH_MIN_MS = 5000;
const REFRESH_MAX_MS = 43_200_000;
const REFRESH_MARGIN_MS = 60_000;
const RECENT_CALLBACKS = 20;

// How long to wait before refreshing: 65 % of the lifetime left, held between 5 s and 12 h.
export function refreshDelay(expiresAt, now) {
  const left = (expiresAt || 0) - now;
  return Math.min(REFRESH_MAX_MS, Math.max(REFRESH_MIN_MS, Math.floor(left * 0.65)));
}

// A refresh failure ends the session only when the service said so. A failure to reach the service
// ("Network error: …", an expired TLS certificate among them) or an unreadable reply keeps it.
export function classifyRefreshFailure(failure) {
  const text = errorText(failure);
  if (/^\s*(network error|parse error)\b/i.test(text)) return 'transient';
  if (/HTTP 40[0-3]/i.test(text)) return 'session';
  if (/not_authenticated|unauthorized|invalid|revoked|expired/i.test(text)) return 'session';
  return 'transient';
}

function failure(kind, text) {
  const err = new Error(text);
  err.kind = kind;
  return err;
}

function ownError(text) {
  const err = new Error(text);
  err.own = true;
  return err;
}

function parseDate(value) {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

export function usableRecord(record) {
  return !!record && typeof record === 'object' && !!record.accessToken && !!record.refreshToken;
}

export function sessionRecord(state) {
  return {
    v: 3,
    accessToken: state.token,
    refreshToken: state.refreshToken,
    accessTokenExpiresAt: state.accessTokenExpiresAt ?? null,
    refreshTokenExpiresAt: state.refreshTokenExpiresAt ?? null,
    user: { email: state.user ?? null },
  };
}

export function devicePlatform(appInfo) {
  return appInfo?.platform || 'desktop';
}

export function deviceName(appInfo) {
  return `Desktop ${appInfo?.platform ?? ''}`.trim();
}

const show = (el, on) => el && el.classList.toggle('hidden', !on);

export function createSession(app) {
  const { state, clock, log } = app;
  const byId = (id) => app.doc.getElementById(id);

  const s = {
    pending: null,
    recentCallbacks: [],
    inFlight: null,
    refreshTimer: null,
    expiryNoticed: false,
    booted: false,
    watchdog: null,
    focusWired: false,
    appWired: false,
  };

  const hasTokens = () => !!state.token && !!state.refreshToken;
  const due = () => clock.now() >= (state.accessTokenExpiresAt || 0) - REFRESH_MARGIN_MS;

  function cancelRefreshTimer() {
    if (s.refreshTimer !== null) clock.clearTimeout(s.refreshTimer);
    s.refreshTimer = null;
  }

  function armRefreshTimer() {
    cancelRefreshTimer();
    if (!hasTokens()) return;
    s.refreshTimer = clock.setTimeout(() => {
      s.refreshTimer = null;
      s.refreshAccessToken().catch(() => {});
    }, refreshDelay(state.accessTokenExpiresAt, clock.now()));
  }

  async function persistSession() {
    if (!hasTokens()) return;
    try {
      await invoke(app, 'store_saved_session', { record: sessionRecord(state) });
    } catch (err) {
      log.warn(`Keychain refused the session; it lasts until the app quits: ${errorText(err)}`);
    }
  }

  // Runs one step of every screen; a failing one is logged and the others still run.
  function runSteps(step, arg) {
    const out = [];
    for (const steps of app.slots.session) {
      if (typeof steps[step] !== 'function') continue;
      try {
        out.push(Promise.resolve(steps[step](arg)).catch((err) => log.error(`session ${step} step failed:`, err)));
      } catch (err) {
        log.error(`session ${step} step failed:`, err);
      }
    }
    return out;
  }

  // Answers whether the service refused the session (restored starts only).
  async function verifySession(interactive) {
    for (const steps of app.slots.session) {
      if (typeof steps.verify !== 'function') continue;
      try {
        await steps.verify({ interactive });
      } catch (err) {
        if (interactive) continue;
        if (err?.kind === 'session' || isAuthError(err)) return true;
        log.warn(`Boot: a session check failed: ${errorText(err)}`);
      }
    }
    return false;
  }

  async function loadSessionData(interactive) {
    for (const steps of app.slots.session) {
      if (typeof steps.load !== 'function') continue;
      try {
        await steps.load({ interactive });
      } catch {
        // The screen shows what it has.
      }
    }
  }

  function stopSessionWork() {
    cancelRefreshTimer();
    runSteps('end');
  }

  function markBooted() {
    s.booted = true;
    if (s.watchdog !== null) clock.clearTimeout(s.watchdog);
    s.watchdog = null;
  }

  s.showAuthScreen = () => {
    log.info('showAuthScreen called');
    markBooted();
    stopSessionWork();
    show(byId('loading'), false);
    show(byId('app-screen'), false);
    show(byId('auth-screen'), true);
  };

  function wireFocusRefresh() {
    if (s.focusWired) return;
    s.focusWired = true;
    const maybe = () => {
      if (hasTokens() && due()) s.refreshAccessToken().catch(() => {});
    };
    app.doc.addEventListener('visibilitychange', () => {
      if (app.doc.visibilityState === 'visible') maybe();
    });
    app.win.addEventListener('focus', maybe);
  }

  s.showAppScreen = () => {
    markBooted();
    wireFocusRefresh();
    armRefreshTimer();
    show(byId('loading'), false);
    show(byId('auth-screen'), false);
    show(byId('app-screen'), true);
    app.nav?.onShowAppScreen();
    const first = !s.appWired;
    s.appWired = true;
    runSteps('shown', { first });
  };

  s.refreshAccessToken = () => {
    if (s.inFlight) return s.inFlight;
    if (!state.refreshToken) return Promise.reject(failure('session', 'No refresh token'));
    const attempt = (async () => {
      let reply;
      try {
        reply = await invoke(app, 'desktop_auth_refresh', { refreshToken: state.refreshToken });
      } catch (err) {
        const text = errorText(err);
        if (classifyRefreshFailure(text) === 'session') {
          const f = failure('session', text || 'Desktop session expired');
          await s.handleSessionExpired();
          throw f;
        }
        throw failure('transient', text || 'Network error during refresh');
      }
      if (!reply?.access_token || !reply?.refresh_token) {
        const f = failure('session', 'Refresh returned no tokens');
        await s.handleSessionExpired();
        throw f;
      }
      state.token = reply.access_token;
      state.refreshToken = reply.refresh_token;
      state.accessTokenExpiresAt = parseDate(reply.expires_at);
      state.refreshTokenExpiresAt = parseDate(reply.refresh_expires_at);
      await persistSession();
      try {
        await invoke(app, 'save_session', { token: state.token, user: state.user ?? '' });
      } catch {
        // The native side already holds the new token from the refresh itself.
      }
      s.expiryNoticed = false;
      armRefreshTimer();
      return state.token;
    })();
    s.inFlight = attempt;
    const forget = () => {
      if (s.inFlight === attempt) s.inFlight = null;
    };
    attempt.then(forget, forget);
    return attempt;
  };

  s.ensureFreshToken = async () => {
    if (hasTokens() && due()) {
      try {
        await s.refreshAccessToken();
      } catch {
        // The caller goes on either way.
      }
    }
  };

  s.handleSessionExpired = async () => {
    if (s.expiryNoticed) return;
    s.expiryNoticed = true;
    showToast(app, 'Session expired — please sign in again', 'error');
    try {
      await s.handleSignOut();
    } catch {
      await invoke(app, 'delete_saved_session').catch(() => {});
      state.token = null;
      state.refreshToken = null;
      s.showAuthScreen();
    }
  };

  s.handleSignOut = async () => {
    trackEvent(app, 'desktop_signed_out', {});
    if (state.refreshToken) {
      await invoke(app, 'desktop_auth_logout', { refreshToken: state.refreshToken }).catch(() => {});
    }
    await invoke(app, 'delete_saved_session').catch(() => {});
    stopSessionWork();
    state.token = null;
    state.refreshToken = null;
    state.accessTokenExpiresAt = null;
    state.refreshTokenExpiresAt = null;
    state.user = null;
    await invoke(app, 'clear_session').catch(() => {});
    s.showAuthScreen();
  };

  s.confirmSignOut = () => {
    openGenericConfirm(app, 'Sign Out?', 'Are you sure you want to sign out?', () => s.handleSignOut());
  };

  // The old web-storage record moves into the keychain once; the key goes whatever happens.
  async function moveOldRecord() {
    const raw = app.storage.get(OLD_RECORD_KEY);
    if (raw === null) return null;
    let heldInMemory = null;
    try {
      const parsed = JSON.parse(raw);
      if (parsed && typeof parsed === 'object' && parsed.accessToken && parsed.refreshToken) {
        try {
          await invoke(app, 'store_saved_session', { record: parsed });
        } catch (err) {
          log.warn(`Keychain refused the moved session: ${errorText(err)}`);
          heldInMemory = parsed;
        }
      }
    } catch {
      // An unreadable old record is dropped with its key.
    } finally {
      app.storage.remove(OLD_RECORD_KEY);
    }
    return heldInMemory;
  }

  function setAuthStatus(text, isError = false) {
    const el = byId('auth-status');
    if (!el) return;
    el.textContent = text;
    el.classList.toggle('error', isError);
  }

  function showSignInAddress(address) {
    const box = byId('auth-link');
    if (!box) return;
    byId('auth-link-address').value = address ?? '';
    byId('auth-link-copy').textContent = 'Copy';
    show(box, !!address);
  }

  s.copySignInAddress = async () => {
    const field = byId('auth-link-address');
    const button = byId('auth-link-copy');
    if (!field?.value) return;
    const copied = await copyText(app, field.value);
    if (button) button.textContent = copied ? 'Copied' : 'Copy';
    // Where nothing reached the clipboard, the address stands selected for the user's own copy.
    if (!copied) {
      field.focus();
      field.select();
      setAuthStatus('Copying did not work: select the address and copy it, then open it in your browser.');
    }
  };

  function setAuthError(text) {
    const el = byId('auth-error');
    if (!el) return;
    el.textContent = text ?? '';
    show(el, !!text);
  }

  function startSessionWork({ interactive }) {
    runSteps('start', { interactive });
  }

  function enterApp() {
    s.showAppScreen();
    switchPanel(app, getStartupPanel(app));
    clock.setTimeout(() => promptNotificationsOnce(app), 1500);
  }

  s.bootstrapApp = async () => {
    try {
      const info = await invoke(app, 'get_app_info');
      state.appInfo = info;
      if (info?.platform) app.doc.documentElement.classList.add(`platform-${info.platform}`);
      const search = byId('omnisearch-btn');
      if (search) search.title = `Search (${keyText(app, '⌘K')})`;
      byId('conn-dot')?.classList.add('live');
      const status = byId('conn-status');
      if (status) status.textContent = `v${info.version} · ${info.platform}`;
      const version = byId('version');
      if (version) version.textContent = `Version ${info.version} · ${info.platform} ${info.arch}`;
    } catch (err) {
      log.error(`get_app_info failed: ${errorText(err)}`);
    }
    refreshNotificationPermission(app).catch(() => {});

    const moved = await moveOldRecord();
    let record = null;
    try {
      record = await invoke(app, 'load_saved_session');
    } catch {
      record = null;
    }
    if (moved) record = moved;

    const noSession = () => {
      log.info('Showing auth screen (no stored session or load failed)');
      s.showAuthScreen();
    };
    if (!usableRecord(record)) return noSession();

    state.token = record.accessToken;
    state.refreshToken = record.refreshToken;
    state.accessTokenExpiresAt = record.accessTokenExpiresAt ?? 0;
    state.refreshTokenExpiresAt = record.refreshTokenExpiresAt ?? 0;
    state.user = record.user?.email ?? null;
    try {
      await invoke(app, 'save_session', { token: state.token, user: state.user ?? '' });
    } catch {
      // The native side holds no token: none stays here either, or a later event would open the
      // app screen on a session that cannot make a request.
      state.token = null;
      state.refreshToken = null;
      state.accessTokenExpiresAt = null;
      state.refreshTokenExpiresAt = null;
      state.user = null;
      return noSession();
    }

    if (due()) {
      try {
        await s.refreshAccessToken();
      } catch (err) {
        if (err?.kind === 'session') return s.showAuthScreen();
        log.warn(`Start-up refresh failed, going on with the old token: ${errorText(err)}`);
      }
    }

    if (await verifySession(false)) {
      log.warn('Boot: session expired, showing auth screen');
      return s.showAuthScreen();
    }

    trackEvent(app, 'desktop_app_opened', {
      version: state.appInfo?.version,
      platform: state.appInfo?.platform,
      restored: true,
    });
    await loadSessionData(false);
    startSessionWork({ interactive: false });
    enterApp();
    runSteps('restored');
  };

  s.start = () => {
    s.watchdog = clock.setTimeout(() => {
      s.watchdog = null;
      if (!s.booted) {
        log.warn('Startup watchdog fired, forcing auth screen');
        s.showAuthScreen();
      }
    }, WATCHDOG_MS);
    return s.bootstrapApp().catch((err) => {
      log.error(`Start-up failed: ${errorText(err)}`);
      s.showAuthScreen();
    });
  };

  s.startBrowserAuth = async () => {
    const button = byId('auth-submit');
    setAuthError(null);
    showSignInAddress(null);
    if (button) {
      button.disabled = true;
      button.textContent = 'Opening Browser…';
    }
    setAuthStatus('Preparing secure login challenge…');
    // Set once the service has made the sign-in and its address is one a browser can open.
    let address = null;
    try {
      const pkce = await makePkce(app.win.crypto);
      const reply = await invoke(app, 'desktop_auth_start', {
        codeChallenge: pkce.codeChallenge,
        stateValue: pkce.state,
        platform: devicePlatform(state.appInfo),
        deviceName: deviceName(state.appInfo),
      });
      s.pending = {
        challengeId: reply?.challenge_id,
        state: reply?.state,
        ownState: pkce.state,
        codeVerifier: pkce.codeVerifier,
      };
      if (/^https?:\/\//i.test(String(reply?.connect_url ?? ''))) address = reply.connect_url;
      // The opener answers once the browser has started, or failed to.
      await invoke(app, 'plugin:shell|open', { path: reply?.connect_url });
      setAuthStatus('Browser opened. Approve login there, then return to desktop.');
    } catch (err) {
      const text = typeof err === 'string' ? err : errorText(err);
      if (address) {
        // The sign-in is made and waits for its callback: the user can open its address themselves.
        log.error(`Could not open the browser for login: ${text}`);
        setAuthError(`Could not open your browser: ${truncate(text, 120)}`);
        setAuthStatus('Open this address in your browser, approve login there, then return to desktop.');
        showSignInAddress(address);
      } else {
        log.error(`Browser login did not start: ${text}`);
        setAuthError(`Could not start browser login: ${truncate(text, 120)}`);
        setAuthStatus('Login did not start. Please try again.', true);
      }
    } finally {
      if (button) {
        button.disabled = false;
        button.textContent = 'Continue In Browser';
      }
    }
  };

  s.handleAuthCallback = async (link) => {
    let params;
    try {
      params = new URL(String(link)).searchParams;
    } catch {
      return;
    }
    const code = params.get('code');
    const linkState = params.get('state');
    const challengeId = params.get('challenge_id');
    if (!code || !linkState || !challengeId) return;

    const key = `${challengeId}:${linkState}:${code}`;
    if (s.recentCallbacks.includes(key)) {
      log.info('Ignoring duplicate desktop auth callback');
      return;
    }
    s.recentCallbacks.push(key);
    if (s.recentCallbacks.length > RECENT_CALLBACKS) s.recentCallbacks.shift();

    try {
      const pending = s.pending;
      if (!pending) {
        if (hasTokens()) {
          log.info('Callback received after session already established; ignoring.');
          return;
        }
        throw ownError('No pending desktop auth session found. Start login again.');
      }
      // The link must carry the state this page made, not only the one the service echoed back.
      if (linkState !== pending.state || linkState !== pending.ownState || challengeId !== pending.challengeId) {
        throw ownError('Desktop auth state mismatch. Please retry login.');
      }
      setAuthError(null);
      setAuthStatus('Completing login…');
      const reply = await invoke(app, 'desktop_auth_exchange', {
        challengeId,
        code,
        codeVerifier: pending.codeVerifier,
        platform: devicePlatform(state.appInfo),
        deviceName: deviceName(state.appInfo),
      });
      state.token = reply?.access_token ?? null;
      state.refreshToken = reply?.refresh_token ?? null;
      state.accessTokenExpiresAt = parseDate(reply?.expires_at);
      state.refreshTokenExpiresAt = parseDate(reply?.refresh_expires_at);
      state.user = reply?.user?.email ?? null;
      s.expiryNoticed = false;
      await persistSession();
      trackEvent(app, 'desktop_signin_completed', {
        version: state.appInfo?.version,
        platform: state.appInfo?.platform,
      });
      await verifySession(true);
      s.pending = null;
      // What the card said about this sign-in is over; a later sign-out finds it as at first.
      setAuthError(null);
      showSignInAddress(null);
      setAuthStatus('We will open your browser to approve desktop access.');
      await loadSessionData(true);
      startSessionWork({ interactive: true });
      enterApp();
    } catch (err) {
      const form = err?.own ? String(err) : errorText(err);
      setAuthError(`Login failed: ${form}`);
      setAuthStatus('Login failed. Please try again.', true);
    }
  };

  s.hasTokens = hasTokens;
  s.armRefreshTimer = armRefreshTimer;
  return s;
}
