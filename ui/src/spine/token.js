// The session's tokens: the record kept in the keychain, the refresh timer, the single-flight refresh,
// and the refresh when the window comes back while the token is due.
import { invoke } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';

const REFRESH_MIN_MS = 5000;
const REFRESH_MAX_MS = 43_200_000;
const REFRESH_MARGIN_MS = 60_000;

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

export function failure(kind, text) {
  const err = new Error(text);
  err.kind = kind;
  return err;
}

export function parseDate(value) {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

export function usableRecord(record) {
  return !!record && typeof record === 'object' && !!record.accessToken && !!record.refreshToken;
}

// The record the keychain keeps for the session held now.
export function sessionRecord(app) {
  return {
    v: 3,
    accessToken: app.state.token,
    refreshToken: app.state.refreshToken,
    accessTokenExpiresAt: app.state.accessTokenExpiresAt ?? null,
    refreshTokenExpiresAt: app.state.refreshTokenExpiresAt ?? null,
    user: { email: app.state.user ?? null },
  };
}

// The tokens as the service answered a sign-in or a refresh.
export function takeTokens(app, reply) {
  setTokens(app, {
    token: reply?.access_token ?? null,
    refreshToken: reply?.refresh_token ?? null,
    accessTokenExpiresAt: parseDate(reply?.expires_at),
    refreshTokenExpiresAt: parseDate(reply?.refresh_expires_at),
  });
}

export function setTokens(app, { token, refreshToken, accessTokenExpiresAt, refreshTokenExpiresAt }) {
  app.state.token = token;
  app.state.refreshToken = refreshToken;
  app.state.accessTokenExpiresAt = accessTokenExpiresAt;
  app.state.refreshTokenExpiresAt = refreshTokenExpiresAt;
}

export const forgetTokens = (app) =>
  setTokens(app, { token: null, refreshToken: null, accessTokenExpiresAt: null, refreshTokenExpiresAt: null });

// session: the life cycle's record, for its expiry (handleSessionExpired, expiryNoticed).
export function createTokenRefresh(app, session) {
  const { clock, log } = app;
  let inFlight = null;
  let timer = null;
  let focusWired = false;

  const hasTokens = () => !!app.state.token && !!app.state.refreshToken;
  const due = () => clock.now() >= (app.state.accessTokenExpiresAt || 0) - REFRESH_MARGIN_MS;

  function cancelRefreshTimer() {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  }

  function armRefreshTimer() {
    cancelRefreshTimer();
    if (!hasTokens()) return;
    timer = clock.setTimeout(
      () => {
        timer = null;
        refreshAccessToken().catch(() => {});
      },
      refreshDelay(app.state.accessTokenExpiresAt, clock.now()),
    );
  }

  async function persistSession() {
    if (!hasTokens()) return;
    try {
      await invoke(app, 'store_saved_session', { record: sessionRecord(app) });
    } catch (err) {
      log.warn(`Keychain refused the session; it lasts until the app quits: ${errorText(err)}`);
    }
  }

  // One refresh at a time: every caller meanwhile waits for the same one.
  function refreshAccessToken() {
    if (inFlight) return inFlight;
    if (!app.state.refreshToken) return Promise.reject(failure('session', 'No refresh token'));
    const attempt = (async () => {
      let reply;
      try {
        reply = await invoke(app, 'desktop_auth_refresh', { refreshToken: app.state.refreshToken });
      } catch (err) {
        const text = errorText(err);
        if (classifyRefreshFailure(text) === 'session') {
          const f = failure('session', text || 'Desktop session expired');
          await session.handleSessionExpired();
          throw f;
        }
        throw failure('transient', text || 'Network error during refresh');
      }
      if (!reply?.access_token || !reply?.refresh_token) {
        const f = failure('session', 'Refresh returned no tokens');
        await session.handleSessionExpired();
        throw f;
      }
      takeTokens(app, reply);
      await persistSession();
      try {
        await invoke(app, 'save_session', { token: app.state.token, user: app.state.user ?? '' });
      } catch {
        // The native side already holds the new token from the refresh itself.
      }
      session.expiryNoticed = false;
      armRefreshTimer();
      return app.state.token;
    })();
    inFlight = attempt;
    const forget = () => {
      if (inFlight === attempt) inFlight = null;
    };
    attempt.then(forget, forget);
    return attempt;
  }

  async function ensureFreshToken() {
    if (hasTokens() && due()) {
      try {
        await refreshAccessToken();
      } catch {
        // The caller goes on either way.
      }
    }
  }

  function wireFocusRefresh() {
    if (focusWired) return;
    focusWired = true;
    const maybe = () => {
      if (hasTokens() && due()) refreshAccessToken().catch(() => {});
    };
    app.doc.addEventListener('visibilitychange', () => {
      if (app.doc.visibilityState === 'visible') maybe();
    });
    app.win.addEventListener('focus', maybe);
  }

  return {
    hasTokens,
    due,
    armRefreshTimer,
    cancelRefreshTimer,
    persistSession,
    refreshAccessToken,
    ensureFreshToken,
    wireFocusRefresh,
  };
}
