// The live-sharing pop-up: creating and stopping a conversation's live link and every setting of it
// (who may write, what guests see, apps and workspace items for guests, password, expiry, idle
// pause), the composer's teaser, and the drop-downs and info tips inside the pop-up.
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { copyText } from '../kit/clipboard.js';
import { placePopover } from '../kit/popover.js';
import { openGenericConfirm } from '../spine/frame.js';
import { enc, quickChatApi, mergeShare, qcState } from './state.js';
import { refreshHistory, drawHistory, listChanged } from './history.js';
import { paintLive } from './live.js';
import { syncModelToShare } from './models.js';
import { appChipsHtml, nameAppChips, showAppList, showItemList, hideLater, resKey } from './live-pickers.js';

export const PASSWORD_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789';
export const PASSWORD_LENGTH = 20;
export const TEASER_KEY = 'vnq_live_teaser_dismissed';
// the earliest custom expiry, from now
export const MIN_EXPIRY_MS = 30 * 60_000;

export const EXPIRY_ITEMS = [
  ['never', 'Never'],
  ['60', '1 hour from now'],
  ['1440', '24 hours from now'],
  ['10080', '7 days from now'],
  ['custom', 'Custom date & time…'],
];
export const IDLE_ITEMS = [
  [null, 'Off'],
  [15, '15 minutes'],
  [60, '1 hour'],
  [1440, '24 hours'],
];
const TIPS = {
  expiry:
    'When this time is reached, the public link is automatically disabled and any connected guests are disconnected. Times snap to the hour or half-hour.',
  idle: "After this much time with no new messages, guest messaging is paused while you're away. It resumes automatically when you're back in the chat or a new message is sent — the link stays live.",
};
const FULL_ACCESS = {
  apps: 'Guests who can chat will be able to use every connected app through the agent. Only do this for people you trust.',
  assets:
    'Guests who can chat will be able to use your entire workspace (all Pages, Files, Tasks, Sites, Gmail, Calendar & Financial tools) through the agent. Only do this for people you trust.',
};

const byId = (app, id) => app.doc.getElementById(id);
const pop = (qc) => (qc.livePop ??= { open: false, custom: false, teaserShown: false, copyTimer: null });
const isPublic = (qc) => qc.share?.is_public === true;

// ---- the share body and saving ----

const ticked = (app, id, fallback) => {
  const box = byId(app, id);
  return box ? box.checked === true : fallback;
};

export function shareBody(app, change = {}) {
  const s = qcState(app).share;
  return {
    shareMode: s.share_mode,
    showModel: ticked(app, 'qc-live-show-model', s.show_model),
    showPresence: ticked(app, 'qc-live-show-presence', s.show_presence),
    guestAppsMode: s.guest_apps_mode,
    guestAppSlugs: [...s.guest_app_slugs],
    guestAssetsMode: s.guest_assets_mode,
    guestResources: s.guest_resources.map((r) => ({ ...r })),
    idleTimeoutMinutes: s.idle_timeout_minutes ?? null,
    lockWhenOwnerAway: ticked(app, 'qc-live-away', s.lock_when_owner_away),
    ...change,
  };
}

const snapshot = (s) => JSON.parse(JSON.stringify(s));

// Saves the settings with at most one change; a failed save puts the settings back as they were.
export async function saveShare(app, change = {}, { before } = {}) {
  const qc = qcState(app);
  if (!qc.conversationId || !isPublic(qc)) return false;
  const previous = before ?? snapshot(qc.share);
  const body = shareBody(app, change);
  const url = qc.share.shareUrl;
  try {
    const reply = await quickChatApi(
      app,
      'PATCH',
      `/app/quick-chat/conversations/${enc(qc.conversationId)}/share`,
      body,
    );
    Object.assign(qc.share, {
      show_model: body.showModel,
      show_presence: body.showPresence,
      lock_when_owner_away: body.lockWhenOwnerAway,
    });
    mergeShare(qc.share, reply);
    Object.assign(qc.share, { is_public: true, shareUrl: url });
    paintPop(app);
    return true;
  } catch {
    qc.share = previous;
    paintPop(app);
    showToast(app, 'Could not update share settings.', 'error');
    return false;
  }
}

// Sets a value now and saves it; a failure takes it back.
function setAndSave(app, apply, change) {
  const qc = qcState(app);
  const before = snapshot(qc.share);
  apply(qc.share);
  paintPop(app);
  return saveShare(app, change, { before });
}

// ---- creating and stopping ----

export async function enableLive(app) {
  const qc = qcState(app);
  const password = String(byId(app, 'qc-live-password')?.value ?? '').trim();
  if (!qc.conversationId) {
    try {
      const reply = await quickChatApi(app, 'POST', '/app/quick-chat/conversations', {});
      if (!reply?.conversation?.id) throw new Error('no conversation');
      qc.conversationId = reply.conversation.id;
    } catch {
      showToast(app, 'Could not start a shareable chat.', 'error');
      return;
    }
  }
  const id = qc.conversationId;
  try {
    const body = shareBody(app, password ? { password } : {});
    const reply = await quickChatApi(app, 'POST', `/app/quick-chat/conversations/${enc(id)}/share`, body);
    if (!reply?.shareUrl) throw new Error('no link');
    // The History shows the link even when another conversation was opened meanwhile.
    refreshHistory(app)?.catch?.(() => {});
    if (qc.conversationId !== id) return;
    const field = byId(app, 'qc-live-password');
    if (field) field.value = '';
    Object.assign(qc.share, { is_public: true, shareUrl: reply.shareUrl });
    mergeShare(qc.share, reply);
    paintPop(app);
    qc.wire.syncLive(app);
    syncModelToShare(app);
    const copied = await copyText(app, reply.shareUrl);
    showToast(app, copied ? 'Live link created — copied to clipboard' : 'Live link created', 'success');
  } catch {
    showToast(app, 'Could not create a live link.', 'error');
  }
}

export function disableLive(app) {
  const qc = qcState(app);
  if (!qc.conversationId) {
    closeLivePop(app);
    return;
  }
  const id = qc.conversationId;
  openGenericConfirm(
    app,
    'Stop sharing?',
    'This revokes the public link for this conversation. Anyone watching will be disconnected.',
    async () => {
      try {
        await quickChatApi(app, 'DELETE', `/app/quick-chat/conversations/${enc(id)}/share`);
      } catch {
        showToast(app, 'Could not stop sharing.', 'error');
        return;
      }
      if (qc.conversationId === id) {
        Object.assign(qc.share, { is_public: false, shareUrl: null, has_password: false });
        qc.wire.syncLive(app);
      }
      for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.is_public = false;
      drawHistory(app);
      listChanged(app);
      paintPop(app);
      closeLivePop(app);
      showToast(app, 'Stopped sharing', 'success');
    },
  );
}

// ---- the password ----

// Uniform over the alphabet: bytes at or above the largest multiple of its size are drawn again.
export function generatePassword(app, length = PASSWORD_LENGTH) {
  const n = PASSWORD_ALPHABET.length;
  const limit = 256 - (256 % n);
  const c = app.win?.crypto;
  let out = '';
  while (out.length < length) {
    const bytes = new Uint8Array(length * 2);
    if (c?.getRandomValues) c.getRandomValues(bytes);
    else for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    for (const b of bytes) {
      if (b < limit && out.length < length) out += PASSWORD_ALPHABET[b % n];
    }
  }
  return out;
}

async function generateSharePassword(app) {
  const field = byId(app, 'qc-live-password');
  if (!field) return;
  field.value = generatePassword(app);
  const copied = await copyText(app, field.value);
  const status = byId(app, 'qc-live-pw-status');
  if (status)
    status.textContent = copied
      ? 'Generated & copied — click "Set password" to apply'
      : 'Generated — click "Set password" to apply';
}

async function applySharePassword(app) {
  const field = byId(app, 'qc-live-password');
  const password = String(field?.value ?? '').trim();
  if (!password) {
    showToast(app, 'Enter or generate a password first.', 'error');
    return;
  }
  if (await saveShare(app, { password })) {
    const f = byId(app, 'qc-live-password');
    if (f) f.value = '';
  }
}

// ---- expiry and idle ----

const pad = (n) => String(n).padStart(2, '0');
export const localInputValue = (d) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
const localText = (d) => d.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });

function expiryDate(qc) {
  const at = qc.share?.share_expires_at;
  if (!at) return null;
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? null : d;
}

// The first half-hour boundary at or after the time given.
export function nextHalfHour(ms) {
  const step = 30 * 60_000;
  return new Date(Math.ceil(ms / step) * step);
}

function pickExpiry(app, value) {
  const qc = qcState(app);
  closeDropdowns(app);
  if (!isPublic(qc)) return undefined;
  if (value === 'never') return saveShare(app, { clearExpiry: true });
  if (value === 'custom') {
    pop(qc).custom = true;
    paintPop(app);
    const field = byId(app, 'qc-live-expiry-dt');
    if (field && !field.value) field.value = localInputValue(nextHalfHour(app.clock.now() + 60 * 60_000));
    field?.focus?.();
    return undefined;
  }
  return saveShare(app, { expiresInMinutes: Number(value) });
}

// The field's own minimum is only a hint to the picker: a typed time is checked here too, to the
// minute the field shows.
export function onExpiryDatetime(app, value) {
  const d = new Date(String(value ?? ''));
  const now = app.clock.now();
  if (Number.isNaN(d.getTime()) || d.getTime() <= now) {
    showToast(app, 'Pick a date and time in the future.', 'error');
    return undefined;
  }
  if (d.getTime() < Math.floor((now + MIN_EXPIRY_MS) / 60_000) * 60_000) {
    showToast(app, 'Pick a time at least 30 minutes from now.', 'error');
    return undefined;
  }
  return saveShare(app, { expiresAt: d.toISOString() });
}

function pickIdle(app, raw) {
  const qc = qcState(app);
  closeDropdowns(app);
  if (!isPublic(qc)) return undefined;
  const value = raw === '' || raw === null || raw === undefined ? null : Number(raw);
  return setAndSave(
    app,
    (s) => {
      s.idle_timeout_minutes = value;
    },
    { idleTimeoutMinutes: value },
  );
}

// ---- modes ----

function setMode(app, kind, mode) {
  const qc = qcState(app);
  const key = kind === 'apps' ? 'guest_apps_mode' : 'guest_assets_mode';
  if (!['none', 'selected', 'all'].includes(mode) || qc.share[key] === mode) return;
  const apply = () => {
    const before = snapshot(qc.share);
    qc.share[key] = mode;
    paintPop(app);
    if (isPublic(qc)) saveShare(app, {}, { before });
  };
  if (mode === 'all') openGenericConfirm(app, 'Grant full access?', FULL_ACCESS[kind], apply);
  else apply();
}

// ---- the pickers' choices ----

function addAppSlug(app, slug) {
  const qc = qcState(app);
  if (!slug || qc.share.guest_app_slugs.includes(slug)) return undefined;
  const before = snapshot(qc.share);
  qc.share.guest_app_slugs = [...qc.share.guest_app_slugs, slug];
  paintPop(app);
  return isPublic(qc) ? saveShare(app, {}, { before }) : undefined;
}

function removeAppSlug(app, slug) {
  const qc = qcState(app);
  const before = snapshot(qc.share);
  qc.share.guest_app_slugs = qc.share.guest_app_slugs.filter((s) => s !== slug);
  paintPop(app);
  return isPublic(qc) ? saveShare(app, {}, { before }) : undefined;
}

function addResource(app, key, label) {
  const qc = qcState(app);
  const at = String(key ?? '').indexOf(':');
  if (at <= 0) return undefined;
  const r = { type: key.slice(0, at), id: key.slice(at + 1), label: label ?? '' };
  if (qc.share.guest_resources.some((x) => resKey(x) === key)) return undefined;
  const before = snapshot(qc.share);
  qc.share.guest_resources = [...qc.share.guest_resources, r];
  paintPop(app);
  return isPublic(qc) ? saveShare(app, {}, { before }) : undefined;
}

function removeResource(app, key) {
  const qc = qcState(app);
  const before = snapshot(qc.share);
  qc.share.guest_resources = qc.share.guest_resources.filter((x) => resKey(x) !== key);
  paintPop(app);
  return isPublic(qc) ? saveShare(app, {}, { before }) : undefined;
}

// ---- drop-downs and tips ----

export function closeDropdowns(app) {
  for (const m of app.doc.querySelectorAll('.qc-dd-menu')) m.classList.add('hidden');
}

export function closeTips(app) {
  for (const t of app.doc.querySelectorAll('.qc-tip')) t.remove();
}

function toggleDropdown(app, which, button) {
  const menu = byId(app, `qc-dd-${which}-menu`);
  if (!menu) return;
  const wasOpen = !menu.classList.contains('hidden');
  closeDropdowns(app);
  closeTips(app);
  if (wasOpen) return;
  menu.classList.remove('hidden');
  menu.style.minWidth = `${button?.offsetWidth ?? 0}px`;
  placePopover(button, menu, { placement: 'bottom-start', gap: 4 });
}

function toggleTip(app, button) {
  const which = button?.getAttribute('data-tip');
  const open = app.doc.querySelector('.qc-tip');
  const same = open?.getAttribute('data-tip') === which;
  closeTips(app);
  closeDropdowns(app);
  if (same || !TIPS[which]) return;
  const tip = app.doc.createElement('div');
  tip.className = 'qc-tip';
  tip.setAttribute('data-tip', which);
  tip.textContent = TIPS[which];
  app.doc.body.appendChild(tip);
  const r = button.getBoundingClientRect();
  const width = tip.offsetWidth || 0;
  const room = (app.win.innerWidth || 0) - width - 8;
  tip.style.position = 'fixed';
  tip.style.top = `${Math.round(r.bottom + 6)}px`;
  tip.style.left = `${Math.round(Math.max(8, Math.min(r.left, room > 8 ? room : r.left)))}px`;
}

// ---- painting ----

function modeButtons(action, current, items) {
  return items
    .map(
      ([value, label]) =>
        `<button type="button" class="qc-live-seg${current === value ? ' is-active' : ''}" data-action="${action}"
            data-mode="${value}">${escapeHtml(label)}</button>`,
    )
    .join('');
}

function ddHtml(which, label, items, current) {
  const rows = items
    .map(
      ([value, text]) =>
        `<button type="button" class="qc-dd-item${current === value ? ' is-active' : ''}"
            data-action="${which === 'expiry' ? 'quickChatPickExpiry' : 'quickChatPickIdle'}"
            data-value="${escapeHtml(value ?? '')}">${escapeHtml(text)}</button>`,
    )
    .join('');
  return `<button type="button" id="qc-dd-${which}" class="qc-dd" data-action="quickChatToggleDd"
      data-dd="${which}"><span id="qc-dd-${which}-label">${escapeHtml(label)}</span
      ><i class="bi bi-chevron-down"></i></button>
    <div id="qc-dd-${which}-menu" class="qc-dd-menu hidden">${rows}</div>`;
}

function publicHtml(app) {
  const qc = qcState(app);
  const s = qc.share;
  const p = pop(qc);
  const d = expiryDate(qc);
  const custom = !!d || p.custom;
  const expiryLabel = d ? localText(d) : p.custom ? 'Custom…' : 'Never';
  const note = d ? `Link expires ${localText(d)}` : 'No expiry — the link stays live until you stop sharing.';
  const minValue = localInputValue(new Date(app.clock.now() + MIN_EXPIRY_MS));
  const idleLabel = IDLE_ITEMS.find(([v]) => v === (s.idle_timeout_minutes ?? null))?.[1] ?? 'Off';
  const appsPicker =
    s.guest_apps_mode === 'selected'
      ? `<div class="qc-live-picker"><div id="qc-live-app-chips" class="qc-live-chips">${appChipsHtml(app)}</div>
        <input type="text" id="qc-live-app-search" placeholder="Search your connected apps…" autocomplete="off"
            data-on-input="quickChatAppsActivate">
        <div id="qc-live-app-list" class="qc-live-list hidden"></div></div>`
      : '';
  const resPicker =
    s.guest_assets_mode === 'selected'
      ? `<div class="qc-live-picker"
          ><div class="qc-live-chips"
        >${s.guest_resources
          .map(
            (r) => `<span class="qc-live-chip"
          ><span class="muted small">${escapeHtml(r.type)}</span> ${escapeHtml(r.label || r.id)}<button type="button"
              data-action="quickChatRemoveResource" data-key="${escapeHtml(resKey(r))}"
              title="Remove">✕</button></span>`,
          )
          .join('')}</div
        >
        <input type="text" id="qc-live-res-search" placeholder="Search pages, tasks, files…" autocomplete="off"
            data-on-input="quickChatResActivate">
        <div id="qc-live-res-list" class="qc-live-list hidden"></div></div>`
      : '';
  return `<div class="qc-live-row"
      ><input type="text" id="qc-live-url" class="qc-live-url" readonly value="${escapeHtml(s.shareUrl ?? '')}">
      <button type="button" id="qc-live-copy" class="icon-btn" data-action="quickChatCopyLiveUrl"
          title="Copy link"><i class="bi bi-clipboard"></i></button></div>
    <div class="qc-live-label">Who can participate</div>
    <div class="qc-live-segs">${modeButtons('quickChatSetShareMode', s.share_mode, [
      ['view', 'View only'],
      ['chat', 'Can chat'],
    ])}</div>
    <div class="qc-live-label">Visible to others</div>
    <label class="qc-live-check"
        ><input type="checkbox" id="qc-live-show-model"
            data-on-change="quickChatPatchLive"${s.show_model ? ' checked' : ''}> Model in use</label>
    <label class="qc-live-check"
        ><input type="checkbox" id="qc-live-show-presence"
            data-on-change="quickChatPatchLive"${s.show_presence ? ' checked' : ''}
      > Participants &amp; join/leave</label>
    <div class="qc-live-label">Apps guests can use</div>
    <div class="qc-live-segs">${modeButtons('quickChatSetAppsMode', s.guest_apps_mode, [
      ['none', 'None'],
      ['selected', 'Selected'],
      ['all', 'All apps'],
    ])}</div>
    <div class="qc-live-help">None = model only. Selected = just the apps you pick. All = every connected app.</div
    >${appsPicker}
    <div class="qc-live-label">Assets guests can use</div>
    <div class="qc-live-segs">${modeButtons('quickChatSetAssetsMode', s.guest_assets_mode, [
      ['none', 'None'],
      ['selected', 'Selected'],
      ['all', 'All'],
    ])}</div>
    <div class="qc-live-help"
    >None = no Pages/Tasks/Files. Selected = only the items you add. All = your full workspace tools.</div>${resPicker}
    <div class="qc-live-label">Password</div>
    <div class="qc-live-row"
        ><input type="text" id="qc-live-password" placeholder="Optional — protect the link" autocomplete="off">
      <button type="button" class="icon-btn" data-action="quickChatGenerateSharePassword"
          title="Generate a password"><i class="bi bi-shuffle"></i></button>
      <button type="button" class="btn btn-ghost btn-small"
          data-action="quickChatApplySharePassword">Set password</button></div>
    <div class="qc-live-row"><span id="qc-live-pw-status"
        class="muted small">${s.has_password ? 'Password set' : 'No password set'}</span
      >${
        s.has_password
          ? `<button type="button"
        class="btn btn-ghost btn-small" data-action="quickChatRemoveSharePassword">Remove</button>`
          : ''
      }</div
    >
    <details class="qc-live-more"><summary>More settings</summary>
      <div class="qc-live-label">Expire link <button type="button" class="qc-info" data-action="quickChatToggleInfoTip"
          data-tip="expiry" title="About expiry"><i class="bi bi-info-circle"></i></button></div>
      ${ddHtml('expiry', expiryLabel, EXPIRY_ITEMS, custom ? 'custom' : 'never')}
      <input type="datetime-local" id="qc-live-expiry-dt" class="${custom ? '' : 'hidden'}" step="1800"
          min="${minValue}" value="${d ? localInputValue(d) : ''}" data-on-change="quickChatOnExpiryDatetime">
      <div id="qc-live-expiry-note" class="qc-live-help">${escapeHtml(note)}</div>
      <div class="qc-live-label">Idle timeout <button type="button" class="qc-info" data-action="quickChatToggleInfoTip"
          data-tip="idle" title="About idle timeout"><i class="bi bi-info-circle"></i></button></div>
      ${ddHtml('idle', idleLabel, IDLE_ITEMS, s.idle_timeout_minutes ?? null)}
      <label class="qc-live-check"
          ><input type="checkbox" id="qc-live-away"
              data-on-change="quickChatPatchLive"${s.lock_when_owner_away ? ' checked' : ''}
        > Pause guest messages while I'm away</label>
    </details>
    <button type="button" class="btn btn-danger btn-small qc-live-stop"
        data-action="quickChatDisableLive">Stop sharing</button>`;
}

const privateHtml = () => `<p class="qc-live-intro"
  >Turn this conversation into a live link. Anyone you share it with can watch it update in real time — and chat too, if you allow it.</p
  >
    <input type="text" id="qc-live-password" class="hidden" autocomplete="off">
    <button type="button" class="btn btn-primary" data-action="quickChatEnableLive">Create live link</button>`;

function wirePickers(app) {
  for (const [id, show, list] of [
    ['qc-live-app-search', showAppList, 'qc-live-app-list'],
    ['qc-live-res-search', showItemList, 'qc-live-res-list'],
  ]) {
    const field = byId(app, id);
    field?.addEventListener('focus', () => show(app));
    field?.addEventListener('blur', () => hideLater(app, list));
  }
  byId(app, 'qc-live-url')?.addEventListener('click', (e) => e.target.select?.());
}

export function paintPop(app) {
  const qc = qcState(app);
  paintLive(app);
  const body = byId(app, 'qc-live-body');
  if (!body || !pop(qc).open) return;
  const more = body.querySelector('details.qc-live-more')?.open === true;
  closeDropdowns(app);
  closeTips(app);
  body.innerHTML = isPublic(qc) ? publicHtml(app) : privateHtml();
  const details = body.querySelector('details.qc-live-more');
  if (details && more) details.open = true;
  wirePickers(app);
  nameAppChips(app);
}

// ---- opening, closing, the teaser ----

export const isLivePopOpen = (app) => pop(qcState(app)).open;

// The pop-up opens at the button that opened it: below the header's share button, above the
// composer's toggle.
export function openLivePop(app, anchor = byId(app, 'qc-live-toggle')) {
  const qc = qcState(app);
  dismissTeaser(app);
  pop(qc).open = true;
  pop(qc).custom = false;
  byId(app, 'qc-live-backdrop')?.classList.remove('hidden');
  const el = byId(app, 'qc-live-pop');
  el?.classList.remove('hidden');
  if (el && anchor) {
    const below = anchor.id === 'qc-header-share-btn';
    placePopover(anchor, el, { placement: below ? 'bottom-end' : 'top-end', gap: 6 });
  }
  if (el && !el.dataset.wired) {
    el.dataset.wired = '1';
    // Scrolling inside it leaves no drop-down or tip behind.
    el.addEventListener(
      'scroll',
      () => {
        closeDropdowns(app);
        closeTips(app);
      },
      true,
    );
  }
  paintPop(app);
}

export function closeLivePop(app) {
  const qc = qcState(app);
  if (!qc.livePop?.open) return;
  pop(qc).open = false;
  byId(app, 'qc-live-backdrop')?.classList.add('hidden');
  byId(app, 'qc-live-pop')?.classList.add('hidden');
  closeDropdowns(app);
  closeTips(app);
}

export function toggleLivePop(app, anchor) {
  if (isLivePopOpen(app)) closeLivePop(app);
  else openLivePop(app, anchor);
}

export function dismissTeaser(app) {
  byId(app, 'qc-live-teaser')?.classList.add('hidden');
  app.storage.set(TEASER_KEY, '1');
}

// After an input: at most once per page load, never after a dismissal, once five characters are typed.
export function maybeShowTeaser(app, text) {
  const p = pop(qcState(app));
  if (p.teaserShown || app.storage.get(TEASER_KEY) === '1') return;
  if (String(text ?? '').trim().length < 5) return;
  p.teaserShown = true;
  byId(app, 'qc-live-teaser')?.classList.remove('hidden');
}

// The page's clicks: outside the pop-up, its toggles, the tips and the drop-downs, it closes.
export function closeLivePopOutside(app, target) {
  // A target drawn away by the click's own action was inside the pop-up.
  if (!isLivePopOpen(app) || !target.isConnected) return;
  // The confirmations it asks for stand above it.
  if (target.closest('#qc-live-pop, #qc-live-toggle, #qc-header-share-btn, .qc-tip, .qc-dd-menu, dialog')) return;
  closeLivePop(app);
}

export function closeLiveMenusOutside(app, target) {
  if (!target.closest('.qc-dd, .qc-dd-menu')) closeDropdowns(app);
  if (!target.closest('.qc-info, .qc-tip')) closeTips(app);
}

async function copyLiveUrl(app) {
  const url = byId(app, 'qc-live-url')?.value ?? '';
  if (!url) return;
  if (!(await copyText(app, url))) {
    showToast(app, 'Could not copy to clipboard.', 'error');
    return;
  }
  const btn = byId(app, 'qc-live-copy');
  if (!btn) return;
  const p = pop(qcState(app));
  btn.innerHTML = '<i class="bi bi-check2"></i>';
  if (p.copyTimer != null) app.clock.clearTimeout(p.copyTimer);
  p.copyTimer = app.clock.setTimeout(() => {
    p.copyTimer = null;
    const b = byId(app, 'qc-live-copy');
    if (b) b.innerHTML = '<i class="bi bi-clipboard"></i>';
  }, 1500);
}

const stop = (fn) => (app, el, e) => {
  e?.stopPropagation?.();
  return fn(app, el, e);
};

export const LIVE_ACTIONS = {
  quickChatToggleLivePop: stop((app, el) => toggleLivePop(app, el)),
  quickChatCloseLivePop: (app) => closeLivePop(app),
  quickChatEnableLive: (app) => enableLive(app),
  quickChatDisableLive: (app) => disableLive(app),
  quickChatCopyLiveUrl: (app) => copyLiveUrl(app),
  quickChatSetShareMode: (app, el) => {
    const mode = el.getAttribute('data-mode') === 'chat' ? 'chat' : 'view';
    return setAndSave(
      app,
      (s) => {
        s.share_mode = mode;
      },
      {},
    );
  },
  quickChatPatchLive: (app) => saveShare(app),
  quickChatSetAppsMode: (app, el) => setMode(app, 'apps', el.getAttribute('data-mode')),
  quickChatSetAssetsMode: (app, el) => setMode(app, 'assets', el.getAttribute('data-mode')),
  quickChatAppsActivate: (app) => showAppList(app),
  quickChatAddAppSlug: (app, el) => {
    const field = byId(app, 'qc-live-app-search');
    if (field) field.value = '';
    return addAppSlug(app, el.getAttribute('data-slug'));
  },
  quickChatRemoveAppSlug: (app, el) => removeAppSlug(app, el.getAttribute('data-slug')),
  quickChatResActivate: (app) => showItemList(app),
  quickChatAddResource: (app, el) => {
    const field = byId(app, 'qc-live-res-search');
    if (field) field.value = '';
    return addResource(app, el.getAttribute('data-key'), el.getAttribute('data-label'));
  },
  quickChatRemoveResource: (app, el) => removeResource(app, el.getAttribute('data-key')),
  quickChatApplySharePassword: (app) => applySharePassword(app),
  quickChatRemoveSharePassword: (app) => saveShare(app, { clearPassword: true }),
  quickChatGenerateSharePassword: (app) => generateSharePassword(app),
  quickChatToggleDd: stop((app, el) => toggleDropdown(app, el.getAttribute('data-dd'), el)),
  quickChatPickExpiry: (app, el) => pickExpiry(app, el.getAttribute('data-value')),
  quickChatOnExpiryDatetime: (app, el) => onExpiryDatetime(app, el.value),
  quickChatPickIdle: (app, el) => pickIdle(app, el.getAttribute('data-value')),
  quickChatToggleInfoTip: stop((app, el) => toggleTip(app, el)),
  quickChatDismissLiveTeaser: stop((app) => dismissTeaser(app)),
};
