// The quickstart dialog: a runbook to attach, and the starter prompt that teaches an agent to read
// the inbox.
import { escapeHtml } from '../kit/text.js';
import { copyText } from '../kit/clipboard.js';
import { showMarkupDialog } from '../kit/dialog.js';
import { webAppBase } from '../kit/site.js';
import {
  mbState,
  runbookOptions,
  runbookName,
  attachRunbook,
  reloadList,
  closeOtherDialogs,
  starterPrompt,
  toastError,
  NEW_RUNBOOK,
} from './state.js';
import { removeDialog } from './parts.js';

const ID = 'mb-quickstart';
const byId = (app, id) => app.doc.getElementById(id);

export function closeQuickstart(app) {
  removeDialog(app, ID);
  mbState(app).quickstart = null;
}

// `inbox` {id, email_address, api_key, runbook}; `attach` {id, name}: a runbook to attach at once.
export function openQuickstart(app, inbox, attach = null) {
  const s = mbState(app);
  closeOtherDialogs(app, 'quickstart');
  const current = String(inbox.runbook?.id ?? '');
  s.quickstart = { inbox, current };
  const options = runbookOptions(s.runbooks)
    .map(
      (o) =>
        `<option value="${escapeHtml(o.value)}"${o.value === current ? ' selected' : ''}
        >${escapeHtml(o.label)}</option>`,
    )
    .join('');
  const runbookBlock = s.runbooksEnabled
    ? `<div class="mb-qs-runbook"><h4>Run a runbook automatically</h4>
      <p class="muted">Play a runbook every time an email lands in this inbox — no agent required.</p>
      <div id="mb-qs-picker" class="mb-qs-picker"><select id="mb-qs-select" aria-label="Runbook">${options}</select>
        <button type="button" id="mb-qs-attach" class="btn btn-small"
            data-action="mbQuickstartAttach">Attach</button></div>
      <p id="mb-qs-attached" class="mb-qs-attached hidden"></p></div>`
    : '';
  const el = showMarkupDialog(app, {
    id: ID,
    close: () => closeQuickstart(app),
    html: `<div class="modal-panel mb-dialog mb-quickstart" role="document">
  <div class="modal-head"
      ><h3>Inbox ready — put it to work</h3
      ><button type="button" class="modal-close" aria-label="Close" data-action="mbQuickstartClose">✕</button
  ></div>
  <div class="modal-body">
    <div class="mb-qs-address"><code>${escapeHtml(inbox.email_address)}</code></div>
    ${runbookBlock}
    <p class="mb-qs-lead">Or paste this starter prompt into your agent conversation to connect it to this inbox.</p>
    <textarea id="mb-qs-prompt" class="mb-qs-prompt" rows="13" readonly></textarea>
  </div>
  <div class="modal-foot"><button type="button" class="btn" data-action="mbQuickstartClose">Got it</button>
    <button type="button" id="mb-qs-copy" class="btn btn-primary"
        data-action="mbQuickstartCopy">Copy prompt</button></div>
</div>`,
  });
  el.querySelector('#mb-qs-prompt').value = starterPrompt(inbox.email_address, webAppBase(app), inbox.api_key ?? '');
  if (attach?.id && s.runbooksEnabled) attachOnOpen(app, inbox, attach);
  return el;
}

async function attachOnOpen(app, inbox, attach) {
  const s = mbState(app);
  const picker = byId(app, 'mb-qs-picker');
  const line = byId(app, 'mb-qs-attached');
  const name = runbookName(app, attach.id) || attach.name || 'your runbook';
  picker?.classList.add('hidden');
  if (line) {
    line.textContent = `Attached to ${name} — it runs when email arrives.`;
    line.classList.remove('hidden');
  }
  try {
    await attachRunbook(app, inbox.id, attach.id);
    if (s.quickstart?.inbox === inbox) {
      s.quickstart.current = String(attach.id);
      const select = byId(app, 'mb-qs-select');
      if (select) select.value = String(attach.id);
    }
    await reloadList(app, { quiet: true });
  } catch (err) {
    picker?.classList.remove('hidden');
    line?.classList.add('hidden');
    toastError(app, err);
  }
}

async function attachChosen(app) {
  const q = mbState(app).quickstart;
  const select = byId(app, 'mb-qs-select');
  if (!q || !select) return;
  const value = select.value;
  if (value === NEW_RUNBOOK) {
    closeQuickstart(app);
    app.screens.runbooks.newForInbox(q.inbox.id);
    return;
  }
  if (value === q.current) {
    closeQuickstart(app);
    return;
  }
  select.disabled = true;
  try {
    await attachRunbook(app, q.inbox.id, value || null);
  } catch (err) {
    select.value = q.current;
    select.disabled = false;
    toastError(app, err);
    return;
  }
  await reloadList(app, { quiet: true });
  closeQuickstart(app);
}

async function copyPrompt(app) {
  const field = byId(app, 'mb-qs-prompt');
  const button = byId(app, 'mb-qs-copy');
  if (!field) return;
  if (!(await copyText(app, field.value))) {
    field.focus();
    field.select();
    return;
  }
  if (!button) return;
  button.textContent = 'Copied!';
  app.clock.setTimeout(() => {
    button.textContent = 'Copy prompt';
  }, 1600);
}

export const QUICKSTART_ACTIONS = {
  mbQuickstart: (app, el) => {
    const id = el.getAttribute('data-mailbox-id');
    const box = mbState(app).mailboxes.find((b) => String(b.id) === id);
    if (box) openQuickstart(app, box);
  },
  mbQuickstartClose: (app) => closeQuickstart(app),
  mbQuickstartAttach: (app) => attachChosen(app),
  mbQuickstartCopy: (app) => copyPrompt(app),
};
