// Pieces the inbox dialogs share: the error line that hides again after 6 s, and taking a dialog off
// the page.
import { showToast } from '../kit/toast.js';
import { ERROR_LINE_MS } from './state.js';

// Shows `text` in the line `lineId` for 6 s (the timer kept in `st.errorTimer`); a toast when the
// dialog has gone. An empty text reads "Something went wrong.".
export function showErrorLine(app, st, lineId, text) {
  const line = app.doc.getElementById(lineId);
  const message = text || 'Something went wrong.';
  if (!line) {
    showToast(app, message, 'error');
    return;
  }
  line.textContent = message;
  line.classList.remove('hidden');
  if (st.errorTimer !== null) app.clock.clearTimeout(st.errorTimer);
  st.errorTimer = app.clock.setTimeout(() => {
    st.errorTimer = null;
    line.classList.add('hidden');
  }, ERROR_LINE_MS);
}

export function clearErrorLine(app, st, lineId) {
  if (st.errorTimer !== null) app.clock.clearTimeout(st.errorTimer);
  st.errorTimer = null;
  app.doc.getElementById(lineId)?.classList.add('hidden');
}

// Answers whether the dialog was there.
export function removeDialog(app, id) {
  const el = app.doc.getElementById(id);
  if (!el) return false;
  el.close?.();
  el.remove();
  return true;
}
