// The editor's model row: which model the built-in assistant uses on the task, chosen from the shared
// model menu. Shown only while the assistant is the assignee.
import { createModelMenu } from '../kit/model-menu.js';
import { loadCatalogue, readModelSettings, toggleFavoriteModel } from '../kit/models.js';
import { board } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);
export const BUILTIN = 'builtin:norvane';

export function taskModelMenu(app) {
  const b = board(app);
  if (!b.modelMenu) {
    b.modelMenu = createModelMenu(app, {
      prefix: 'task-model',
      filterAction: 'tasksFilterModels',
      selected: () => board(app).editor?.model ?? '',
      onSelect: (id) => selectModel(app, id),
      place: { gap: 6 },
      focusDelay: 20,
      readSettings: true,
      closeOnScroll: true,
      closeOnResize: true,
    });
  }
  return b.modelMenu;
}

export function modelRowHtml(app, ed, { locked = false } = {}) {
  const hidden = ed.assignee === BUILTIN ? '' : ' hidden';
  return `<div id="task-model-row"
      class="task-field task-model-row${hidden}"
      ><span class="task-field-label">Model <span class="muted"
      >(which model Norvane uses; blank = server default)</span></span>
  <button type="button" id="task-model-btn" class="btn btn-small task-model-btn"
      data-action="tasksToggleModelMenu"${locked ? ' disabled' : ''}
  >${taskModelMenu(app).buttonHtml()}<i class="bi bi-chevron-down"></i></button></div>`;
}

// The catalogue names the chosen model on the button once it has loaded.
export async function paintModelButton(app, { readSettings = false } = {}) {
  if (readSettings) await readModelSettings(app);
  await loadCatalogue(app);
  taskModelMenu(app).paintButton();
}

// After an assignee choice: the row shows for the assistant (reading favourites, show-cost and the
// catalogue), and hides with its menu for anyone else.
export function assigneeChanged(app, value) {
  const row = byId(app, 'task-model-row');
  const on = value === BUILTIN;
  row?.classList.toggle('hidden', !on);
  if (on) return paintModelButton(app, { readSettings: true });
  taskModelMenu(app).close();
  return undefined;
}

export function selectModel(app, id) {
  const ed = board(app).editor;
  if (!ed) return;
  ed.model = id || '';
  const menu = taskModelMenu(app);
  menu.paintButton();
  menu.close();
}

export const modelActions = {
  tasksToggleModelMenu: (app, el, e) => {
    e?.stopPropagation?.();
    if (el?.disabled) return undefined;
    return taskModelMenu(app).toggle({ anchor: el });
  },
  tasksFilterModels: (app) => taskModelMenu(app).draw(),
  tasksSelectModel: (app, el) => selectModel(app, el.getAttribute('data-model-id') ?? ''),
  tasksToggleFavoriteModel: (app, el) => toggleFavoriteModel(app, el.getAttribute('data-model-id')),
};
