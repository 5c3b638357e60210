// The model picker: the service's catalogue with favourites, locked models and prices, the model chip
// and cost pill under replies, and the dialog that explains how to unlock a model.
import { escapeHtml } from '../kit/text.js';
import { openExternalUrl } from '../kit/bridge.js';
import { openDialog } from '../kit/dialog.js';
import { enc, quickChatApi, settingsApi, webAppBase } from './state.js';

const qcOf = (app) => app.state.quickChat;
const byId = (app, id) => app.doc.getElementById(id);
export const MAX_MODEL_ROWS = 100;

const ICON_PROVIDERS = new Set([
  'amazon', 'anthropic', 'arcee-ai', 'baidu', 'bytedance', 'bytedance-seed', 'cohere', 'deepseek', 'google',
  'ibm-granite', 'inflection', 'liquid', 'meta-llama', 'microsoft', 'minimax', 'mistralai', 'moonshotai', 'nvidia',
  'openai', 'perplexity', 'qwen', 'stepfun', 'tencent', 'x-ai', 'xiaomi', 'z-ai',
]);

export function providerOf(id) {
  const s = String(id ?? '');
  const head = s.includes('/') ? s.slice(0, s.indexOf('/')) : s;
  return head.toLowerCase().replace(/^~/, '');
}

export function providerHue(provider) {
  let h = 0;
  for (let i = 0; i < provider.length; i++) h = (h * 31 + provider.charCodeAt(i)) % 360;
  return h;
}

export function providerIcon(app, id) {
  const p = providerOf(id);
  if (ICON_PROVIDERS.has(p)) {
    return `<img class="qc-provider-icon" alt="" src="${escapeHtml(`${webAppBase(app)}/brand-assets/model-providers/${enc(p)}.svg`)}">`;
  }
  const letter = p ? p.charAt(0).toUpperCase() : '?';
  return `<span class="qc-provider-chip" style="background:hsl(${providerHue(p)}, 42%, 42%)">${escapeHtml(letter)}</span>`;
}

export function priceText(p) {
  const n = Number(p);
  if (!(n > 0)) return '$0';
  if (n < 1) return `$${n.toFixed(2)}`;
  if (n < 10) return `$${n.toFixed(2).replace(/0+$/, '').replace(/\.$/, '')}`;
  return `$${Math.round(n)}`;
}

export function costText(micros) {
  if (micros === undefined || micros === null) return '';
  const c = Number(micros) / 1_000_000;
  if (!(c > 0)) return 'Free';
  if (c < 0.01) return `$${c.toFixed(4)}`;
  return `$${c.toFixed(2)}`;
}

export function costPill(micros) {
  const t = costText(micros);
  return t ? `<span class="qc-cost-pill" title="${escapeHtml(`Cost: ${t}`)}">${escapeHtml(t)}</span>` : '';
}

export function modelChip(app, id) {
  if (!id) return '';
  const qc = qcOf(app);
  const entry = qc.modelCatalogLoaded ? qc.modelCatalog.find((m) => m.id === id) : null;
  const name = entry?.name && entry.name !== id ? entry.name : String(id).slice(String(id).lastIndexOf('/') + 1);
  return `<span class="qc-model-chip" title="${escapeHtml(`Model: ${id}`)}">${providerIcon(app, id)}${escapeHtml(name)}</span>`;
}

function priceLabel(qc, m) {
  const cost = m.cost ?? {};
  if (!qc.showModelCost || cost.free || (cost.inputPerM == null && cost.outputPerM == null)) return '';
  return `<span class="qc-model-price" title="Input / output price per 1M tokens (includes our markup)">${priceText(cost.inputPerM)} / ${priceText(cost.outputPerM)} per 1M</span>`;
}

function rowHtml(app, qc, m) {
  const name = escapeHtml(m.name || m.id);
  const head = `${providerIcon(app, m.id)}<span class="qc-model-text"><span class="qc-model-name">${name}</span><span class="qc-model-id muted">${escapeHtml(m.id)}</span></span>`;
  if (m.allowed === false) {
    const credit = m.lockReason === 'needs_credit';
    const title = credit ? 'Add credit to use this model — click to set up' : 'Requires an OpenRouter key — click to set up';
    return `<div class="qc-model-row locked" data-qc-model="${escapeHtml(m.id)}" data-locked="1" data-lock-reason="${escapeHtml(m.lockReason || 'needs_key')}" title="${title}">${head}<span class="qc-model-lock"><i class="bi bi-lock-fill"></i> ${credit ? 'Needs credit' : 'Requires key'}</span></div>`;
  }
  const fav = qc.favoriteModels.includes(m.id);
  return `<div class="qc-model-row${qc.model === m.id ? ' active' : ''}" data-qc-model="${escapeHtml(m.id)}">${head}${priceLabel(qc, m)}<button type="button" class="qc-model-fav${fav ? ' on' : ''}" data-qc-fav="${escapeHtml(m.id)}" aria-pressed="${fav}" title="${fav ? 'Remove from favorites' : 'Add to favorites'}"><i class="bi bi-star${fav ? '-fill' : ''}"></i></button></div>`;
}

export function modelListHtml(app, filter = '') {
  const qc = qcOf(app);
  if (!qc.modelCatalogLoaded) return '<div class="qc-model-note muted">Loading models…</div>';
  const f = String(filter).trim().toLowerCase();
  const matches = qc.modelCatalog.filter((m) => !f || String(m.id).toLowerCase().includes(f) || String(m.name ?? '').toLowerCase().includes(f));
  let out = `<div class="qc-model-row${qc.model ? '' : ' active'}" data-qc-model=""><i class="bi bi-cpu"></i><span class="qc-model-text"><span class="qc-model-name">Default</span><span class="qc-model-id muted">server default model</span></span></div>`;
  if (!matches.length) return `${out}<div class="qc-model-note muted">No models match that search.</div>`;
  const favs = matches.filter((m) => qc.favoriteModels.includes(m.id));
  const rest = matches.filter((m) => !qc.favoriteModels.includes(m.id));
  const ordered = [...rest.filter((m) => m.allowed !== false), ...rest.filter((m) => m.allowed === false)].slice(0, MAX_MODEL_ROWS);
  if (favs.length) {
    out += `<div class="qc-model-heading">Favorites</div>${favs.map((m) => rowHtml(app, qc, m)).join('')}`;
    if (ordered.length) out += '<div class="qc-model-divider"></div>';
  }
  return out + ordered.map((m) => rowHtml(app, qc, m)).join('');
}

export function modelButtonHtml(app) {
  return `<div class="qc-model-wrap"><button type="button" id="qc-model-btn" class="qc-tool-btn" data-action="quickChatToggleModelMenu" title="Model"><span id="qc-model-icon">${modelIconHtml(app)}</span><span id="qc-model-label">${escapeHtml(modelLabel(app))}</span><i class="bi bi-chevron-down"></i></button>
<div id="qc-model-menu" class="qc-model-menu hidden"><input id="qc-model-search" type="search" placeholder="Search models…" data-on-input="quickChatFilterModels"><div id="qc-model-list" class="qc-model-list"></div></div></div>`;
}

export function modelLabel(app) {
  const qc = qcOf(app);
  if (!qc.model) return 'Default';
  const entry = qc.modelCatalog.find((m) => m.id === qc.model);
  return entry ? entry.name || entry.id : qc.model;
}

const modelIconHtml = (app) => (qcOf(app).model ? providerIcon(app, qcOf(app).model) : '<i class="bi bi-cpu"></i>');

function paintButton(app) {
  const label = byId(app, 'qc-model-label');
  if (label) label.textContent = modelLabel(app);
  const icon = byId(app, 'qc-model-icon');
  if (icon) icon.innerHTML = modelIconHtml(app);
}

export async function loadCatalogue(app) {
  const qc = qcOf(app);
  if (qc.modelCatalogLoaded) return;
  try {
    const reply = await quickChatApi(app, 'GET', '/app/quick-chat/models?withDisabled=1');
    qc.modelCatalog = Array.isArray(reply?.models) ? reply.models : [];
    qc.modelCatalogLoaded = true;
  } catch {
    qc.modelCatalog = [];
    qc.modelCatalogLoaded = false;
  }
}

export function drawModelList(app) {
  const list = byId(app, 'qc-model-list');
  if (list) list.innerHTML = modelListHtml(app, byId(app, 'qc-model-search')?.value ?? '');
}

export async function toggleModelMenu(app) {
  const qc = qcOf(app);
  const menu = byId(app, 'qc-model-menu');
  if (!menu) return;
  qc.modelMenuOpen = menu.classList.contains('hidden');
  menu.classList.toggle('hidden', !qc.modelMenuOpen);
  if (!qc.modelMenuOpen) return;
  const search = byId(app, 'qc-model-search');
  if (search) search.value = '';
  drawModelList(app);
  await loadCatalogue(app);
  drawModelList(app);
  paintButton(app);
}

export function closeModelMenu(app) {
  byId(app, 'qc-model-menu')?.classList.add('hidden');
  qcOf(app).modelMenuOpen = false;
}

export function selectModel(app, id) {
  const qc = qcOf(app);
  qc.model = id || '';
  if (qc.model) app.storage.set('nv_qc_model', qc.model);
  else app.storage.remove('nv_qc_model');
  closeModelMenu(app);
  paintButton(app);
  syncModelToShare(app);
  byId(app, 'qc-input')?.focus?.();
}

export function syncModelToShare(app) {
  const qc = qcOf(app);
  if (!qc.conversationId || qc.share?.is_public !== true) return;
  quickChatApi(app, 'POST', `/app/quick-chat/conversations/${enc(qc.conversationId)}/model`, { model: qc.model || '' }).catch(() => {});
}

export function toggleFavorite(app, id) {
  const qc = qcOf(app);
  qc.favoriteModels = qc.favoriteModels.includes(id) ? qc.favoriteModels.filter((x) => x !== id) : [id, ...qc.favoriteModels];
  drawModelList(app);
  settingsApi(app, 'POST', { favorite_models: qc.favoriteModels }).catch(() => {});
}

// Settings read at every app-screen start: sort, favourites and whether prices show.
export function applyAdvancedSettings(app, adv) {
  const qc = qcOf(app);
  const a = adv && typeof adv === 'object' ? adv : {};
  qc.historySort = a.chat_history_sort === 'created' ? 'created' : 'updated';
  qc.favoriteModels = Array.isArray(a.favorite_models) ? [...a.favorite_models] : [];
  qc.showModelCost = a.show_model_cost !== false;
  drawModelList(app);
}

// Clicks on model rows: a star toggles a favourite, a row chooses, a locked row explains.
export function onModelClick(app, e) {
  const t = e.target;
  const fav = t.closest?.('[data-qc-fav]');
  if (fav) {
    e.stopPropagation?.();
    toggleFavorite(app, fav.getAttribute('data-qc-fav'));
    return true;
  }
  const row = t.closest?.('[data-qc-model]');
  if (row) {
    const id = row.getAttribute('data-qc-model');
    if (row.getAttribute('data-locked') === '1') {
      closeModelMenu(app);
      openModelUpgradeModal(app, id, row.getAttribute('data-lock-reason'));
    } else selectModel(app, id);
    return true;
  }
  if (!t.closest?.('#qc-model-menu') && !t.closest?.('#qc-model-btn')) closeModelMenu(app);
  return false;
}

const SETTINGS_PATH = '/app/extension/settings?open=openrouter#sec-team-settings';

export function openModelUpgradeModal(app, id, reason) {
  const qc = qcOf(app);
  if (qc.upgradeOpen) return null;
  const doc = app.doc;
  const credit = reason === 'needs_credit';
  const body = doc.createElement('div');
  const chip = doc.createElement('div');
  chip.className = 'qc-upgrade-model';
  chip.innerHTML = `${providerIcon(app, id)}<span></span>`;
  chip.querySelector('span').textContent = id || 'This model';
  const p = doc.createElement('p');
  const model = id || 'This model';
  if (credit) {
    p.textContent = `${model} needs AI credit. Top up your balance in Team Settings to run premium models on your Norvane-managed key; basic models stay free.`;
    body.append(chip, p);
  } else {
    p.textContent = `${model} is a premium model and needs extra set up in order to be accessed. Norvane works with OpenRouter to make this model (and hundreds of others) available. `;
    const link = doc.createElement('a');
    link.href = '#';
    link.textContent = 'What is OpenRouter?';
    link.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      openOpenRouterInfoModal(app);
    });
    p.appendChild(link);
    const p2 = doc.createElement('p');
    p2.textContent = 'Generate a Norvane-managed key in seconds to access this model (and hundreds of others) or add your own key (for free).';
    body.append(chip, p, p2);
  }
  qc.upgradeOpen = true;
  const dlg = openDialog(app, {
    title: credit ? 'Add credit to use premium models' : 'Unlock more models',
    body,
    className: 'qc-upgrade',
    onClose: () => {
      qc.upgradeOpen = false;
    },
    buttons: [
      { label: 'Not now', kind: 'ghost' },
      { label: credit ? 'Add credit' : 'Set up now', kind: 'primary', onClick: () => {
        openExternalUrl(app, `${webAppBase(app)}${SETTINGS_PATH}`);
      } },
    ],
  });
  return dlg;
}

export function openOpenRouterInfoModal(app) {
  const qc = qcOf(app);
  if (qc.openRouterOpen) return null;
  const doc = app.doc;
  const body = doc.createElement('div');
  const p1 = doc.createElement('p');
  p1.textContent = 'OpenRouter is like a single doorway to hundreds of AI models — from OpenAI, Anthropic, Google, and many more — all in one place. Instead of signing up with each AI company one by one, you connect once and Norvane can use any of them for your chats and tasks.';
  const p2 = doc.createElement('p');
  p2.textContent = 'Creating an OpenRouter account is free, and Norvane can even set one up for you in a couple of taps. You only pay for the premium models you actually use.';
  const link = doc.createElement('a');
  link.href = '#';
  link.textContent = 'openrouter.ai →';
  link.addEventListener('click', (e) => {
    e.preventDefault();
    openExternalUrl(app, 'https://openrouter.ai');
  });
  body.append(p1, p2, link);
  qc.openRouterOpen = true;
  return openDialog(app, {
    title: 'What is OpenRouter?',
    body,
    className: 'qc-openrouter',
    onClose: () => {
      qc.openRouterOpen = false;
    },
  });
}

export function closeTopDialogOnEscape(app) {
  const dialogs = app.doc.querySelectorAll('.nv-dialog[open]');
  const top = dialogs[dialogs.length - 1];
  top?.querySelector('.modal-close')?.click();
}
