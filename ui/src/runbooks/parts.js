// Pieces the runbook views share: badges, chips, help and docs buttons, the screen's one dialog, its
// pop-overs and copying with a toast.
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { copyText } from '../kit/clipboard.js';
import { wireDialog, showDialog as showModalDialog, hideDialog, isDialogShown } from '../kit/dialog.js';
import { placePopover, popoverHost } from '../kit/popover.js';
import { plural } from '../kit/plural.js';
import { rbState, HELP } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);

export const dot = (color) =>
  `<span class="rb-dot"
      style="background:${/^#[0-9a-fA-F]{3,8}$/.test(color ?? '') ? color : 'var(--accent, #6c8cff)'}"></span>`;

export const projectChip = (p) => (p?.name ? `<span class="rb-chip">${dot(p.color)}${escapeHtml(p.name)}</span>` : '');

export function badgesHtml(rb) {
  const t = rb?.triggers ?? {};
  const out = [];
  if (t.schedule_configured) {
    const on = !!t.schedule_enabled;
    out.push(
      `<span class="rb-badge${on ? '' : ' dim'}"
      >${escapeHtml(t.schedule || 'Scheduled')}<span class="rb-switch${on ? ' on' : ''}" role="switch" tabindex="0"
          aria-checked="${on}" title="${on ? 'Schedule on — click to pause' : 'Schedule paused — click to enable'}"
          data-action="rbToggleSchedule" data-on-keydown="rbToggleScheduleKey"
          data-rb-id="${escapeHtml(rb.id)}"></span></span>`,
    );
  } else if (t.schedule) out.push(`<span class="rb-badge">${escapeHtml(t.schedule)}</span>`);
  if (t.webhook) out.push('<span class="rb-badge">Webhook</span>');
  const addrs = Array.isArray(t.inbox_addresses) ? t.inbox_addresses : [];
  if (addrs.length) {
    out.push(
      `<span class="rb-badge rb-inbox-badge" tabindex="0" role="button" aria-haspopup="dialog"
          data-action="rbToggleInboxPop" data-on-keydown="rbInboxPopKey"
          data-rb-id="${escapeHtml(rb.id)}"
      >${escapeHtml(addrs.length === 1 ? addrs[0] : `${addrs.length} inboxes`)}</span>`,
    );
  } else if (typeof t.inbox === 'number' && t.inbox > 0)
    out.push(`<span class="rb-badge">${plural(t.inbox, 'inbox', 'inboxes')}</span>`);
  if (t.postback) out.push('<span class="rb-badge">Postback</span>');
  return out.join('');
}

export const helpBtn = (key) =>
  `<button type="button" class="rb-help-btn" title="${escapeHtml(HELP[key][0])}" data-action="rbHelp"
      data-help="${key}"><i class="bi bi-info-circle"></i></button>`;

export const docsBtn = (key) =>
  `<button type="button" class="btn btn-sm rb-docs-btn" title="Open the documentation" data-action="rbDocs"
      data-help="${key}">Docs</button>`;

// The screen's one dialog (form, Add task, triggers, templates); Escape inside it closes an open
// pop-over first.
export function dialog(app) {
  let el = byId(app, 'rb-dialog');
  if (!el) {
    el = app.doc.createElement('dialog');
    el.id = 'rb-dialog';
    el.className = 'nv-dialog rb-dialog';
    app.doc.body.appendChild(el);
    wireDialog(el, () => closeDialog(app), { escape: () => closeTopmost(app) });
  }
  return el;
}

// Each showing and each closing of the dialog is a new turn: a load begun in an earlier turn draws
// nothing over what the dialog shows now.
export const dialogTurn = (app) => dialog(app)._rbTurn ?? 0;
const nextTurn = (el) => {
  el._rbTurn = (el._rbTurn ?? 0) + 1;
};

export function showDialog(app, inner) {
  const el = dialog(app);
  nextTurn(el);
  el.innerHTML = `<div class="modal-panel rb-dialog-panel">${inner}</div>`;
  showModalDialog(el);
  return el;
}

export function closeDialog(app) {
  const el = byId(app, 'rb-dialog');
  if (el) {
    nextTurn(el);
    hideDialog(el);
    el.innerHTML = '';
  }
  byId(app, 'rb-help-pop')?.remove();
}

export const isDialogOpen = (app) => isDialogShown(byId(app, 'rb-dialog'));

// In the open dialog when the anchor is in it, so the pop-over is not left under the dialog.
function showPop(pop, anchor) {
  popoverHost(anchor).appendChild(pop);
  placePopover(anchor, pop);
}

export function toggleHelp(app, el) {
  const key = el.getAttribute('data-help');
  const old = byId(app, 'rb-help-pop');
  if (old) {
    const same = old.getAttribute('data-help') === key;
    old.remove();
    if (same) return;
  }
  const [title, body] = HELP[key] ?? [];
  if (!title) return;
  const pop = app.doc.createElement('div');
  pop.id = 'rb-help-pop';
  pop.className = 'rb-pop';
  pop.setAttribute('data-help', key);
  pop.innerHTML = `<div class="rb-pop-title">${escapeHtml(title)}</div
    ><p>${escapeHtml(body)}</p><a href="#" data-action="rbDocs" data-help="${escapeHtml(key)}">Learn more</a>`;
  showPop(pop, el);
}

const INBOX_POP_HIDE_MS = 180;

function inboxPopHtml(app, id) {
  const s = rbState(app);
  // The open runbook is the freshest copy: Triggers changes it, not the list behind it.
  const open = s.view === 'detail' && String(s.current?.runbook?.id) === id ? s.current.runbook : null;
  const rb = open ?? s.runbooks.find((r) => String(r.id) === id);
  const addrs = rb?.triggers?.inbox_addresses ?? [];
  return `<div class="rb-pop-title"
  >${addrs.length === 1 ? 'Connected inbox' : `Connected inboxes (${addrs.length})`}</div>
    ${addrs
      .map(
        (a) => `<div class="rb-pop-row"><span>${escapeHtml(a)}</span
        ><button type="button" class="icon-btn" data-action="rbCopyText"
            data-text="${escapeHtml(a)}"><i class="bi bi-clipboard"></i></button
    ></div>`,
      )
      .join('')}
    <p class="muted"
    >${addrs.length === 1 ? 'An email to this address starts this runbook.' : 'An email to any of these starts this runbook.'}</p>`;
}

function cancelInboxPopHide(app) {
  const s = rbState(app);
  if (s.inboxPopTimer !== null) app.clock.clearTimeout(s.inboxPopTimer);
  s.inboxPopTimer = null;
}

function showInboxPop(app, badge) {
  cancelInboxPopHide(app);
  const id = badge.getAttribute('data-rb-id');
  const old = byId(app, 'rb-inbox-pop');
  if (old?._rbBadge === badge) return;
  old?.remove();
  const pop = app.doc.createElement('div');
  pop.id = 'rb-inbox-pop';
  pop.className = 'rb-pop';
  pop.setAttribute('data-rb-id', id);
  pop._rbBadge = badge;
  pop.innerHTML = inboxPopHtml(app, id);
  showPop(pop, badge);
}

// A click, Enter or Space on a badge.
export function toggleInboxPop(app, badge) {
  const old = byId(app, 'rb-inbox-pop');
  if (old?._rbBadge === badge) {
    cancelInboxPopHide(app);
    old.remove();
    return;
  }
  showInboxPop(app, badge);
}

// The pointer on a badge shows its pop-over; leaving both the badge and the pop-over hides it 180 ms
// later, unless the pointer comes back.
export function inboxPopPointer(app, e, over) {
  const inside = (el) => el?.closest?.('.rb-inbox-badge, #rb-inbox-pop') ?? null;
  if (over) {
    const badge = e.target?.closest?.('.rb-inbox-badge');
    if (badge) showInboxPop(app, badge);
    else if (inside(e.target)) cancelInboxPopHide(app);
    return;
  }
  if (!inside(e.target) || inside(e.relatedTarget) || !byId(app, 'rb-inbox-pop')) return;
  cancelInboxPopHide(app);
  const s = rbState(app);
  s.inboxPopTimer = app.clock.setTimeout(() => {
    s.inboxPopTimer = null;
    byId(app, 'rb-inbox-pop')?.remove();
  }, INBOX_POP_HIDE_MS);
}

// Copies with the toast the runbook screens show on success.
export async function copyWithToast(app, text, toast = 'Copied.') {
  const ok = await copyText(app, text);
  if (ok) showToast(app, toast, 'success');
  return ok;
}

export function closeTopmost(app) {
  if (byId(app, 'rb-inbox-pop')) byId(app, 'rb-inbox-pop').remove();
  else if (byId(app, 'rb-help-pop')) byId(app, 'rb-help-pop').remove();
  else if (isDialogOpen(app)) closeDialog(app);
}
