// The service's model catalogue as every model menu shares it: one load for the page's life, the
// favourites and the show-cost setting of the advanced settings, and the small displays of a model
// (provider icon, price label, cost pill, model chip) with the dialog that explains a locked one.
import { escapeHtml } from './text.js';
import { openExternalUrl } from './bridge.js';
import { openDialog } from './dialog.js';
import { quickChatRequest, themeRequest, percentEncode as enc } from './requests.js';
import { webAppBase } from './site.js';
import { perPage } from './own.js';

export const MAX_MODEL_ROWS = 100;
const SETTINGS_PATH = '/app/settings/advanced';

export const modelStore = perPage(() => ({
  catalog: [],
  loaded: false,
  favorites: [],
  showCost: true,
  menus: new Set(),
  upgradeOpen: false,
  openRouterOpen: false,
}));

const ICON_PROVIDERS = new Set([
  'amazon',
  'anthropic',
  'arcee-ai',
  'baidu',
  'bytedance',
  'bytedance-seed',
  'cohere',
  'deepseek',
  'google',
  'ibm-granite',
  'inflection',
  'liquid',
  'meta-llama',
  'microsoft',
  'minimax',
  'mistralai',
  'moonshotai',
  'nvidia',
  'openai',
  'perplexity',
  'qwen',
  'stepfun',
  'tencent',
  'x-ai',
  'xiaomi',
  'z-ai',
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
    return `<img class="qc-provider-icon" alt=""
        src="${escapeHtml(`${webAppBase(app)}/brand-assets/model-providers/${enc(p)}.svg`)}">`;
  }
  const letter = p ? p.charAt(0).toUpperCase() : '?';
  return `<span class="qc-provider-chip"
      style="background:hsl(${providerHue(p)}, 42%, 42%)">${escapeHtml(letter)}</span>`;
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

const catalogEntry = (app, id) => modelStore(app).catalog.find((m) => m.id === id) ?? null;

// The name under a reply or on a comment: the catalogue's, else the id's last part.
export function modelChip(app, id) {
  if (!id) return '';
  const store = modelStore(app);
  const entry = store.loaded ? catalogEntry(app, id) : null;
  const tail = String(id).slice(String(id).lastIndexOf('/') + 1);
  const name = entry?.name && entry.name !== id ? entry.name : tail || String(id);
  return `<span class="qc-model-chip"
      title="${escapeHtml(`Model: ${id}`)}">${providerIcon(app, id)}${escapeHtml(name)}</span>`;
}

// The label of a model button: "Default", the catalogue's name, or the id itself.
export function modelLabel(app, id) {
  if (!id) return 'Default';
  const entry = catalogEntry(app, id);
  return entry ? entry.name || entry.id : id;
}

export const modelIconHtml = (app, id) => (id ? providerIcon(app, id) : '<i class="bi bi-cpu"></i>');

export function priceLabel(app, m) {
  const cost = m.cost ?? {};
  if (!modelStore(app).showCost || cost.free || (cost.inputPerM == null && cost.outputPerM == null)) return '';
  return `<span class="qc-model-price"
      title="Input / output price per 1M tokens (includes our markup)"
  >${priceText(cost.inputPerM)} / ${priceText(cost.outputPerM)} per 1M</span>`;
}

// Loads the catalogue until it has loaded once; a failure leaves it unloaded so the next opening asks again.
export async function loadCatalogue(app) {
  const store = modelStore(app);
  if (store.loaded) return;
  try {
    const reply = await quickChatRequest(app, 'GET', '/app/quick-chat/models?withDisabled=1');
    store.catalog = Array.isArray(reply?.models) ? reply.models : [];
    store.loaded = true;
  } catch {
    store.catalog = [];
    store.loaded = false;
  }
}

export function applyModelSettings(app, adv) {
  const store = modelStore(app);
  const a = adv && typeof adv === 'object' ? adv : {};
  store.favorites = Array.isArray(a.favorite_models) ? [...a.favorite_models] : [];
  store.showCost = a.show_model_cost !== false;
  redrawOpenModelMenus(app);
}

// Reads the favourites and show-cost again; a failure keeps what is known.
export async function readModelSettings(app) {
  try {
    const reply = await themeRequest(app, 'GET', SETTINGS_PATH);
    applyModelSettings(app, reply?.advanced_settings);
  } catch {
    // silent
  }
}

export function setShowModelCost(app, on) {
  modelStore(app).showCost = !!on;
  redrawOpenModelMenus(app);
}

// A removed favourite goes, a new one goes first; the whole list is saved (failures ignored).
export function toggleFavoriteModel(app, id) {
  const store = modelStore(app);
  store.favorites = store.favorites.includes(id) ? store.favorites.filter((x) => x !== id) : [id, ...store.favorites];
  redrawOpenModelMenus(app);
  themeRequest(app, 'POST', SETTINGS_PATH, { favorite_models: store.favorites }).catch(() => {});
}

export function redrawOpenModelMenus(app) {
  for (const menu of modelStore(app).menus) if (menu.isOpen()) menu.draw();
}

export function openModelUpgradeModal(app, id, reason) {
  const store = modelStore(app);
  if (store.upgradeOpen) return null;
  const doc = app.doc;
  const credit = reason === 'needs_credit';
  const model = id || 'This model';
  const body = doc.createElement('div');
  const chip = doc.createElement('div');
  chip.className = 'qc-upgrade-model';
  chip.innerHTML = `${providerIcon(app, id)}<span></span>`;
  chip.querySelector('span').textContent = model;
  const p = doc.createElement('p');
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
    p2.textContent =
      'Generate a Norvane-managed key in seconds to access this model (and hundreds of others) or add your own key (for free).';
    body.append(chip, p, p2);
  }
  store.upgradeOpen = true;
  return openDialog(app, {
    title: credit ? 'Add credit to use premium models' : 'Unlock more models',
    body,
    className: 'qc-upgrade',
    onClose: () => {
      store.upgradeOpen = false;
    },
    buttons: [
      { label: 'Not now', kind: 'ghost' },
      {
        label: credit ? 'Add credit' : 'Set up now',
        kind: 'primary',
        onClick: () => {
          openExternalUrl(app, `${webAppBase(app)}/app/extension/settings?open=openrouter#sec-team-settings`);
        },
      },
    ],
  });
}

export function openOpenRouterInfoModal(app) {
  const store = modelStore(app);
  if (store.openRouterOpen) return null;
  const doc = app.doc;
  const body = doc.createElement('div');
  const p1 = doc.createElement('p');
  p1.textContent =
    'OpenRouter is like a single doorway to hundreds of AI models — from OpenAI, Anthropic, Google, and many more — all in one place. Instead of signing up with each AI company one by one, you connect once and Norvane can use any of them for your chats and tasks.';
  const p2 = doc.createElement('p');
  p2.textContent =
    'Creating an OpenRouter account is free, and Norvane can even set one up for you in a couple of taps. You only pay for the premium models you actually use.';
  const link = doc.createElement('a');
  link.href = '#';
  link.textContent = 'openrouter.ai →';
  link.addEventListener('click', (e) => {
    e.preventDefault();
    openExternalUrl(app, 'https://openrouter.ai');
  });
  body.append(p1, p2, link);
  store.openRouterOpen = true;
  return openDialog(app, {
    title: 'What is OpenRouter?',
    body,
    className: 'qc-openrouter',
    onClose: () => {
      store.openRouterOpen = false;
    },
  });
}

// Escape anywhere closes the front one of these two dialogs; answers whether one was open.
export function closeModelDialogOnEscape(app) {
  const store = modelStore(app);
  if (!store.upgradeOpen && !store.openRouterOpen) return false;
  const dialogs = app.doc.querySelectorAll('.nv-dialog[open]');
  dialogs[dialogs.length - 1]?.querySelector('.modal-close')?.click();
  return true;
}
