/*
 * Fills a JavaScript template with the launch secret and the message handler's name, giving the
 * page its window.norvane object. In the page, calls go out through invoke as JSON text carrying
 * the secret, and the reply text is parsed into the promise's result. Events come back the other
 * way, through __norvaneEvents, which looks up the functions that listen stored under the event's
 * name. Both globals are defined as read-only properties, so later page scripts cannot replace
 * them.
 */
#include "platform/linux/gui/bridge_script.hpp"

namespace nv::platform::linux_impl {

namespace {
// Runs at document start, before any of the page's own scripts, so the globals it keeps
// (JSON, the message handler) are the originals. Frames never receive it: they have neither
// the object nor the secret, and the shell refuses messages without it.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.norvane) return;
  const secret = '@SECRET@';
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const stringify = JSON.stringify, parse = JSON.parse;
  const post = handler.postMessage.bind(handler);

  const invoke = (command, args) => {
    let message;
    try {
      message = stringify({ s: secret, c: String(command), a: args === undefined ? {} : args });
    } catch (err) {
      return Promise.reject(err);
    }
    return post(message).then((text) => (typeof text === 'string' ? parse(text) : null));
  };

  const handlers = new Map();  // event name -> Map(id -> handler)
  let nextLocalId = 1;
  const listen = async (event, fn) => {
    const name = String(event);
    if (typeof fn !== 'function') throw new TypeError('listen needs a handler function');
    const localId = nextLocalId++;
    if (!handlers.has(name)) handlers.set(name, new Map());
    handlers.get(name).set(localId, fn);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event: name, handler: localId });
    } catch (err) {
      handlers.get(name)?.delete(localId);
      throw err;
    }
    return () => {
      const set = handlers.get(name);
      if (!set || !set.delete(localId)) return Promise.resolve();
      return invoke('plugin:event|unlisten', { event: name, eventId }).then(() => undefined, () => undefined);
    };
  };

  // Events come in runs, [[name, payload], ...] in their order; each handler still gets one
  // event at a time.
  const deliver = (text) => {
    let events;
    try { events = parse(text); } catch (err) { return; }
    for (let i = 0; i < events.length; i++) {
      const event = events[i][0], payload = events[i][1];
      const set = handlers.get(event);
      if (!set || set.size === 0) continue;
      for (const [id, fn] of [...set]) {
        try { fn({ event, id, payload }); } catch (err) { console.error('[norvane] event handler failed', event, err); }
      }
    }
  };
  Object.defineProperty(window, '__norvaneEvents', { value: deliver });

  const norvane = Object.freeze({
    invoke,
    listen,
    event: Object.freeze({ listen }),
    dialog: Object.freeze({
      open: (options = {}) => invoke('plugin:dialog|open', { options }),
      save: (options = {}) => invoke('plugin:dialog|save', { options }),
    }),
    shell: Object.freeze({ open: (path) => invoke('plugin:shell|open', { path }) }),
    deepLink: Object.freeze({
      getCurrent: () => invoke('plugin:deep-link|get_current'),
    }),
    notification: Object.freeze({ isPermissionGranted: () => invoke('plugin:notification|is_permission_granted') }),
    window: Object.freeze({
      startDragging: () => invoke('plugin:window|start_dragging'),
      toggleMaximize: () => invoke('plugin:window|internal_toggle_maximize'),
    }),
  });
  Object.defineProperty(window, 'norvane', { value: norvane, enumerable: true });

  // Elements marked data-norvane-drag-region move the window; a double click maximises it.
  const inDragRegion = (target) => {
    const el = target instanceof Element ? target.closest('[data-norvane-drag-region]') : null;
    if (!el) return false;
    // Controls inside the region keep their own clicks.
    return !target.closest('button, a, input, textarea, select, [contenteditable=""], [contenteditable="true"]');
  };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail !== 1 || !inDragRegion(e.target)) return;
    invoke('plugin:window|start_dragging').catch(() => {});
  }, true);
  document.addEventListener('dblclick', (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    invoke('plugin:window|internal_toggle_maximize').catch(() => {});
  }, true);
})();
)JS";

// Replaces each occurrence in place. The search resumes after the inserted text, so a replacement
// that contains the token is not expanded again: "@HANDLER@" at position p becomes the 7
// characters of "norvane" and the next search starts at p + 7. The token must not be empty, or the
// loop would match at every position.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}
}  // namespace

// The script's listen stores its function before it asks the shell, because events kept for that
// name can be delivered ahead of the answer; a refused request takes the function out again. Two
// ids are in play: the local one keys the page's map, the shell's is sent back on unlisten.
// Calling the returned function twice sends one request. Delivery walks a copy of the map, so a
// handler may unsubscribe while it runs, and one that throws does not stop the rest.
std::string bridge_script(const std::string& secret) {
  // A fresh copy for each call; the template itself keeps its tokens.
  std::string s = kScript;
  replace_all(s, "@SECRET@", secret);  // hexadecimal: nothing to escape
  // Must be the name under which the shell registers its message handler. Without a handler of
  // that name the script throws on reading postMessage, before window.norvane exists.
  replace_all(s, "@HANDLER@", kBridgeHandler);
  return s;
}

}  // namespace nv::platform::linux_impl
