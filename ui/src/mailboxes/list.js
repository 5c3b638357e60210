// The inbox list: loading (runbooks first), the pending-runbook banner, the cards with their key,
// filter chip and runbook picker, creating and deleting inboxes.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { copyText } from '../kit/clipboard.js';
import { plural } from '../kit/plural.js';
import { pickerHtml, wirePicker, setPickerValue } from '../kit/picker.js';
import { openGenericConfirm } from '../spine/frame.js';
import {
  mbState,
  mailboxes,
  runbooks,
  boxPath,
  maskKey,
  filterChip,
  createdDate,
  runbookOptions,
  runbookName,
  attachRunbook,
  toastError,
  NEW_RUNBOOK,
} from './state.js';
import { openQuickstart } from './quickstart.js';

const byId = (app, id) => app.doc.getElementById(id);
const root = (app) => byId(app, 'mb-root');
export const onScreen = (app) => app.state.panel === 'mailboxes' && !!root(app);
export const findMailbox = (app, id) => mbState(app).mailboxes.find((b) => String(b.id) === String(id));
const pickerId = (box) => `mb-rb-${box.id}`;

export function screenHtml(app) {
  const domain = escapeHtml(app.config.mailDomain);
  return `<div class="screen mb-screen">
  <div class="screen-head"><h2>Email Inboxes</h2></div>
  <p class="screen-sub muted">Give your agent an email address on <strong>${domain}</strong
    >. Any email sent there is stored in the inbox and your agent can read it with the API key.</p>
  <div id="mb-root" class="mb-root muted">Loading inboxes…</div>
</div>`;
}

// Loads runbooks, then inboxes, and draws. Quiet: no loading text, and a failure is a toast. A load
// overtaken by a later one draws nothing. Answers whether it drew the list.
export async function loadMailboxes(app, { quiet = false } = {}) {
  const s = mbState(app);
  const seq = ++s.loadSeq;
  if (!quiet && root(app)) {
    root(app).classList.add('muted');
    root(app).textContent = 'Loading inboxes…';
  }
  let list;
  let rbs = [];
  let enabled = false;
  try {
    try {
      const reply = await runbooks(app, 'GET', '/app/runbooks');
      rbs = Array.isArray(reply?.runbooks) ? reply.runbooks : [];
      enabled = true;
    } catch {
      // No runbooks: the cards show no picker.
    }
    const reply = await mailboxes(app, 'GET', '/app/mailboxes');
    list = Array.isArray(reply) ? reply : [];
  } catch (err) {
    if (seq !== s.loadSeq) return;
    if (quiet || !root(app)) toastError(app, err);
    else {
      root(app).classList.remove('muted');
      root(app).innerHTML = `<div class="mb-error">${escapeHtml(errorText(err) || 'Could not load inboxes.')}</div>`;
    }
    return false;
  }
  if (seq !== s.loadSeq) return false;
  Object.assign(s, { runbooks: rbs, runbooksEnabled: enabled, mailboxes: list });
  drawList(app);
  return !!root(app);
}

function bannerHtml(app) {
  const pending = mbState(app).pendingForRunbook;
  if (!pending) return '';
  const name = pending.name || runbookName(app, pending.id) || 'your runbook';
  return `<div class="mb-banner"><i class="bi bi-lightning-charge"></i
      ><span>Create an inbox to trigger <strong>${escapeHtml(name)}</strong
      > — it’ll be attached automatically.</span></div>`;
}

function cardHtml(app, box) {
  const s = mbState(app);
  const id = escapeHtml(box.id);
  const address = escapeHtml(box.email_address);
  const created = createdDate(box.created_at);
  const chip = filterChip(box);
  const revealed = s.revealed.has(String(box.id));
  const runbook = s.runbooksEnabled
    ? `<div class="mb-card-runbook"
        ><span class="muted">Runs on new email:</span
      >${pickerHtml(app, pickerId(box), String(box.runbook?.id ?? ''), runbookOptions(s.runbooks), { placeholder: 'Don’t run a runbook', label: `Runbook that runs when email arrives at ${box.email_address ?? ''}` })}</div>`
    : '';
  return `<div class="mb-card" data-mailbox-id="${id}">
  <div class="mb-card-head">
    <div class="mb-card-title"><div class="mb-address">${address}</div>
      <div class="mb-meta muted"
      >${escapeHtml(plural(Number(box.message_count) || 0, 'message', 'messages'))}${created ? ` · created ${escapeHtml(created)}` : ''}
        <span class="mb-chip"${chip.title ? ` title="${escapeHtml(chip.title)}"` : ''}
        >${escapeHtml(chip.text)}</span></div></div>
    <button type="button" class="icon-btn mb-delete" title="Delete inbox" aria-label="Delete inbox"
        data-action="mbDelete" data-mailbox-id="${id}"><i class="bi bi-trash"></i></button>
  </div>
  <div class="mb-key-row"><span class="mb-key-label">API Key</span
      ><code class="mb-key">${escapeHtml(revealed ? box.api_key || '—' : maskKey(box.api_key))}</code>
    <button type="button" class="icon-btn" title="${revealed ? 'Hide key' : 'Reveal key'}"
        aria-label="${revealed ? 'Hide key' : 'Reveal key'}" data-action="mbRevealKey"
        data-mailbox-id="${id}"><i class="bi bi-eye${revealed ? '-slash' : ''}"></i></button>
    <button type="button" class="icon-btn" title="Copy API key" aria-label="Copy API key" data-action="mbCopyKey"
        data-mailbox-id="${id}"><i class="bi bi-clipboard"></i></button>
    <button type="button" class="icon-btn" title="Regenerate API key" aria-label="Regenerate API key"
        data-action="mbRegenerateKey" data-mailbox-id="${id}"><i class="bi bi-arrow-repeat"></i></button>
    <button type="button" class="icon-btn" title="Show quickstart guide" aria-label="Show quickstart guide"
        data-action="mbQuickstart" data-mailbox-id="${id}"><i class="bi bi-rocket-takeoff"></i></button>
  </div>
  <div class="mb-card-actions">
    <button type="button" class="btn btn-small" data-action="mbManageFilters"
        data-mailbox-id="${id}"><i class="bi bi-funnel"></i> Manage filters</button>
    <button type="button" class="btn btn-small" data-action="mbViewActivity"
        data-mailbox-id="${id}"><i class="bi bi-clock-history"></i> View activity</button>
  </div>
  ${runbook}
</div>`;
}

export function drawList(app) {
  const el = root(app);
  if (!el) return;
  const s = mbState(app);
  el.classList.remove('muted');
  const cards = s.mailboxes.length
    ? s.mailboxes.map((box) => cardHtml(app, box)).join('')
    : '<div class="empty-state mb-empty">No inboxes yet. Add one below.</div>';
  el.innerHTML = `${bannerHtml(app)}<div class="mb-cards">${cards}</div>
  <div class="mb-new">
    <input id="mb-new-local" type="text" placeholder="yourname" autocomplete="off" autocapitalize="off"
        autocorrect="off" spellcheck="false" data-on-keydown="mbNewKey">
    <span class="mb-at">@${escapeHtml(app.config.mailDomain)}</span>
    <button type="button" id="mb-new-btn" class="btn btn-primary" data-action="mbCreate">Add Inbox</button>
  </div>`;
  if (s.runbooksEnabled) {
    for (const box of s.mailboxes) wirePicker(app, pickerId(box), (value) => attachFromCard(app, box.id, value));
  }
  if (mbState(app).pendingForRunbook) byId(app, 'mb-new-local')?.focus();
}

// Card attachment ------------------------------------------------------------------------------------

async function attachFromCard(app, id, value) {
  const box = findMailbox(app, id);
  if (!box) return;
  const current = String(box.runbook?.id ?? '');
  if (value === current) return;
  if (value === NEW_RUNBOOK) {
    setPickerValue(app, pickerId(box), current);
    app.screens.runbooks.newForInbox(box.id, box.email_address);
    return;
  }
  setPickerValue(app, pickerId(box), value);
  try {
    await attachRunbook(app, box.id, value || null);
    box.runbook = value ? { id: value, name: runbookName(app, value) } : null;
    showToast(
      app,
      value ? 'Runbook attached — it runs when email arrives.' : 'Runbook detached from this inbox.',
      'success',
    );
  } catch (err) {
    setPickerValue(app, pickerId(box), current);
    toastError(app, err);
  }
}

// Creating ------------------------------------------------------------------------------------------

export async function createInbox(app) {
  const field = byId(app, 'mb-new-local');
  const button = byId(app, 'mb-new-btn');
  if (!field) return;
  const localPart = field.value.trim().toLowerCase();
  if (!localPart) {
    field.focus();
    return;
  }
  if (button) button.disabled = true;
  try {
    const reply = await mailboxes(app, 'POST', '/app/mailboxes', { localPart });
    field.value = '';
    const pending = mbState(app).pendingForRunbook ?? null;
    mbState(app).pendingForRunbook = null;
    await loadMailboxes(app);
    if (reply?.email_address) openQuickstart(app, reply, pending);
  } catch (err) {
    toastError(app, err);
  } finally {
    if (button?.isConnected) button.disabled = false;
  }
}

// Keys and deleting ------------------------------------------------------------------------------------

function toggleReveal(app, id) {
  const s = mbState(app);
  const key = String(id);
  if (s.revealed.has(key)) s.revealed.delete(key);
  else s.revealed.add(key);
  drawList(app);
}

async function copyKey(app, el) {
  const box = findMailbox(app, el.getAttribute('data-mailbox-id'));
  const ok = await copyText(app, box?.api_key ?? '');
  if (!ok) {
    showToast(app, 'Could not copy to clipboard.', 'error');
    return;
  }
  const icon = el.querySelector('i');
  if (!icon) return;
  icon.className = 'bi bi-check2';
  app.clock.setTimeout(() => {
    icon.className = 'bi bi-clipboard';
  }, 1400);
}

function regenerateKey(app, id) {
  const box = findMailbox(app, id);
  if (!box) return;
  openGenericConfirm(
    app,
    'Regenerate API key?',
    `This permanently invalidates the current API key for ${box.email_address}. Any agent or service using it loses access immediately.`,
    async () => {
      try {
        await mailboxes(app, 'POST', boxPath(box.id, '/regenerate-key'), {});
        mbState(app).revealed.add(String(box.id));
        // "Revealed below" only once the list with the new key is on screen.
        const shown = await loadMailboxes(app);
        showToast(
          app,
          shown ? 'API key regenerated. The new key is revealed below.' : 'API key regenerated.',
          'success',
        );
      } catch (err) {
        toastError(app, err);
      }
    },
  );
}

function deleteInbox(app, id) {
  const box = findMailbox(app, id);
  if (!box) return;
  openGenericConfirm(
    app,
    'Delete inbox?',
    `Delete ${box.email_address}? This permanently removes the inbox and all its stored messages. This cannot be undone.`,
    async () => {
      try {
        await mailboxes(app, 'DELETE', boxPath(box.id));
        showToast(app, `Inbox ${box.email_address} deleted.`, 'success');
        await loadMailboxes(app);
      } catch (err) {
        toastError(app, err);
      }
    },
  );
}

export const LIST_ACTIONS = {
  mbRevealKey: (app, el) => toggleReveal(app, el.getAttribute('data-mailbox-id')),
  mbCopyKey: (app, el) => copyKey(app, el),
  mbRegenerateKey: (app, el) => regenerateKey(app, el.getAttribute('data-mailbox-id')),
  mbDelete: (app, el) => deleteInbox(app, el.getAttribute('data-mailbox-id')),
};
