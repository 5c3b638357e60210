// The page's only way to the native side: the shell injects `window.norvane` into the top frame.
import { errorText } from './text.js';

export function invoke(app, command, args) {
  try {
    const bridge = app.bridge;
    if (!bridge || typeof bridge.invoke !== 'function') throw new Error('native bridge unavailable');
    return Promise.resolve(args === undefined ? bridge.invoke(command) : bridge.invoke(command, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function listen(app, event, handler) {
  try {
    const bridge = app.bridge;
    if (!bridge || typeof bridge.listen !== 'function') throw new Error('native bridge unavailable');
    return Promise.resolve(bridge.listen(event, handler));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Usage events: never waited for, never failing the caller.
export function trackEvent(app, name, properties) {
  try {
    invoke(app, 'track_analytics', { eventName: name, properties: properties || {} }).catch(() => {});
  } catch {
    // ignored
  }
}

const OPENABLE = /^(https?:|mailto:)/i;
// No bridge, or one without the shell's open command (the page outside the app, another platform).
const SHELL_MISSING = /^native bridge unavailable$|^Command \S+ not found$| is not supported on this platform$/;

// Opens a link in the user's browser and answers whether it did. Only web and mail links: anything
// else (file:, custom schemes, javascript:) would hand a service-supplied address to the system's
// default handler. With `orNewWindow`, a link is opened as a new window when the shell is missing.
export function openExternalUrl(app, url, { orNewWindow = false } = {}) {
  const text = String(url ?? '').trim();
  if (!OPENABLE.test(text)) {
    app.log.warn('Refusing to open a link that is not http, https or mailto');
    return Promise.resolve(false);
  }
  return invoke(app, 'plugin:shell|open', { path: text }).then(
    () => true,
    (err) => {
      const why = errorText(err);
      if (orNewWindow && SHELL_MISSING.test(why) && typeof app.win?.open === 'function') {
        try {
          app.win.open(text, '_blank', 'noopener,noreferrer');
          return true;
        } catch {
          // falls through to the failure
        }
      }
      app.log.warn(`Could not open link: ${why}`);
      return false;
    },
  );
}
