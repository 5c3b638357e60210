// Pop-over placement: a floating element next to its anchor, flipped to the other side when there
// is no room, shifted to stay a margin inside the window, and kept in place while anything scrolls
// or resizes. It follows until it is hidden or removed.
import { computePosition, autoUpdate, flip, shift, offset } from '@floating-ui/dom';

const hiddenNow = (el) => !el.isConnected || el.hidden || el.classList.contains('hidden');

export function placePopover(
  anchor,
  floating,
  { placement = 'bottom-start', gap = 6, margin = 8, fallbackPlacements } = {},
) {
  if (!anchor || !floating) return () => {};
  floating.style.position = 'fixed';
  let stop = () => {};
  let stopped = false;
  const update = () => {
    if (stopped) return;
    if (hiddenNow(floating) || !anchor.isConnected) {
      stopped = true;
      stop();
      return;
    }
    computePosition(anchor, floating, {
      strategy: 'fixed',
      placement,
      middleware: [offset(gap), flip({ padding: margin, fallbackPlacements }), shift({ padding: margin })],
    }).then(
      ({ x, y }) => {
        floating.style.left = `${Math.round(x)}px`;
        floating.style.top = `${Math.round(y)}px`;
      },
      () => {
        // a DOM without layout places nothing
      },
    );
  };
  stop = autoUpdate(anchor, floating, update);
  if (stopped) stop();
  return () => {
    stopped = true;
    stop();
  };
}

// Where a pop-over goes: inside the open dialog that holds its anchor (a modal dialog leaves the
// rest of the page inert), else the document's body.
export const popoverHost = (anchor) => anchor?.closest?.('dialog[open]') ?? anchor.ownerDocument.body;

// A pop-over that a mouse press outside it or Escape closes. The press is watched in the capture
// phase, armed on the next tick so that the click that opened it does not close it at once; Escape
// is taken before the page's own keys. Answers the function that stops watching.
export function closeOnOutsidePress(app, el, close) {
  const doc = app.doc;
  let armed = false;
  const timer = app.clock.setTimeout(() => {
    armed = true;
  }, 0);
  const press = (e) => {
    if (armed && el.isConnected && !el.contains(e.target)) close();
  };
  const key = (e) => {
    if (e.key !== 'Escape' || !el.isConnected) return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  doc.addEventListener('mousedown', press, true);
  doc.addEventListener('keydown', key, true);
  return () => {
    app.clock.clearTimeout(timer);
    doc.removeEventListener('mousedown', press, true);
    doc.removeEventListener('keydown', key, true);
  };
}
