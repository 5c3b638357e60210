// The chat's own record (app.state.chat), its ids, the shape of a message as the page draws it, and the mention token.
import { quickChatRequest, themeRequest, percentEncode as enc } from '../kit/requests.js';
import { modelStore } from '../kit/models.js';
import { webAppBase } from '../kit/site.js';

export const MAX_MESSAGE = 8192;
export const MAX_WORK_LINES = 300;
export const MAX_FRAMES = 30;
export const REASONING_LIMIT = 32000;
export const REASONING_KEEP = 16000;

export function randomHex(app, bytes = 6) {
  const buf = new Uint8Array(bytes);
  const c = app.win?.crypto;
  if (c?.getRandomValues) c.getRandomValues(buf);
  else for (let i = 0; i < bytes; i++) buf[i] = Math.floor(Math.random() * 256);
  return Array.from(buf, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function makeId(app, prefix) {
  const c = app.win?.crypto;
  if (c && typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      // falls through to the time-based form
    }
  }
  return `${prefix}${app.clock.now()}_${randomHex(app)}`;
}

export const qcState = (app) => app.state.chat;

export function createChatState(app) {
  let model = '';
  const stored = app.storage.get('nv_qc_model');
  if (typeof stored === 'string') model = stored;
  const uuid = makeId(app, 'c-');
  const qc = {
    conversationId: null,
    messages: [],
    loadingConversation: false,
    openSeq: 0,
    pendingAttachments: [],
    sending: false,
    foregroundReqId: null,
    streams: new Map(),
    streamingConvIds: new Set(),
    unreadConvIds: new Set(),
    conversations: [],
    historyResults: null,
    loadingHistory: false,
    historyLoaded: false,
    historyLoadError: false,
    historyQuery: '',
    historySearchSeq: 0,
    // the newest list load and search are still out; an older reply of either is dropped
    historyLoadSeq: 0,
    historyLoadPending: false,
    historySearchPending: false,
    historySort: 'updated',
    historyRefreshing: false,
    historyRefreshPromise: null,
    model,
    modelMenu: null,
    // the composer's mention editor (set by the entry module) and the chip the first Backspace armed
    mentions: null,
    mention: { armedChip: null },
    share: defaultShare(),
    crossSurfaceSync: false,
    liveMyParticipantId: null,
    myClientId: uuid.startsWith('c-') ? uuid.replace(/^c-(\d+)_/, 'c-$1-') : uuid,
    firedAdImpressions: new Set(),
    // the conversations whose starter tasks were created and followed by the kick-off message
    wizardKickoffConvIds: new Set(),
    templates: [],
    templatesLoaded: false,
    templateMenuOpen: false,
    templateEditingId: null,
    mcpMenuOpen: false,
    projectTemplatesEnabled: false,
    projectTemplatesAsked: false,
    // Parts drawn above the module that needs them, handed in by the screen's entry module:
    // startNew, stopLive, syncLive, resyncLive (each taking app); composerText(app),
    // setComposer(app, text), refreshComposer(app); paintShare(app) (the live buttons),
    // shareChanged(app) (the live buttons and an open pop-up), closeSharePop(app).
    wire: null,
  };
  // The catalogue, favourites and show-cost are the page's one shared copy, which every model menu reads.
  const store = modelStore(app);
  Object.defineProperties(qc, {
    favoriteModels: {
      get: () => store.favorites,
      set: (v) => {
        store.favorites = v;
      },
      enumerable: true,
    },
    showModelCost: {
      get: () => store.showCost,
      set: (v) => {
        store.showCost = v;
      },
      enumerable: true,
    },
    modelCatalog: { get: () => store.catalog, enumerable: true },
    modelCatalogLoaded: { get: () => store.loaded, enumerable: true },
    modelMenuOpen: { get: () => !!qc.modelMenu?.isOpen(), enumerable: true },
  });
  return qc;
}

export function defaultShare() {
  return {
    is_public: false,
    share_mode: 'view',
    guest_agent_context: 'restricted',
    show_model: true,
    show_presence: true,
    guest_allow_workspace: false,
    has_password: false,
    guest_apps_mode: 'none',
    guest_assets_mode: 'none',
    guest_app_slugs: [],
    guest_resources: [],
    share_expires_at: null,
    idle_timeout_minutes: null,
    lock_when_owner_away: false,
    shareUrl: null,
  };
}

export function shareFrom(conv, shareUrl) {
  const c = conv && typeof conv === 'object' ? conv : {};
  return {
    is_public: c.is_public === true,
    share_mode: c.share_mode || 'view',
    guest_agent_context: c.guest_agent_context || 'restricted',
    show_model: c.show_model !== false,
    show_presence: c.show_presence !== false,
    guest_allow_workspace: c.guest_allow_workspace === true,
    has_password: c.has_password === true,
    guest_apps_mode: c.guest_apps_mode || 'none',
    guest_assets_mode: c.guest_assets_mode || 'none',
    guest_app_slugs: Array.isArray(c.guest_app_slugs) ? c.guest_app_slugs : [],
    guest_resources: Array.isArray(c.guest_resources) ? c.guest_resources : [],
    share_expires_at: c.share_expires_at ?? null,
    idle_timeout_minutes: c.idle_timeout_minutes ?? null,
    lock_when_owner_away: c.lock_when_owner_away === true,
    shareUrl: shareUrl ?? null,
  };
}

// A share reply's settings keys over the settings.
export function mergeShare(share, reply) {
  if (!reply || typeof reply !== 'object') return;
  for (const k of Object.keys(defaultShare())) if (k in reply) share[k] = reply[k];
}

// A stored message as the page draws it.
export function messageView(m) {
  const v = {
    role: m?.role === 'user' ? 'user' : 'assistant',
    content: typeof m?.content === 'string' ? m.content : '',
    id: m?.id,
    mentions: Array.isArray(m?.mentions) ? m.mentions : [],
    attachments: Array.isArray(m?.attachments) ? m.attachments : [],
    author_name: m?.author_name,
    author_participant_id: m?.author_participant_id,
    model: m?.model ?? null,
    cost_micros: m?.cost_micros,
    created_at: m?.created_at,
    suggestions: Array.isArray(m?.suggestions) && m.suggestions.length ? m.suggestions : null,
    clarifyPicks: {},
    browserTakeover: m?.browser_takeover && typeof m.browser_takeover === 'object' ? m.browser_takeover : null,
  };
  if (m?.runbook_proposal?.proposal) v.runbookProposal = m.runbook_proposal;
  if (m?.clarify && Array.isArray(m.clarify.questions) && m.clarify.questions.length) {
    v.clarify = { plan: m.clarify.plan || '', questions: m.clarify.questions };
  }
  return v;
}

export { enc };

export {
  MENTION_TYPES,
  MENTION_RE,
  mentionIcon,
  mentionName,
  cleanLabel,
  mentionToken,
  labelsOnly,
} from '../kit/mentions.js';

export function quickChatApi(app, method, path, body) {
  return quickChatRequest(app, method, path, body);
}

export function settingsApi(app, method, body) {
  return themeRequest(app, method, '/app/settings/advanced', body);
}

export { webAppBase };

export function moveToBackground(app, requestId) {
  const entry = qcState(app).streams.get(requestId);
  if (!entry) return;
  if (!entry.turnId) {
    entry.pendingBackground = true;
    return;
  }
  quickChatApi(app, 'POST', `/app/quick-chat/turns/${enc(entry.turnId)}/background`).catch(() => {});
}
