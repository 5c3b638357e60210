// The composer's model picker on the shared model menu: the chosen model (kept in web storage and sent
// with each message, synced to a shared conversation), the button showing it, and the settings read
// at each app-screen start. The catalogue, prices, chips and the unlock dialog are the kit's.
import { createModelMenu } from '../kit/model-menu.js';
import { applyModelSettings } from '../kit/models.js';
import { enc, quickChatApi, qcState } from './state.js';

export {
  MAX_MODEL_ROWS,
  providerOf,
  providerHue,
  providerIcon,
  priceText,
  costText,
  costPill,
  modelChip,
  loadCatalogue,
  openModelUpgradeModal,
  openOpenRouterInfoModal,
} from '../kit/models.js';

const byId = (app, id) => app.doc.getElementById(id);

export function chatModelMenu(app) {
  const qc = qcState(app);
  if (!qc.modelMenu) {
    qc.modelMenu = createModelMenu(app, {
      prefix: 'qc-model',
      filterAction: 'quickChatFilterModels',
      selected: () => qc.model,
      onSelect: (id) => selectModel(app, id),
    });
  }
  return qc.modelMenu;
}

export function modelButtonHtml(app) {
  const menu = chatModelMenu(app);
  return `<div class="qc-model-wrap"
      ><button type="button" id="qc-model-btn" class="qc-tool-btn" data-action="quickChatToggleModelMenu"
          title="Model">${menu.buttonHtml()}<i class="bi bi-chevron-down"></i></button>
${menu.menuHtml()}</div>`;
}

export const drawModelList = (app) => chatModelMenu(app).draw();
export const toggleModelMenu = (app) => chatModelMenu(app).toggle();
export const closeModelMenu = (app) => chatModelMenu(app).close();
export const onModelClick = (app, e) => chatModelMenu(app).onDocumentClick(e);

export function selectModel(app, id) {
  const qc = qcState(app);
  qc.model = id || '';
  if (qc.model) app.storage.set('nv_qc_model', qc.model);
  else app.storage.remove('nv_qc_model');
  const menu = chatModelMenu(app);
  menu.close();
  menu.paintButton();
  syncModelToShare(app);
  byId(app, 'qc-input')?.focus?.();
}

export function syncModelToShare(app) {
  const qc = qcState(app);
  if (!qc.conversationId || qc.share?.is_public !== true) return;
  quickChatApi(app, 'POST', `/app/quick-chat/conversations/${enc(qc.conversationId)}/model`, {
    model: qc.model || '',
  }).catch(() => {});
}

// Settings read at every app-screen start: sort, favourites and whether prices show.
export function applyAdvancedSettings(app, adv) {
  qcState(app).historySort = adv?.chat_history_sort === 'created' ? 'created' : 'updated';
  applyModelSettings(app, adv);
  drawModelList(app);
}
