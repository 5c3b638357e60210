// The page's only way to the native side: the shell injects `window.norvane` into the top frame.
export function nativeBridge(win = globalThis.window) {
  const bridge = win?.norvane;
  if (!bridge || typeof bridge.invoke !== 'function') throw new Error('native bridge unavailable');
  return bridge;
}

export function invoke(command, args = {}, win) {
  try {
    return nativeBridge(win).invoke(command, args);
  } catch (err) {
    return Promise.reject(err);
  }
}

export function listen(event, handler, win) {
  try {
    return nativeBridge(win).listen(event, handler);
  } catch (err) {
    return Promise.reject(err);
  }
}
