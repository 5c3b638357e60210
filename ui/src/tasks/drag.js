// Dragging cards between and within columns: the sortable lists, the place of a drop between its
// neighbours, and the notice shown while a drop is saved.
import Sortable from 'sortablejs';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { board } from './state.js';

// The place of a dropped card between its new neighbours, or null without neighbours.
export function dropPosition(above, below) {
  const a = Number.isFinite(above) ? above : null;
  const c = Number.isFinite(below) ? below : null;
  if (a !== null && c !== null) {
    const mean = Math.floor((a + c) / 2);
    return mean === a || mean === c ? a + 1 : mean;
  }
  if (a !== null) return a + 1000;
  if (c !== null) return c - 1000;
  return null;
}

export function dragNotice(app, text, level = 'info') {
  const b = board(app);
  let el = b.dragNoticeEl;
  if (!el || !el.isConnected) {
    // Only this notice's own timer ends it, so a replacing notice stands its full time.
    el = showToast(app, text, level, { durationMs: 0 });
    b.dragNoticeEl = el;
  }
  el.className = `notif ${level} drag-notice`;
  el.style.opacity = '';
  el.querySelector('.notif-text').textContent = text;
  app.clock.clearTimeout(b.dragNoticeTimer);
  b.dragNoticeTimer = app.clock.setTimeout(() => {
    el.style.opacity = '0';
    b.dragNoticeTimer = app.clock.setTimeout(() => el.remove(), 300);
  }, 2500);
}

export function destroySortables(app) {
  const b = board(app);
  for (const s of b.sortables) {
    try {
      s.destroy();
    } catch {
      // already gone
    }
  }
  b.sortables = [];
  for (const ghost of app.doc.querySelectorAll('body > .sortable-fallback')) ghost.remove();
}

const defaultSortable = (el, options) => Sortable.create(el, options);

// onEnd(event) runs when a card is dropped.
export function createSortables(app, onEnd) {
  const b = board(app);
  const make = b.makeSortable ?? defaultSortable;
  for (const body of app.doc.querySelectorAll('#tasks-board .task-col-body')) {
    try {
      b.sortables.push(
        make(body, {
          group: 'tasks',
          animation: 180,
          easing: 'cubic-bezier(0.2, 0, 0, 1)',
          forceFallback: true,
          fallbackOnBody: true,
          fallbackTolerance: 5,
          delay: 60,
          delayOnTouchOnly: true,
          direction: 'vertical',
          onStart: () => {
            b.dragging = true;
            b.lastDragStart = app.clock.now();
          },
          onEnd,
        }),
      );
    } catch (err) {
      app.log.warn(`Drag and drop unavailable: ${errorText(err)}`);
    }
  }
}

export function neighbour(el, dir) {
  let n = dir < 0 ? el.previousElementSibling : el.nextElementSibling;
  while (n && !n.classList.contains('task-card')) n = dir < 0 ? n.previousElementSibling : n.nextElementSibling;
  return n;
}
