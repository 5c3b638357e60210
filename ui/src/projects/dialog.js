// The screen's dialogs share one element: opening one closes the one before.
import { showMarkupDialog, hideDialog } from '../kit/dialog.js';
import { projectsState } from './state.js';

const ID = 'projects-dialog';

export function closeProjectsDialog(app) {
  projectsState(app).add = null;
  const el = app.doc.getElementById(ID);
  if (!el) return;
  hideDialog(el);
  el.remove();
}

// `panel` is the dialog's inner markup, every outside value already escaped.
export function openProjectsDialog(app, panel, className = '') {
  return showMarkupDialog(app, {
    id: ID,
    html: `<div class="modal-panel ${className}">${panel}</div>`,
    close: () => closeProjectsDialog(app),
  });
}

export const dialogHead = (title) =>
  `<div class="modal-head"
      ><h3>${title}</h3
      ><button type="button" class="modal-close" data-action="projectsCloseDialog" aria-label="Close">✕</button
  ></div>`;
