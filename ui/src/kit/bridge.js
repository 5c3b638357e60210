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

// Opens a link in the user's browser. Only web and mail links: anything else (file:, custom schemes,
// javascript:) would hand a service-supplied address to the system's default handler.
export function openExternalUrl(app, url) {
  const text = String(url ?? '').trim();
  if (!OPENABLE.test(text)) {
    app.log.warn('Refusing to open a link that is not http, https or mailto');
    return Promise.resolve(false);
  }
  return invoke(app, 'plugin:shell|open', { path: text }).then(
    () => true,
    (err) => {
      app.log.warn(`Could not open link: ${errorText(err)}`);
      return false;
    },
  );
}
