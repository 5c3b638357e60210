// Everything that reaches the page without a click inside it: native events, deep links, file drops,
// the document-wide keys and link rules.
import { invoke, listen, openExternalUrl } from '../kit/bridge.js';
import { switchPanel, isConfirmOpen } from './frame.js';
import { handleNotificationClick } from '../inbox/notifications.js';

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
  if (route.startsWith('kitebin/upload')) return app.hooks.handleKitebinUploadLink(whole);
  if (route.startsWith('composio/connected')) return app.hooks.handleComposioConnectedLink(whole);
  return undefined;
}

function eachLink(app, payload, fn) {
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
  await reg('quick-invoke', () => app.hooks.showQuickInvoke(), 'quick-invoke');
  await reg(
    'navigate-to-quick-chat',
    () => {
      if (!app.state.token) return;
      app.session.showAppScreen();
      switchPanel(app, 'quickChat');
    },
    'navigate-to-quick-chat',
  );
  await reg('deep-link://new-url', (p) => eachLink(app, p, (l) => routeDeepLink(app, l)), 'deep-link');
  await reg('qm-deep-link-forwarded', (p) => eachLink(app, p, (l) => routeDeepLink(app, l)), 'forwarded deep-link');
  try {
    const launched = await invoke(app, 'plugin:deep-link|get_current');
    eachLink(app, launched, (l) => routeDeepLink(app, l));
  } catch {
    // No launch links.
  }
  await reg('qm-kitebin-deep-link', (p) => eachLink(app, p, (l) => app.hooks.handleKitebinUploadLink(String(l))));
  await reg('qm-kitebin-cli-upload', (p) => {
    if (Array.isArray(p) && p.length) app.hooks.confirmUploadPaths(p);
  });
  await reg('folder-watcher-file-detected', (p) => {
    if (p && p.path) app.hooks.onWatchedFileDetected(p);
  });
  await reg('kitebin-upload-progress', (p) => {
    if (p) app.hooks.onUploadProgress(p);
  });
  await reg('quick-chat-stream', (p) => app.hooks.onQuickChatStream(p));
  await reg('quick-chat-live', (p) => app.hooks.onQuickChatLive(p));
  await reg('tasks-change', (p) => app.hooks.onTasksChange(p));
  await reg('tidelist-change', (p) => app.hooks.onTidelistChange(p));
  await reg('macos-notification-click', (p) => handleNotificationClick(app, p));
  await reg('drag-drop', (p) => {
    const paths = p?.paths;
    if (Array.isArray(paths) && paths.length && app.state.panel === 'upload') app.hooks.uploadPaths(paths);
  });
}

function isEditable(target) {
  if (!target) return false;
  const tag = (target.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable === true ||
    (typeof target.closest === 'function' && !!target.closest('[contenteditable=""],[contenteditable="true"]'));
}

// The document-wide shortcuts; answers true when the key was handled.
export function handleKey(app, e) {
  const { hooks, state } = app;
  const mod = e.metaKey || e.ctrlKey;
  const key = e.key;
  const done = () => {
    e.preventDefault();
    return true;
  };
  if (mod) {
    const lower = key.length === 1 ? key.toLowerCase() : key;
    if (lower === 'k') {
      hooks.showOmnisearch();
      return done();
    }
    if (lower === 'c' && e.shiftKey) {
      hooks.showQuickInvoke();
      return done();
    }
    if (lower === 'o') {
      hooks.triggerFilePickerUpload();
      return done();
    }
    const target = { 1: 'files', 2: 'agents', ',': 'settings' }[key];
    if (target) {
      switchPanel(app, target);
      return done();
    }
    return false;
  }
  if (key === 'Escape') {
    if (hooks.isOmnisearchShown()) hooks.hideOmnisearch();
    else if (state.panel === 'pages' && hooks.leaveFocusMode()) {
      // left focus mode
    } else hooks.hideQuickInvoke();
    return done();
  }
  if (e.altKey || isEditable(e.target)) return false;
  if ((key === 'c' || key === 'C') && !hooks.isQuickInvokeShown() && !isConfirmOpen(app) && !hooks.isTaskModalOpen()) {
    hooks.quickChatNew();
    return done();
  }
  // Screens with keys of their own (Tasks, Pages) answer true when they took the key.
  if (hooks.onPageKey(e) === true) return done();
  return false;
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
    if (app.hooks.onDocumentClick(e) === true) return;
    const tg = t.closest('[data-qm-tg-username]');
    if (tg) {
      e.preventDefault();
      openExternalUrl(app, `https://t.me/${encodeURIComponent(tg.getAttribute('data-qm-tg-username'))}`);
      return;
    }
    if (!t.closest('.agent-menu-container')) {
      for (const m of doc.querySelectorAll('.agent-menu-dropdown')) m.classList.remove('open');
    }
    const a = t.closest('a[href]');
    if (a) {
      const href = a.getAttribute('href') || '';
      if (/^https?:\/\//i.test(href)) {
        e.preventDefault();
        openExternalUrl(app, href);
      }
    }
  });
}
