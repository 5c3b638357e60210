// Everything that reaches the page without a click inside it: native events, deep links, file drops,
// the document-wide keys and link rules.
import { invoke, listen, openExternalUrl } from '../kit/bridge.js';

// Screens follow native events, take deep-link routes, keys and document clicks by registering here.
// A native handler gets the event's payload; `report` names it in the console when its listener
// cannot be registered.
export function onNativeEvent(app, event, handler, { report = null } = {}) {
  app.slots.native.push({ event, handler, report });
}

// A deep link whose route (what follows the scheme) begins with `route` goes to handler(link).
export function onDeepLink(app, route, handler) {
  app.slots.deepLinks.push({ route, handler });
}

// kind "modified": Cmd/Ctrl held (also inside text fields); "escape": Escape, which the page always
// takes; "plain": other keys outside text fields. A handler answers true when it took the key.
export function onKey(app, kind, handler) {
  app.slots.keys[kind].push(handler);
}

// A document-wide click; answering true stops the page's own link rules for that click.
export function onDocumentClick(app, handler) {
  app.slots.clicks.push(handler);
}

// The route of a deep link under either scheme, or null for any other link.
export function deepLinkRoute(link) {
  const text = String(link ?? '');
  if (text.startsWith('norvane://')) return text.slice(10);
  if (text.startsWith('quellmarch://')) return text.slice(13);
  return null;
}

export function routeDeepLink(app, link) {
  const route = deepLinkRoute(link);
  if (route === null) return;
  const whole = String(link);
  if (route.startsWith('auth/callback')) return app.session.handleAuthCallback(whole);
  const taker = app.slots.deepLinks.find((d) => route.startsWith(d.route));
  return taker ? taker.handler(whole) : undefined;
}

export function eachLink(app, payload, fn) {
  if (!Array.isArray(payload)) return;
  for (const link of payload) {
    try {
      const out = fn(link);
      if (out && typeof out.catch === 'function') out.catch((err) => app.log.error('Deep link failed:', err));
    } catch (err) {
      app.log.error('Deep link failed:', err);
    }
  }
}

export async function registerListeners(app) {
  const reg = async (event, handler, what) => {
    try {
      await listen(app, event, (msg) => handler(msg?.payload));
    } catch (err) {
      if (what) app.log.error(`${what} listener registration failed:`, err);
    }
  };
  await reg('deep-link://new-url', (p) => eachLink(app, p, (l) => routeDeepLink(app, l)), 'deep-link');
  await reg('qm-deep-link-forwarded', (p) => eachLink(app, p, (l) => routeDeepLink(app, l)), 'forwarded deep-link');
  try {
    const launched = await invoke(app, 'plugin:deep-link|get_current');
    eachLink(app, launched, (l) => routeDeepLink(app, l));
  } catch {
    // No launch links.
  }
  for (const { event, handler, report } of app.slots.native) await reg(event, handler, report);
}

function isEditable(target) {
  if (!target) return false;
  const tag = (target.tagName || '').toUpperCase();
  return (
    tag === 'INPUT' ||
    tag === 'TEXTAREA' ||
    tag === 'SELECT' ||
    target.isContentEditable === true ||
    (typeof target.closest === 'function' && !!target.closest('[contenteditable=""],[contenteditable="true"]'))
  );
}

const taken = (handlers, e) => handlers.some((h) => h(e) === true);

// The document-wide shortcuts; answers true when the key was handled.
export function handleKey(app, e) {
  const keys = app.slots.keys;
  const done = () => {
    e.preventDefault();
    return true;
  };
  if (e.metaKey || e.ctrlKey) return taken(keys.modified, e) ? done() : false;
  if (e.key === 'Escape') {
    taken(keys.escape, e);
    return done();
  }
  if (e.altKey || isEditable(e.target)) return false;
  return taken(keys.plain, e) ? done() : false;
}

// No link leaves the page: web and mail links go to the user's browser, a fragment scrolls within
// the page, and anything else (a relative path, another scheme) does nothing. A relative link in
// rendered Markdown would otherwise load the page afresh and lose its streams and typed text.
function followLink(app, a, e) {
  const href = (a.getAttribute('href') || '').trim();
  e.preventDefault();
  if (/^(https?:\/\/|mailto:)/i.test(href)) {
    openExternalUrl(app, href);
  } else if (href.startsWith('#') && href.length > 1) {
    let id = href.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // the fragment as written
    }
    app.doc.getElementById(id)?.scrollIntoView?.({ block: 'start' });
  }
}

export function installDocumentRules(app) {
  const { doc } = app;
  doc.addEventListener('keydown', (e) => {
    if (e.defaultPrevented) return;
    handleKey(app, e);
  });
  doc.addEventListener('click', (e) => {
    const t = e.target;
    if (!t || typeof t.closest !== 'function') return;
    if (taken(app.slots.clicks, e)) return;
    const a = t.closest('a[href]');
    if (a && !e.defaultPrevented) followLink(app, a, e);
  });
}
