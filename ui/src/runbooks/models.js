// The model of each step: its button in the step row, the shared model menu anchored to it, and the
// PUT that saves the choice.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { runbooksRequest } from '../kit/requests.js';
import { createModelMenu } from '../kit/model-menu.js';
import { loadCatalogue, readModelSettings, modelLabel, modelIconHtml } from '../kit/models.js';
import { rbState, enc } from './state.js';

const stepOf = (app, stepId) => (rbState(app).current?.steps ?? []).find((st) => String(st.id) === String(stepId));

export function stepModelMenu(app) {
  const s = rbState(app);
  if (!s.modelMenu) {
    s.modelMenu = createModelMenu(app, {
      prefix: 'rb-model',
      filterAction: 'rbFilterModels',
      selected: () => rbState(app).modelPickerCurrent ?? '',
      defaultNote: 'inherit task / team default',
      verb: 'tap',
      place: { gap: 4 },
      focusDelay: 30,
      closeOnResize: true,
    });
  }
  return s.modelMenu;
}

const buttonInner = (app, model) =>
  `${modelIconHtml(app, model)}<span class="rb-model-label">${escapeHtml(modelLabel(app, model))}</span
    ><i class="bi bi-chevron-down"></i>`;

export const modelButtonHtml = (app, st) =>
  `<button type="button" class="rb-model-btn" data-action="rbToggleModelMenu" data-step-id="${escapeHtml(st.id)}"
      title="Model this step runs under (blank = inherit the task / team default)"
  >${buttonInner(app, st.builtin_model || '')}</button>`;

export function paintModelButtons(app) {
  for (const btn of app.doc.querySelectorAll('.rb-model-btn')) {
    btn.innerHTML = buttonInner(app, stepOf(app, btn.getAttribute('data-step-id'))?.builtin_model || '');
  }
}

// After a runbook opens: the catalogue and the favourites, then the buttons and an open menu's list.
export async function loadStepModels(app) {
  await Promise.all([loadCatalogue(app), readModelSettings(app)]);
  paintModelButtons(app);
  const menu = stepModelMenu(app);
  if (menu.isOpen()) menu.draw();
}

// `redrawSteps()` draws the step list again once the service has answered.
export function toggleStepModelMenu(app, el, redrawSteps) {
  const s = rbState(app);
  const stepId = el.getAttribute('data-step-id');
  s.modelPickerItemId = stepId;
  s.modelPickerCurrent = stepOf(app, stepId)?.builtin_model || '';
  return stepModelMenu(app).toggle({ anchor: el, onSelect: (model) => setStepModel(app, stepId, model, redrawSteps) });
}

async function setStepModel(app, stepId, model, redrawSteps) {
  const s = rbState(app);
  const id = s.current?.runbook?.id;
  try {
    const reply = await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(id)}/tasks/${enc(stepId)}`, {
      builtinModel: model || '',
    });
    if (String(s.current?.runbook?.id) !== String(id)) return;
    if (Array.isArray(reply?.steps)) s.current.steps = reply.steps;
    redrawSteps();
  } catch (err) {
    showToast(app, errorText(err) || 'Something went wrong', 'error');
  }
}
