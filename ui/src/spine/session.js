// The session's life cycle: start-up and restore, the screens' steps as the session moves, expiry and
// sign-out, and the two screens (sign-in and app). The tokens and their refresh are token.js; the
// browser sign-in is signin.js. Reached as app.session.
import { invoke, trackEvent } from '../kit/bridge.js';
import { isAuthError } from '../kit/requests.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { switchPanel, getStartupPanel, openGenericConfirm, showAppInfo } from './frame.js';
import { refreshNotificationPermission } from './notifications.js';
import { createTokenRefresh, setTokens, forgetTokens, usableRecord } from './token.js';
import { createBrowserSignIn } from './signin.js';

// The steps a screen takes as the session moves, each optional and run in the order screens registered:
//   info(appInfo)           start-up has read the app's information (also without a session)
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

const show = (el, on) => el && el.classList.toggle('hidden', !on);

export function createSession(app) {
  const { clock, log } = app;
  const byId = (id) => app.doc.getElementById(id);

  const s = {
    pending: null,
    recentCallbacks: [],
    expiryNoticed: false,
    booted: false,
    watchdog: null,
    appWired: false,
  };
  const tokens = createTokenRefresh(app, s);
  const { hasTokens, due, armRefreshTimer, cancelRefreshTimer } = tokens;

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
  s.verifySession = async (interactive) => {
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
  };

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

  // A session that holds: the screens load what it shows and start its work, and the app screen
  // opens on the start-up panel.
  s.enterSession = async (interactive) => {
    await loadSessionData(interactive);
    runSteps('start', { interactive });
    s.showAppScreen();
    switchPanel(app, getStartupPanel(app));
  };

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

  s.showAppScreen = () => {
    markBooted();
    tokens.wireFocusRefresh();
    armRefreshTimer();
    show(byId('loading'), false);
    show(byId('auth-screen'), false);
    show(byId('app-screen'), true);
    app.nav?.onShowAppScreen();
    const first = !s.appWired;
    s.appWired = true;
    runSteps('shown', { first });
  };

  s.handleSessionExpired = async () => {
    if (s.expiryNoticed) return;
    s.expiryNoticed = true;
    showToast(app, 'Session expired — please sign in again', 'error');
    try {
      await s.handleSignOut();
    } catch {
      await invoke(app, 'delete_saved_session').catch(() => {});
      app.state.token = null;
      app.state.refreshToken = null;
      s.showAuthScreen();
    }
  };

  s.handleSignOut = async () => {
    trackEvent(app, 'desktop_signed_out', {});
    if (app.state.refreshToken) {
      await invoke(app, 'desktop_auth_logout', { refreshToken: app.state.refreshToken }).catch(() => {});
    }
    await invoke(app, 'delete_saved_session').catch(() => {});
    stopSessionWork();
    forgetTokens(app);
    app.state.user = null;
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

  async function readAppInfo() {
    try {
      const info = await invoke(app, 'get_app_info');
      app.state.appInfo = info;
      showAppInfo(app, info);
      runSteps('info', info);
    } catch (err) {
      log.error(`get_app_info failed: ${errorText(err)}`);
    }
  }

  async function storedRecord() {
    const moved = await moveOldRecord();
    let record = null;
    try {
      record = await invoke(app, 'load_saved_session');
    } catch {
      record = null;
    }
    return moved ?? record;
  }

  s.bootstrapApp = async () => {
    await readAppInfo();
    refreshNotificationPermission(app).catch(() => {});

    const record = await storedRecord();
    const noSession = () => {
      log.info('Showing auth screen (no stored session or load failed)');
      s.showAuthScreen();
    };
    if (!usableRecord(record)) return noSession();

    setTokens(app, {
      token: record.accessToken,
      refreshToken: record.refreshToken,
      accessTokenExpiresAt: record.accessTokenExpiresAt ?? 0,
      refreshTokenExpiresAt: record.refreshTokenExpiresAt ?? 0,
    });
    app.state.user = record.user?.email ?? null;
    try {
      await invoke(app, 'save_session', { token: app.state.token, user: app.state.user ?? '' });
    } catch {
      // The native side holds no token: none stays here either, or a later event would open the
      // app screen on a session that cannot make a request.
      forgetTokens(app);
      app.state.user = null;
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

    if (await s.verifySession(false)) {
      log.warn('Boot: session expired, showing auth screen');
      return s.showAuthScreen();
    }

    trackEvent(app, 'desktop_app_opened', {
      version: app.state.appInfo?.version,
      platform: app.state.appInfo?.platform,
      restored: true,
    });
    await s.enterSession(false);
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

  Object.assign(s, {
    hasTokens,
    armRefreshTimer,
    persistSession: tokens.persistSession,
    refreshAccessToken: tokens.refreshAccessToken,
    ensureFreshToken: tokens.ensureFreshToken,
  });
  Object.assign(s, createBrowserSignIn(app, s));
  return s;
}
