// The live-sharing pop-up's two pickers: the connected apps guests may use (loaded once per page)
// and the workspace items found by the mention search. They draw their lists; the pop-up saves.
import { escapeHtml } from '../kit/text.js';
import { invoke } from '../kit/bridge.js';
import { enc, quickChatApi, qcState } from './state.js';

const PICKER_MAX = 8;
const BLUR_HIDE_MS = 150;
const ITEM_SEARCH_MS = 160;

const byId = (app, id) => app.doc.getElementById(id);
const pop = (qc) => (qc.livePickers ??= { apps: null, appsLoading: null, itemSeq: 0, itemTimer: null });
export const resKey = (r) => `${r.type}:${r.id}`;

function loadConnectedApps(app) {
  const p = pop(qcState(app));
  if (p.apps) return Promise.resolve(p.apps);
  p.appsLoading ??= invoke(app, 'list_composio_toolkits')
    .then(
      (list) => (Array.isArray(list) ? list.filter((t) => t?.is_connected === true) : []),
      () => [],
    )
    .then((apps) => {
      p.apps = apps;
      p.appsLoading = null;
      return apps;
    });
  return p.appsLoading;
}

const appName = (t) => t?.name || t?.slug || '';
const appLogo = (t) =>
  t?.logo && /^https?:\/\//i.test(t.logo)
    ? `<img class="qc-live-logo" src="${escapeHtml(t.logo)}" alt="" referrerpolicy="no-referrer">`
    : '<i class="bi bi-plug"></i>';

export function appChipsHtml(app) {
  const qc = qcState(app);
  const p = pop(qc);
  if (!p.apps && qc.share.guest_app_slugs.length) return '<span class="muted small">Finding selected apps…</span>';
  return qc.share.guest_app_slugs
    .map((slug) => {
      const t = p.apps?.find((a) => a.slug === slug);
      return `<span class="qc-live-chip">${t ? appLogo(t) : ''}${escapeHtml(t ? appName(t) : slug)}<button type="button"
          data-action="quickChatRemoveAppSlug" data-slug="${escapeHtml(slug)}" title="Remove">✕</button></span>`;
    })
    .join('');
}

// Painting the chips loads the connected apps once, so the selected ones are named without waiting
// for the search field to be focused.
export function nameAppChips(app) {
  const qc = qcState(app);
  if (pop(qc).apps || !qc.share.guest_app_slugs.length || !byId(app, 'qc-live-app-chips')) return;
  loadConnectedApps(app).then(() => {
    const chips = byId(app, 'qc-live-app-chips');
    if (chips) chips.innerHTML = appChipsHtml(app);
  });
}

export async function showAppList(app) {
  const list = byId(app, 'qc-live-app-list');
  if (!list) return;
  const p = pop(qcState(app));
  list.classList.remove('hidden');
  if (!p.apps) list.innerHTML = '<div class="qc-menu-empty">Loading apps…</div>';
  const apps = await loadConnectedApps(app);
  const field = byId(app, 'qc-live-app-search');
  const current = byId(app, 'qc-live-app-list');
  if (!field || !current || current.classList.contains('hidden')) return;
  const chips = byId(app, 'qc-live-app-chips');
  if (chips) chips.innerHTML = appChipsHtml(app);
  const q = field.value.trim().toLowerCase();
  const chosen = new Set(qcState(app).share.guest_app_slugs);
  const matches = apps
    .filter(
      (t) =>
        !chosen.has(t.slug) &&
        (appName(t).toLowerCase().includes(q) ||
          String(t.slug ?? '')
            .toLowerCase()
            .includes(q)),
    )
    .slice(0, PICKER_MAX);
  if (!apps.length) current.innerHTML = '<div class="qc-menu-empty">No connected apps yet.</div>';
  else if (!matches.length) current.innerHTML = '<div class="qc-menu-empty">No matching apps.</div>';
  else
    current.innerHTML = matches
      .map(
        (t) =>
          `<button type="button" class="qc-live-pick" data-action="quickChatAddAppSlug"
              data-slug="${escapeHtml(t.slug)}">${appLogo(t)}<span>${escapeHtml(appName(t))}</span></button>`,
      )
      .join('');
}

export function showItemList(app) {
  const list = byId(app, 'qc-live-res-list');
  const field = byId(app, 'qc-live-res-search');
  if (!list || !field) return;
  const p = pop(qcState(app));
  list.classList.remove('hidden');
  list.innerHTML = '<div class="qc-menu-empty">Searching…</div>';
  if (p.itemTimer != null) app.clock.clearTimeout(p.itemTimer);
  const q = field.value.trim();
  p.itemTimer = app.clock.setTimeout(async () => {
    p.itemTimer = null;
    const seq = ++p.itemSeq;
    let results;
    try {
      const reply = await quickChatApi(
        app,
        'GET',
        `/app/quick-chat/mentions?types=task,page,file,stash${q ? `&q=${enc(q)}` : ''}`,
      );
      results = Array.isArray(reply?.results) ? reply.results : [];
    } catch {
      return;
    }
    const current = byId(app, 'qc-live-res-list');
    if (seq !== p.itemSeq || !current || current.classList.contains('hidden')) return;
    const chosen = new Set(qcState(app).share.guest_resources.map(resKey));
    const fresh = results.filter((r) => r?.type && r?.id && !chosen.has(resKey(r))).slice(0, PICKER_MAX);
    current.innerHTML = fresh.length
      ? fresh
          .map(
            (r) =>
              `<button type="button" class="qc-live-pick" data-action="quickChatAddResource"
                  data-key="${escapeHtml(resKey(r))}"
                  data-label="${escapeHtml(r.label ?? '')}"><span>${escapeHtml(r.label || r.id)}</span
                  ><span class="muted small">${escapeHtml(r.type)}</span></button>`,
          )
          .join('')
      : '<div class="qc-menu-empty">No matching items.</div>';
  }, ITEM_SEARCH_MS);
}

export function hideLater(app, id) {
  app.clock.setTimeout(() => byId(app, id)?.classList.add('hidden'), BLUR_HIDE_MS);
}
