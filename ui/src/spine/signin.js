// Browser sign-in (PKCE): the challenge made here, the browser opened on the service's sign-in page
// (or, where none opens, its address shown on the sign-in card to open by hand), and the callback
// link with its checks and the code exchange.
import { invoke, trackEvent } from '../kit/bridge.js';
import { errorText, truncate } from '../kit/text.js';
import { copyText } from '../kit/clipboard.js';
import { makePkce } from './pkce.js';
import { takeTokens } from './token.js';

const RECENT_CALLBACKS = 20;

export function devicePlatform(appInfo) {
  return appInfo?.platform || 'desktop';
}

export function deviceName(appInfo) {
  return `Desktop ${appInfo?.platform ?? ''}`.trim();
}

function ownError(text) {
  const err = new Error(text);
  err.own = true;
  return err;
}

const show = (el, on) => el && el.classList.toggle('hidden', !on);

// The sign-in card's texts: the status line, the error, and the address to open by hand.
function signInCard(app) {
  const byId = (id) => app.doc.getElementById(id);
  const card = {};
  card.status = (text, isError = false) => {
    const el = byId('auth-status');
    if (!el) return;
    el.textContent = text;
    el.classList.toggle('error', isError);
  };
  card.error = (text) => {
    const el = byId('auth-error');
    if (!el) return;
    el.textContent = text ?? '';
    show(el, !!text);
  };
  card.address = (address) => {
    const box = byId('auth-link');
    if (!box) return;
    byId('auth-link-address').value = address ?? '';
    byId('auth-link-copy').textContent = 'Copy';
    show(box, !!address);
  };
  card.button = (busy) => {
    const button = byId('auth-submit');
    if (!button) return;
    button.disabled = busy;
    button.textContent = busy ? 'Opening Browser…' : 'Continue In Browser';
  };
  return card;
}

// session: the life cycle's record; the sign-in keeps its pending challenge (`pending`) and the
// callbacks it has seen (`recentCallbacks`) there, and hands the new session to enterSession.
export function createBrowserSignIn(app, session) {
  const { log } = app;
  const byId = (id) => app.doc.getElementById(id);
  const card = signInCard(app);

  async function startBrowserAuth() {
    card.error(null);
    card.address(null);
    card.button(true);
    card.status('Preparing secure login challenge…');
    // Set once the service has made the sign-in and its address is one a browser can open.
    let address = null;
    try {
      const pkce = await makePkce(app.win.crypto);
      const reply = await invoke(app, 'desktop_auth_start', {
        codeChallenge: pkce.codeChallenge,
        stateValue: pkce.state,
        platform: devicePlatform(app.state.appInfo),
        deviceName: deviceName(app.state.appInfo),
      });
      session.pending = {
        challengeId: reply?.challenge_id,
        state: reply?.state,
        ownState: pkce.state,
        codeVerifier: pkce.codeVerifier,
      };
      if (/^https?:\/\//i.test(String(reply?.connect_url ?? ''))) address = reply.connect_url;
      // The opener answers once the browser has started, or failed to.
      await invoke(app, 'plugin:shell|open', { path: reply?.connect_url });
      card.status('Browser opened. Approve login there, then return to desktop.');
    } catch (err) {
      const text = typeof err === 'string' ? err : errorText(err);
      if (address) {
        // The sign-in is made and waits for its callback: the user can open its address themselves.
        log.error(`Could not open the browser for login: ${text}`);
        card.error(`Could not open your browser: ${truncate(text, 120)}`);
        card.status('Open this address in your browser, approve login there, then return to desktop.');
        card.address(address);
      } else {
        log.error(`Browser login did not start: ${text}`);
        card.error(`Could not start browser login: ${truncate(text, 120)}`);
        card.status('Login did not start. Please try again.', true);
      }
    } finally {
      card.button(false);
    }
  }

  async function copySignInAddress() {
    const field = byId('auth-link-address');
    const button = byId('auth-link-copy');
    if (!field?.value) return;
    const copied = await copyText(app, field.value);
    if (button) button.textContent = copied ? 'Copied' : 'Copy';
    // Where nothing reached the clipboard, the address stands selected for the user's own copy.
    if (!copied) {
      field.focus();
      field.select();
      card.status('Copying did not work: select the address and copy it, then open it in your browser.');
    }
  }

  // A callback seen before (the same link under both schemes, a second launch) is ignored.
  function seenBefore(key) {
    if (session.recentCallbacks.includes(key)) return true;
    session.recentCallbacks.push(key);
    if (session.recentCallbacks.length > RECENT_CALLBACKS) session.recentCallbacks.shift();
    return false;
  }

  async function handleAuthCallback(link) {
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
    if (seenBefore(`${challengeId}:${linkState}:${code}`)) {
      log.info('Ignoring duplicate desktop auth callback');
      return;
    }

    try {
      const pending = session.pending;
      if (!pending) {
        if (session.hasTokens()) {
          log.info('Callback received after session already established; ignoring.');
          return;
        }
        throw ownError('No pending desktop auth session found. Start login again.');
      }
      // The link must carry the state this page made, not only the one the service echoed back.
      if (linkState !== pending.state || linkState !== pending.ownState || challengeId !== pending.challengeId) {
        throw ownError('Desktop auth state mismatch. Please retry login.');
      }
      card.error(null);
      card.status('Completing login…');
      const reply = await invoke(app, 'desktop_auth_exchange', {
        challengeId,
        code,
        codeVerifier: pending.codeVerifier,
        platform: devicePlatform(app.state.appInfo),
        deviceName: deviceName(app.state.appInfo),
      });
      takeTokens(app, reply);
      app.state.user = reply?.user?.email ?? null;
      session.expiryNoticed = false;
      await session.persistSession();
      trackEvent(app, 'desktop_signin_completed', {
        version: app.state.appInfo?.version,
        platform: app.state.appInfo?.platform,
      });
      await session.verifySession(true);
      session.pending = null;
      // What the card said about this sign-in is over; a later sign-out finds it as at first.
      card.error(null);
      card.address(null);
      card.status('We will open your browser to approve desktop access.');
      await session.enterSession(true);
    } catch (err) {
      const form = err?.own ? String(err) : errorText(err);
      card.error(`Login failed: ${form}`);
      card.status('Login failed. Please try again.', true);
    }
  }

  return { startBrowserAuth, copySignInAddress, handleAuthCallback };
}
