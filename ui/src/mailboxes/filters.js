// The filters dialog of one inbox: the mode, the rules in order (paused, removed, dragged), the
// presets and the add-rule form, and the tester.
import Sortable from 'sortablejs';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { showMarkupDialog } from '../kit/dialog.js';
import {
  mbState,
  filtersState,
  createFiltersState,
  mailboxes,
  boxPath,
  reloadList,
  closeOtherDialogs,
  MODES,
  FIELD_NAMES,
  FIELD_ORDER,
  actionForMode,
  enc,
} from './state.js';
import { showErrorLine, clearErrorLine, removeDialog } from './parts.js';

const ID = 'mb-filters';
const byId = (app, id) => app.doc.getElementById(id);
const SAMPLE_SENDER = 'jane@example.com';
const SENDER_PLACEHOLDER = '@example.com';
const VALUE_PLACEHOLDER = 'Request #';

const skeletonHtml = () => `<div class="modal-panel mb-dialog mb-filters" role="document">
  <div class="modal-head"><div><h3>Email filters</h3><div id="mb-f-address" class="muted mb-dialog-address"></div></div>
    <button type="button" class="modal-close" aria-label="Close" data-action="mbFiltersClose">✕</button></div>
  <div class="modal-body">
    <p class="muted">Decide which emails this inbox keeps. Ignored emails aren’t saved and won’t start a runbook.</p>
    <div id="mb-f-error" class="mb-error-line hidden" role="alert"></div>
    <div class="mb-f-label">How should emails be handled?</div>
    <div id="mb-f-modes" class="mb-modes" role="radiogroup"></div>
    <div id="mb-f-rules" class="mb-rules hidden">
      <div class="mb-rules-head"><strong>Rules</strong
          ><span class="muted">Checked in order · first match wins</span></div>
      <div id="mb-f-list" class="mb-rule-list"></div>
      <div id="mb-f-presets" class="mb-presets"></div>
      <div class="mb-add-rule"><div class="mb-f-label">Add a rule</div>
        <div class="mb-add-row"><select id="mb-f-action" aria-label="Action"></select><span>emails where the</span>
          <select id="mb-f-field"
              aria-label="Field"
          >${FIELD_ORDER.map(
            (f) => `<option value="${f}"
          >${FIELD_NAMES[f]}</option>`,
          ).join('')}</select>
          <span>includes</span>
          <input id="mb-f-value" type="text" maxlength="500" placeholder="${VALUE_PLACEHOLDER}"
              aria-label="Words to look for" data-on-keydown="mbRuleValueKey">
          <button type="button" id="mb-f-add" class="btn btn-small btn-primary"
              data-action="mbAddRule">Add rule</button></div></div>
      <details class="mb-tester"><summary>Try a sample email</summary>
        <div class="mb-tester-fields">
          <input id="mb-t-from" type="text" placeholder="From (e.g. ${SAMPLE_SENDER})" aria-label="From">
          <input id="mb-t-subject" type="text" placeholder="Subject" aria-label="Subject">
          <textarea id="mb-t-text" rows="3" placeholder="Message (optional)" aria-label="Message"></textarea>
          <div class="mb-tester-run"
              ><button type="button" class="btn btn-small" data-action="mbTestFilters">Would this be kept?</button>
            <span id="mb-t-result" class="mb-tester-result"></span></div>
        </div></details>
    </div>
  </div>
  <div class="modal-foot"><button type="button" class="btn btn-primary" data-action="mbFiltersClose">Done</button></div>
</div>`;

export function openFilters(app, mailboxId) {
  const box = mbState(app).mailboxes.find((b) => String(b.id) === String(mailboxId));
  if (!box) return;
  closeOtherDialogs(app, null);
  const f = Object.assign(filtersState(app), createFiltersState(), {
    mailboxId: String(box.id),
    email: box.email_address ?? '',
  });
  showMarkupDialog(app, { id: ID, html: skeletonHtml(), close: () => closeFilters(app) });
  draw(app);
  return loadFilters(app, f.mailboxId);
}

async function loadFilters(app, mailboxId) {
  let reply;
  try {
    reply = await mailboxes(app, 'GET', boxPath(mailboxId, '/filters'));
  } catch (err) {
    if (filtersState(app).mailboxId === mailboxId) showError(app, errorText(err) || 'Could not load filters.');
    return;
  }
  const f = filtersState(app);
  if (f.mailboxId !== mailboxId || !byId(app, ID)) return;
  f.mode = reply?.filter_mode || 'all';
  f.filters = Array.isArray(reply?.filters) ? reply.filters : [];
  if (reply?.email_address) f.email = reply.email_address;
  draw(app);
}

export function closeFilters(app) {
  const f = filtersState(app);
  destroySortable(f);
  clearError(app);
  Object.assign(f, createFiltersState());
  if (removeDialog(app, ID) && app.state.panel === 'mailboxes') reloadList(app, { quiet: true });
}

// Drawing ------------------------------------------------------------------------------------------

const verbOf = (mode) => (mode === 'ignore_matching' ? 'Ignore' : 'Keep');

function ruleHtml(rule, i) {
  const id = escapeHtml(rule.id);
  const verb = rule.action === 'discard' ? 'Ignore' : 'Keep';
  const field = FIELD_NAMES[rule.field] ?? rule.field ?? '';
  const on = rule.enabled !== false;
  return `<div class="mb-rule${on ? '' : ' paused'}" data-filter-id="${id}">
    <span class="mb-drag" title="Drag to reorder"><i class="bi bi-grip-vertical"></i></span>
    <span class="mb-pos">${i + 1}</span>
    <span class="mb-rule-text"
        ><strong>${verb}</strong> emails where the <strong>${escapeHtml(field)}</strong> includes “<strong
      >${escapeHtml(rule.value)}</strong>”${on ? '' : ' (paused)'}</span>
    <button type="button" class="btn btn-small btn-ghost" data-action="mbToggleRule"
        data-filter-id="${id}">${on ? 'Pause' : 'Turn on'}</button>
    <button type="button" class="icon-btn" title="Remove rule" aria-label="Remove rule" data-action="mbRemoveRule"
        data-filter-id="${id}"><i class="bi bi-x-lg"></i></button>
  </div>`;
}

function emptyRulesHtml(mode) {
  if (mode === 'only_matching') {
    return `<div class="mb-rules-empty muted">No rules yet. Example: only keep emails that include <strong
      >Request #</strong> in the subject. Use a preset below or add a rule.</div>`;
  }
  return `<div class="mb-rules-empty muted"
  >No rules yet. Add one to ignore emails you don’t want — for example, anything from a noisy sender.</div>`;
}

function draw(app) {
  const f = filtersState(app);
  if (!byId(app, ID)) return;
  byId(app, 'mb-f-address').textContent = f.email;
  byId(app, 'mb-f-modes').innerHTML = MODES.map(
    ([mode, title, text]) => `<button type="button" class="mb-mode${mode === f.mode ? ' active' : ''}" role="radio"
        aria-checked="${mode === f.mode}" data-action="mbFilterMode" data-mode="${mode}">
    <span class="mb-mode-title">${title}</span><span class="mb-mode-text muted">${text}</span></button>`,
  ).join('');
  byId(app, 'mb-f-rules').classList.toggle('hidden', f.mode === 'all');
  const verb = verbOf(f.mode);
  byId(app, 'mb-f-presets').innerHTML = [
    ['subject', `${verb} if subject includes…`],
    ['body', `${verb} if message includes…`],
    ['subject_or_body', `${verb} if subject or message includes…`],
    ['from', `${verb} if from someone…`],
  ]
    .map(
      ([field, label]) =>
        `<button type="button" class="btn btn-small btn-ghost mb-preset" data-action="mbRulePreset"
            data-field="${field}">${label}</button>`,
    )
    .join('');
  const action = actionForMode(f.mode);
  byId(app, 'mb-f-action').innerHTML = `<option value="${action}">${action === 'discard' ? 'Ignore' : 'Keep'}</option>`;
  drawRules(app);
}

function drawRules(app) {
  const f = filtersState(app);
  const list = byId(app, 'mb-f-list');
  if (!list) return;
  destroySortable(f);
  list.innerHTML = f.filters.length ? f.filters.map(ruleHtml).join('') : emptyRulesHtml(f.mode);
  const draggable = f.mode !== 'all' && f.filters.length >= 2;
  list.classList.toggle('no-drag', !draggable);
  if (!draggable) return;
  try {
    f.sortable = Sortable.create(list, { handle: '.mb-drag', animation: 150, onEnd: () => dropped(app) });
  } catch (err) {
    app.log.warn('[mailboxes] Sortable init failed for filters:', err);
  }
}

function destroySortable(f) {
  try {
    f.sortable?.destroy();
  } catch {
    // already gone with its list
  }
  f.sortable = null;
}

const showError = (app, text) => showErrorLine(app, filtersState(app), 'mb-f-error', text);
const clearError = (app) => clearErrorLine(app, filtersState(app), 'mb-f-error');

// Changes ------------------------------------------------------------------------------------------

// Runs one change while no other runs; `apply(reply)` takes the reply into the state. The dialog
// redraws and the list reloads quietly after a success.
async function change(app, send, apply) {
  const f = filtersState(app);
  if (f.busy || !f.mailboxId) return false;
  const mailboxId = f.mailboxId;
  clearError(app);
  f.busy = true;
  try {
    const reply = await send(mailboxId);
    if (f.mailboxId !== mailboxId) return false;
    apply(reply);
  } catch (err) {
    if (f.mailboxId === mailboxId) {
      showError(app, errorText(err));
      draw(app);
    }
    return false;
  } finally {
    if (f.mailboxId === mailboxId) f.busy = false;
  }
  draw(app);
  reloadList(app, { quiet: true });
  return true;
}

function setMode(app, mode) {
  const f = filtersState(app);
  if (mode === f.mode || !MODES.some(([m]) => m === mode)) return undefined;
  return change(
    app,
    (id) => mailboxes(app, 'PUT', boxPath(id, '/filters/settings'), { filterMode: mode }),
    (reply) => {
      f.mode = reply?.filter_mode || mode;
    },
  );
}

async function addRule(app) {
  const f = filtersState(app);
  const field = byId(app, 'mb-f-value');
  if (f.busy || !field) return;
  const value = field.value.trim();
  if (!value) {
    showError(app, 'Add a few words to look for.');
    field.focus();
    return;
  }
  const body = {
    action: actionForMode(f.mode),
    field: byId(app, 'mb-f-field')?.value || 'subject_or_body',
    operator: 'contains',
    value,
  };
  const done = await change(
    app,
    (id) => mailboxes(app, 'POST', boxPath(id, '/filters'), body),
    (reply) => {
      if (reply?.filter) f.filters = [...f.filters, reply.filter];
    },
  );
  if (done && byId(app, 'mb-f-value')) byId(app, 'mb-f-value').value = '';
}

function toggleRule(app, filterId) {
  const f = filtersState(app);
  const rule = f.filters.find((r) => String(r.id) === String(filterId));
  if (!rule) return undefined;
  return change(
    app,
    (id) => mailboxes(app, 'PUT', boxPath(id, `/filters/${enc(rule.id)}`), { enabled: rule.enabled === false }),
    (reply) => {
      if (reply?.filter) f.filters = f.filters.map((r) => (String(r.id) === String(rule.id) ? reply.filter : r));
    },
  );
}

function removeRule(app, filterId) {
  const f = filtersState(app);
  const rule = f.filters.find((r) => String(r.id) === String(filterId));
  if (!rule) return undefined;
  return change(
    app,
    (id) => mailboxes(app, 'DELETE', boxPath(id, `/filters/${enc(rule.id)}`)),
    () => {
      f.filters = f.filters.filter((r) => r !== rule).map((r, i) => ({ ...r, position: i }));
    },
  );
}

async function dropped(app) {
  const f = filtersState(app);
  const list = byId(app, 'mb-f-list');
  if (!list || !f.mailboxId) return;
  const order = Array.from(list.querySelectorAll('.mb-rule'), (el) => el.getAttribute('data-filter-id'));
  if (order.join('\n') === f.filters.map((r) => String(r.id)).join('\n')) return;
  const mailboxId = f.mailboxId;
  clearError(app);
  try {
    const reply = await mailboxes(app, 'POST', boxPath(mailboxId, '/filters/reorder'), { order });
    if (f.mailboxId !== mailboxId) return;
    // Without the rules in the reply, the order the user dropped stands.
    const rules = new Map(f.filters.map((r) => [String(r.id), r]));
    f.filters = Array.isArray(reply?.filters) ? reply.filters : order.map((id) => rules.get(id)).filter(Boolean);
    drawRules(app);
    showToast(app, 'Order updated — top rules run first.', 'success');
  } catch (err) {
    if (f.mailboxId !== mailboxId) return;
    showError(app, errorText(err));
    drawRules(app);
  }
}

function usePreset(app, field) {
  const select = byId(app, 'mb-f-field');
  const input = byId(app, 'mb-f-value');
  if (!select || !input) return;
  select.value = field;
  input.placeholder = field === 'from' ? SENDER_PLACEHOLDER : VALUE_PLACEHOLDER;
  input.focus();
  input.scrollIntoView?.({ block: 'nearest' });
}

async function testSample(app) {
  const f = filtersState(app);
  const result = byId(app, 'mb-t-result');
  if (!f.mailboxId || !result) return;
  clearError(app);
  const body = {
    from: byId(app, 'mb-t-from')?.value ?? '',
    subject: byId(app, 'mb-t-subject')?.value ?? '',
    text: byId(app, 'mb-t-text')?.value ?? '',
  };
  try {
    const reply = await mailboxes(app, 'POST', boxPath(f.mailboxId, '/filters/test'), body);
    const kept = reply?.kept === true;
    result.className = `mb-tester-result ${kept ? 'kept' : 'ignored'}`;
    result.innerHTML = `<i class="bi bi-${kept ? 'check-circle' : 'dash-circle'}"></i> <span></span>`;
    result.querySelector('span').textContent = reply?.summary || (kept ? 'Kept' : 'Ignored');
  } catch (err) {
    showError(app, errorText(err));
  }
}

export const FILTER_ACTIONS = {
  mbManageFilters: (app, el) => openFilters(app, el.getAttribute('data-mailbox-id')),
  mbFiltersClose: (app) => closeFilters(app),
  mbFilterMode: (app, el) => setMode(app, el.getAttribute('data-mode')),
  mbAddRule: (app) => addRule(app),
  mbRuleValueKey: (app, _el, e) => {
    if (e.key !== 'Enter') return undefined;
    e.preventDefault();
    return addRule(app);
  },
  mbToggleRule: (app, el) => toggleRule(app, el.getAttribute('data-filter-id')),
  mbRemoveRule: (app, el) => removeRule(app, el.getAttribute('data-filter-id')),
  mbRulePreset: (app, el) => usePreset(app, el.getAttribute('data-field')),
  mbTestFilters: (app) => testSample(app),
};
