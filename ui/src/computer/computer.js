// The Computer: the user's remote browser session embedded in the window. Opening asks the service
// for a session and its stream address, embeds it, keeps it alive and shows when the assistant uses
// it; a slow wake-up is retried once by itself, then offered to the user.
import { desktopTakeoverRequest } from '../kit/requests.js';
import { errorText } from '../kit/text.js';
import { openExternalUrl } from '../kit/bridge.js';
import { webAppBase } from '../kit/site.js';
import { computerState } from './state.js';

export const LOAD_TIMEOUT_MS = 35_000;
export const KEEPALIVE_MS = 90_000;
export const STATUS_MS = 4_000;
export const FULLSCREEN_CHECK_MS = 60;

// The remote browser runs as a site of its own (scripts, its own storage, forms, the pointer, its
// links opening in the user's browser) but may never navigate the window that holds the bridge.
export const FRAME_SANDBOX =
  'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox allow-pointer-lock';

const WAKING = 'Waking your Computer…';
const RETRYING = 'Still waking your Computer — retrying…';

const byId = (app, id) => app.doc.getElementById(id);
const show = (el, on) => el?.classList.toggle('hidden', !on);

// The address to embed: an http(s) address as it is, anything else joined to the web app. Never the
// page's own origin, so the remote page cannot act as the app.
export function frameAddress(app, url) {
  const text = String(url ?? '');
  let address = text;
  if (!/^http/i.test(text)) {
    const base = webAppBase(app).replace(/\/+$/, '');
    address = `${base}${text.startsWith('/') ? '' : '/'}${text}`;
  }
  let parsed;
  try {
    parsed = new URL(address);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
  if (parsed.origin === app.win.location?.origin) return null;
  return parsed.href;
}

// Drawing ------------------------------------------------------------------------------------------

export function computerHtml() {
  return `<div id="computer-tab-host" class="computer-host">
  <div class="computer-head">
    <div
        ><h2>Your Computer</h2
        ><p class="muted"
      >Sign into any site here — you'll stay signed in, so your agents can pick up where you left off.</p
    ></div>
    <div class="computer-tools">
      <span id="computer-busy"
          class="computer-busy hidden"
          ><span class="computer-busy-dot"></span>Norvane is using your Computer right now</span>
      <button type="button" id="computer-power-btn" class="btn btn-sm hidden" title="Disconnect your Computer"
          data-action="computerTurnOff"><i class="bi bi-power"></i> Turn off</button>
      <button type="button" id="computer-fs-btn" class="icon-btn" title="Fullscreen" aria-label="Fullscreen"
          data-action="computerFullscreen"><i class="bi bi-fullscreen"></i></button>
    </div>
  </div>
  <div id="computer-frame-host" class="computer-frame-host">${overlayHtml(WAKING)}</div>
</div>`;
}

const overlayHtml = (text) =>
  `<div id="computer-loading"
      class="computer-loading"><span class="spinner"></span><span class="computer-loading-text">${text}</span></div>`;

// Shows the loading overlay with `text`, or with the text it already has (the retry's own).
function showOverlay(app, text = null) {
  const host = byId(app, 'computer-frame-host');
  if (!host) return;
  let overlay = byId(app, 'computer-loading');
  if (!overlay) {
    host.replaceChildren();
    host.insertAdjacentHTML('beforeend', overlayHtml(WAKING));
    overlay = byId(app, 'computer-loading');
  }
  if (text) overlay.querySelector('.computer-loading-text').textContent = text;
  show(overlay, true);
}

function showMessage(app, text, buttons) {
  const host = byId(app, 'computer-frame-host');
  if (!host) return;
  host.innerHTML = `<div class="computer-message"><p></p><div class="computer-message-actions">${buttons}</div></div>`;
  host.querySelector('p').textContent = text;
}

// Timers -------------------------------------------------------------------------------------------

function clearLoadTimer(app) {
  const c = computerState(app);
  if (c.loadTimer !== null) app.clock.clearTimeout(c.loadTimer);
  c.loadTimer = null;
}

function armLoadTimer(app, attempt) {
  const c = computerState(app);
  clearLoadTimer(app);
  c.loadTimer = app.clock.setTimeout(() => {
    c.loadTimer = null;
    if (attempt === c.attempt) loadFailed(app, attempt);
  }, LOAD_TIMEOUT_MS);
}

// Runs `tick` at once and every `ms` until stopped; starting again replaces the previous run.
function every(app, key, ms, tick) {
  const c = computerState(app);
  if (c[key] !== null) app.clock.clearTimeout(c[key]);
  const run = () => {
    c[key] = app.clock.setTimeout(run, ms);
    tick();
  };
  run();
}

function stopTimer(app, key) {
  const c = computerState(app);
  if (c[key] !== null) app.clock.clearTimeout(c[key]);
  c[key] = null;
}

function startStatusPoll(app, attempt) {
  const c = computerState(app);
  every(app, 'statusTimer', STATUS_MS, () => {
    desktopTakeoverRequest(app, 'GET', '/app/computer/status').then(
      (reply) => {
        if (attempt === c.attempt) show(byId(app, 'computer-busy'), reply?.busy === true);
      },
      () => {},
    );
  });
}

function startKeepalive(app) {
  every(app, 'keepaliveTimer', KEEPALIVE_MS, () => {
    desktopTakeoverRequest(app, 'POST', '/app/computer/keepalive', {}).catch(() => {});
  });
}

// Opening and the session ----------------------------------------------------------------------------

export function openComputer(app) {
  const c = computerState(app);
  clearLoadTimer(app);
  c.autoRetried = false;
  show(byId(app, 'computer-busy'), false);
  show(byId(app, 'computer-power-btn'), true);
  bindFullscreenListeners(app);
  showOverlay(app, WAKING);
  c.opened = true;
  return startSession(app);
}

async function startSession(app) {
  const c = computerState(app);
  const attempt = ++c.attempt;
  armLoadTimer(app, attempt);
  try {
    const session = await desktopTakeoverRequest(app, 'POST', '/app/computer/session', {});
    if (attempt !== c.attempt) return;
    if (!session?.url) throw new Error('no session');
    const stream = await desktopTakeoverRequest(app, 'GET', `${session.url}/stream`);
    if (attempt !== c.attempt) return;
    if (!stream?.url) throw new Error('no stream');
    const address = frameAddress(app, stream.url);
    if (!address) throw new Error('no stream');
    embed(app, address, attempt);
    startStatusPoll(app, attempt);
    startKeepalive(app);
  } catch (err) {
    if (attempt !== c.attempt) return;
    app.log.error(`computer session failed: ${errorText(err)}`);
    loadFailed(app, attempt);
  }
}

function embed(app, address, attempt) {
  const c = computerState(app);
  c.lastUrl = address;
  showOverlay(app);
  const host = byId(app, 'computer-frame-host');
  if (!host) return;
  host.querySelector('iframe')?.remove();
  const frame = app.doc.createElement('iframe');
  frame.className = 'computer-frame';
  frame.title = 'Your Computer';
  frame.setAttribute('allow', 'clipboard-read; clipboard-write; fullscreen');
  frame.setAttribute('sandbox', FRAME_SANDBOX);
  frame.addEventListener('load', () => {
    if (attempt !== c.attempt) return;
    clearLoadTimer(app);
    show(byId(app, 'computer-loading'), false);
  });
  frame.src = address;
  host.appendChild(frame);
  armLoadTimer(app, attempt);
}

function loadFailed(app, attempt) {
  const c = computerState(app);
  if (attempt !== c.attempt) return;
  clearLoadTimer(app);
  if (!c.autoRetried) {
    c.autoRetried = true;
    showOverlay(app, RETRYING);
    startSession(app);
    return;
  }
  const browser = c.lastUrl
    ? `<button type="button" id="computer-newtab-btn" class="btn"
        data-action="computerOpenInBrowser">Open in browser</button>`
    : '';
  showMessage(
    app,
    'Your Computer is taking a moment to wake up.',
    `<button type="button" id="computer-retry-btn" class="btn btn-primary"
        data-action="computerRetry">Retry</button>${browser}`,
  );
}

// Closing ------------------------------------------------------------------------------------------

export function closeComputer(app, { pause = false } = {}) {
  const c = computerState(app);
  c.attempt += 1;
  stopTimer(app, 'statusTimer');
  stopTimer(app, 'keepaliveTimer');
  clearLoadTimer(app);
  if (!c.opened) return;
  c.opened = false;
  c.lastUrl = null;
  desktopTakeoverRequest(app, 'POST', pause ? '/app/computer/close?pause=1' : '/app/computer/close', {}).catch(
    () => {},
  );
}

export function turnOff(app) {
  closeComputer(app, { pause: true });
  show(byId(app, 'computer-power-btn'), false);
  show(byId(app, 'computer-busy'), false);
  showMessage(
    app,
    'Your Computer is turned off. Turn it back on whenever you need it — your sessions are saved.',
    `<button type="button" id="computer-turnon-btn" class="btn btn-primary"
        data-action="computerTurnOn">Turn on</button>`,
  );
}

export function leaveComputer(app) {
  leaveFullscreen(app);
  closeComputer(app);
}

// Fullscreen ---------------------------------------------------------------------------------------

const fullscreenElement = (doc) => doc.fullscreenElement ?? doc.webkitFullscreenElement ?? null;

export function isFullscreen(app) {
  const host = byId(app, 'computer-tab-host');
  if (computerState(app).cssFullscreen) return true;
  const el = fullscreenElement(app.doc);
  return !!host && !!el && (el === host || host.contains(el));
}

export function paintFullscreen(app) {
  const on = isFullscreen(app);
  byId(app, 'computer-tab-host')?.classList.toggle('computer-is-fs', on);
  const btn = byId(app, 'computer-fs-btn');
  if (!btn) return;
  const title = on ? 'Exit fullscreen' : 'Fullscreen';
  btn.title = title;
  btn.setAttribute('aria-label', title);
  btn.innerHTML = `<i class="bi bi-fullscreen${on ? '-exit' : ''}"></i>`;
}

function useFallback(app) {
  computerState(app).cssFullscreen = true;
  byId(app, 'computer-tab-host')?.classList.add('computer-css-fs');
  paintFullscreen(app);
}

function leaveFallback(app) {
  computerState(app).cssFullscreen = false;
  byId(app, 'computer-tab-host')?.classList.remove('computer-css-fs');
  paintFullscreen(app);
}

function exitDocumentFullscreen(app) {
  const doc = app.doc;
  const exit = doc.exitFullscreen ?? doc.webkitExitFullscreen;
  try {
    const out = exit?.call(doc);
    out?.catch?.(() => {});
  } catch {
    // already out of fullscreen
  }
}

export function leaveFullscreen(app) {
  if (computerState(app).cssFullscreen) leaveFallback(app);
  else if (isFullscreen(app)) exitDocumentFullscreen(app);
}

export function toggleFullscreen(app) {
  if (isFullscreen(app)) {
    leaveFullscreen(app);
    return;
  }
  const host = byId(app, 'computer-tab-host');
  if (!host) return;
  const request = host.requestFullscreen ?? host.webkitRequestFullscreen;
  if (typeof request !== 'function') {
    useFallback(app);
    return;
  }
  let out;
  try {
    out = request.call(host);
  } catch {
    useFallback(app);
    return;
  }
  if (out && typeof out.then === 'function') {
    out.then(
      () => paintFullscreen(app),
      () => useFallback(app),
    );
    return;
  }
  // The older request tells nothing: fullscreen has to be there shortly after.
  app.clock.setTimeout(() => {
    if (!fullscreenElement(app.doc)) useFallback(app);
    else paintFullscreen(app);
  }, FULLSCREEN_CHECK_MS);
}

function bindFullscreenListeners(app) {
  const c = computerState(app);
  if (c.fsBound) return;
  c.fsBound = true;
  for (const type of ['fullscreenchange', 'webkitfullscreenchange']) {
    app.doc.addEventListener(type, () => paintFullscreen(app));
  }
}

// Escape leaves the covering fallback (the document's own fullscreen leaves by itself).
export function escapeFallback(app) {
  if (!computerState(app).cssFullscreen) return false;
  leaveFallback(app);
  return true;
}

// The availability probe after an interactive sign-in: a status answer shows the sidebar item.
export async function probeComputer(app) {
  if (!app.state.token) return false;
  try {
    await desktopTakeoverRequest(app, 'GET', '/app/computer/status');
  } catch {
    return false;
  }
  computerState(app).enabled = true;
  try {
    app.nav.applyNavMenu();
  } catch {
    byId(app, 'sidebar-item-computer')?.classList.remove('hidden');
  }
  return true;
}

export function endComputer(app) {
  leaveComputer(app);
  computerState(app).enabled = false;
  byId(app, 'sidebar-item-computer')?.classList.add('hidden');
}

export const COMPUTER_ACTIONS = {
  computerTurnOff: (app) => turnOff(app),
  computerTurnOn: (app) => openComputer(app),
  computerRetry: (app) => {
    computerState(app).autoRetried = false;
    return openComputer(app);
  },
  computerOpenInBrowser: (app) => {
    const url = computerState(app).lastUrl;
    return url ? openExternalUrl(app, url) : undefined;
  },
  computerFullscreen: (app) => toggleFullscreen(app),
};
