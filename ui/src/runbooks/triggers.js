// The triggers dialog of a runbook: schedule, webhook with its secret, postback and the inboxes that
// run it.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { runbooksRequest, mailboxesRequest } from '../kit/requests.js';
import { rbState, enc } from './state.js';
import { closeDialog, copyWithToast, dialogTurn, docsBtn, helpBtn, showDialog } from './parts.js';
import { redrawHead } from './runbooks.js';

const byId = (app, id) => app.doc.getElementById(id);
const rbId = (app) => rbState(app).current?.runbook?.id;
const toastErr = (app, err, fallback) => showToast(app, errorText(err) || fallback || 'Something went wrong', 'error');

const ZONES = [
  'America/New_York',
  'America/Chicago',
  'America/Denver',
  'America/Los_Angeles',
  'America/Phoenix',
  'America/Anchorage',
  'Pacific/Honolulu',
  'UTC',
  'Europe/London',
  'Europe/Paris',
  'Europe/Berlin',
  'Asia/Kolkata',
  'Asia/Singapore',
  'Asia/Tokyo',
  'Australia/Sydney',
];

export function zoneList(saved, system) {
  const list = [...ZONES];
  for (const z of [saved, system]) if (z && !list.includes(z)) list.unshift(z);
  return list;
}

export function minuteOptions(saved) {
  const list = Array.from({ length: 12 }, (_, i) => i * 5);
  const m = Number(saved);
  if (Number.isInteger(m) && m >= 0 && m < 60 && !list.includes(m)) list.push(m);
  return list.sort((a, b) => a - b);
}

export const hourLabel = (h) => `${h % 12 === 0 ? 12 : h % 12} ${h < 12 ? 'AM' : 'PM'}`;

const DAYS = [
  ['S', 'Sun'],
  ['M', 'Mon'],
  ['T', 'Tue'],
  ['W', 'Wed'],
  ['T', 'Thu'],
  ['F', 'Fri'],
  ['S', 'Sat'],
];

function systemZone(app) {
  try {
    return new app.win.Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    try {
      return Intl.DateTimeFormat().resolvedOptions().timeZone;
    } catch {
      return '';
    }
  }
}

function section(key, title, optional, inner) {
  return `<div class="rb-trig-section"
      ><div class="rb-trig-head"
        ><strong>${title}</strong
      >${
        optional
          ? ` <span class="muted"
  >optional</span>`
          : ''
      }${helpBtn(key)}${docsBtn(key)}</div>${inner}</div>`;
}

function triggersHtml(app, t) {
  const sc = t.schedule ?? {};
  const wh = t.webhook ?? {};
  const kind = ['hourly', 'daily', 'weekly'].includes(sc.kind) ? sc.kind : 'daily';
  const hour = Number.isInteger(sc.at_hour) ? sc.at_hour : 9;
  const minute = Number.isInteger(sc.at_minute) ? sc.at_minute : 0;
  const zone = sc.timezone || 'America/Chicago';
  const days = new Set(Array.isArray(sc.days_of_week) ? sc.days_of_week.map(Number) : []);
  const auth = wh.auth === 'none' ? 'none' : 'secret';
  const next = sc.next_run_at ? new Date(sc.next_run_at).toLocaleString() : '';
  const schedule = `<label
      ><input type="checkbox" id="rb-t-sched"
          data-on-change="rbTriggersRedraw"${sc.enabled ? ' checked' : ''}> On</label>
    <div id="rb-t-sched-body"${sc.enabled ? '' : ' class="hidden"'}>
      <label>How often <select id="rb-t-kind"
          data-on-change="rbTriggersRedraw"
        >${['hourly', 'daily', 'weekly']
          .map(
            (k) => `<option value="${k}"${k === kind ? ' selected' : ''}
      >${k[0].toUpperCase() + k.slice(1)}</option>`,
          )
          .join('')}</select
      ></label>
      <div id="rb-t-days-row"${kind === 'weekly' ? '' : ' class="hidden"'}
      >On days ${DAYS.map(
        ([l, n], i) => `<button type="button"
          class="rb-day${days.has(i) ? ' on' : ''}" title="${n}" data-action="rbToggleDay"
          data-day="${i}">${l}</button>`,
      ).join('')}</div
      >
      <div>At <select id="rb-t-hour"${kind === 'hourly' ? ' class="hidden"' : ''}
        >${Array.from(
          { length: 24 },
          (_, h) => `<option value="${h}"${h === hour ? ' selected' : ''}
      >${hourLabel(h)}</option>`,
        ).join('')}</select
        >
        <select id="rb-t-minute">${minuteOptions(minute)
          .map((m) => `<option value="${m}"${m === minute ? ' selected' : ''}>:${String(m).padStart(2, '0')}</option>`)
          .join('')}</select>
        <select id="rb-t-zone">${zoneList(sc.timezone, systemZone(app))
          .map((z) => `<option value="${escapeHtml(z)}"${z === zone ? ' selected' : ''}>${escapeHtml(z)}</option>`)
          .join('')}</select></div>
      ${
        sc.summary
          ? `<div class="muted rb-t-preview"
      >${escapeHtml(sc.summary)}${next ? ` · next: ${escapeHtml(next)}` : ''}</div>`
          : ''
      }
    </div>`;
  const webhook = `<label
      ><input type="checkbox" id="rb-t-hook"
          data-on-change="rbTriggersRedraw"${wh.enabled ? ' checked' : ''}> On</label>
    <div id="rb-t-hook-body"${wh.enabled ? '' : ' class="hidden"'}>
      <div>POST to this URL to run the runbook</div>
      <div class="rb-copy-row"
          ><input id="rb-t-url" readonly value="${escapeHtml(wh.url ?? '')}"
          ><button type="button" class="btn btn-sm" data-action="rbCopyField" data-field="rb-t-url">Copy</button
      ></div>
      <div>Authentication</div>
      <label
          ><input type="radio" name="rb-t-auth" value="secret"
              data-on-change="rbTriggersRedraw"${auth === 'secret' ? ' checked' : ''}> Require a secret</label>
      <label
          ><input type="radio" name="rb-t-auth" value="none"
              data-on-change="rbTriggersRedraw"${auth === 'none' ? ' checked' : ''}
        > No authentication (anyone with the URL can run it)</label>
      <div id="rb-t-secret-row"${auth === 'secret' ? '' : ' class="hidden"'}>Secret
        <div class="rb-copy-row"
            ><input id="rb-t-secret" readonly value="${escapeHtml(wh.secret ?? '')}"
            ><button type="button" class="btn btn-sm" data-action="rbCopyField" data-field="rb-t-secret">Copy</button
            ><button type="button" class="btn btn-sm" id="rb-t-regen"
                data-action="rbRegenerateSecret">Regenerate</button
        ></div>
        <div class="muted"
        >Send it as Authorization: Bearer &lt;secret&gt;, an X-Runbook-Secret header, or ?secret=.</div></div>
    </div>`;
  const postback = `<input id="rb-t-postback" placeholder="https://example.com/runbook-finished"
      value="${escapeHtml(t.postback_url ?? '')}">
    <div class="muted"
    >When a run finishes, we POST a summary here (task sequence, count, status, timestamps). A webhook's <code
      >data</code> is echoed back.</div>`;
  const inbox = `<div class="muted"
  >Run this runbook when an email lands in an inbox. The email (sender, recipient, subject, body) is handed to the runbook's tasks.</div
    ><div id="rb-t-inboxes" class="muted">Loading inboxes…</div>`;
  return `<div class="modal-head"><h3>Triggers</h3></div><div class="modal-body rb-triggers">
    <p class="muted">Run this runbook automatically — on a schedule, or from another system via a webhook.</p>
    ${section('schedule', 'Schedule', false, schedule)}${section('webhook', 'Webhook', false, webhook)}${section('postback', 'Completion postback', true, postback)}${section('inbox', 'Agent inbox', true, inbox)}
  </div
    ><div class="modal-foot"
      ><button type="button" class="btn" data-action="rbCloseDialog">Cancel</button
      ><button type="button" class="btn btn-primary" id="rb-t-save" data-action="rbSaveTriggers">Save</button
  ></div>`;
}

async function openTriggers(app) {
  const id = rbId(app);
  showDialog(app, '<div class="modal-head"><h3>Triggers</h3></div><div class="modal-body muted">Loading…</div>');
  const turn = dialogTurn(app);
  let t;
  try {
    const reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}/triggers`);
    t = reply?.triggers ?? {};
  } catch (err) {
    if (dialogTurn(app) !== turn) return;
    toastErr(app, err);
    closeDialog(app);
    return;
  }
  if (dialogTurn(app) !== turn) return;
  showDialog(app, triggersHtml(app, t));
  const sc = t.schedule ?? {};
  const set = (id, v) => {
    const el = byId(app, id);
    if (el) el.value = String(v);
  };
  set('rb-t-kind', ['hourly', 'daily', 'weekly'].includes(sc.kind) ? sc.kind : 'daily');
  set('rb-t-hour', Number.isInteger(sc.at_hour) ? sc.at_hour : 9);
  set('rb-t-minute', Number.isInteger(sc.at_minute) ? sc.at_minute : 0);
  set('rb-t-zone', sc.timezone || 'America/Chicago');
  await loadInboxes(app);
}

function triggersRedraw(app) {
  const sched = byId(app, 'rb-t-sched')?.checked;
  const kind = byId(app, 'rb-t-kind')?.value;
  byId(app, 'rb-t-sched-body')?.classList.toggle('hidden', !sched);
  byId(app, 'rb-t-days-row')?.classList.toggle('hidden', kind !== 'weekly');
  byId(app, 'rb-t-hour')?.classList.toggle('hidden', kind === 'hourly');
  byId(app, 'rb-t-hook-body')?.classList.toggle('hidden', !byId(app, 'rb-t-hook')?.checked);
  const auth = app.doc.querySelector('input[name="rb-t-auth"]:checked')?.value ?? 'secret';
  byId(app, 'rb-t-secret-row')?.classList.toggle('hidden', auth !== 'secret');
}

export function triggersBody(app) {
  const days = Array.from(app.doc.querySelectorAll('.rb-day.on'), (b) => Number(b.getAttribute('data-day')));
  return {
    scheduleEnabled: !!byId(app, 'rb-t-sched')?.checked,
    scheduleKind: byId(app, 'rb-t-kind')?.value ?? 'daily',
    atHour: Number(byId(app, 'rb-t-hour')?.value ?? 9),
    atMinute: Number(byId(app, 'rb-t-minute')?.value ?? 0),
    timezone: byId(app, 'rb-t-zone')?.value ?? 'America/Chicago',
    daysOfWeek: days,
    webhookEnabled: !!byId(app, 'rb-t-hook')?.checked,
    webhookAuth: app.doc.querySelector('input[name="rb-t-auth"]:checked')?.value ?? 'secret',
    postbackUrl: byId(app, 'rb-t-postback')?.value ?? '',
  };
}

// The head's badges follow the triggers as the service now has them.
async function refreshBadges(app, id) {
  let reply;
  try {
    reply = await runbooksRequest(app, 'GET', `/app/runbooks/${enc(id)}`);
  } catch {
    return;
  }
  const s = rbState(app);
  if (s.view !== 'detail' || String(rbId(app)) !== String(id) || !reply?.runbook) return;
  s.current.runbook = reply.runbook;
  const i = s.runbooks.findIndex((r) => String(r.id) === String(id));
  if (i >= 0) s.runbooks[i] = { ...s.runbooks[i], ...reply.runbook };
  redrawHead(app);
}

async function saveTriggers(app) {
  const btn = byId(app, 'rb-t-save');
  const id = rbId(app);
  if (btn) btn.disabled = true;
  try {
    await runbooksRequest(app, 'PUT', `/app/runbooks/${enc(id)}/triggers`, triggersBody(app));
    closeDialog(app);
    showToast(app, 'Triggers saved.', 'success');
    await refreshBadges(app, id);
  } catch (err) {
    if (btn) btn.disabled = false;
    toastErr(app, err);
  }
}

async function regenerate(app) {
  const btn = byId(app, 'rb-t-regen');
  if (btn) btn.disabled = true;
  try {
    const reply = await runbooksRequest(app, 'POST', `/app/runbooks/${enc(rbId(app))}/triggers/regenerate-secret`, {});
    const field = byId(app, 'rb-t-secret');
    if (field) field.value = reply?.triggers?.webhook?.secret ?? '';
    showToast(app, 'New secret generated.', 'success');
  } catch (err) {
    toastErr(app, err);
  }
  if (btn) btn.disabled = false;
}

// Reloads of the picker overlap (attaching, then detaching at once): only the newest draws.
async function loadInboxes(app) {
  const host = byId(app, 'rb-t-inboxes');
  if (!host) return;
  const id = String(rbId(app));
  const s = rbState(app);
  const seq = (s.inboxPickerSeq ?? 0) + 1;
  s.inboxPickerSeq = seq;
  let boxes;
  try {
    const reply = await mailboxesRequest(app, 'GET', '/app/mailboxes');
    boxes = Array.isArray(reply) ? reply : Array.isArray(reply?.mailboxes) ? reply.mailboxes : [];
  } catch {
    if (seq === s.inboxPickerSeq) host.textContent = "Couldn't load inboxes.";
    return;
  }
  if (seq !== s.inboxPickerSeq) return;
  host.classList.remove('muted');
  const mine = boxes.filter((b) => String(b.runbook?.id ?? '') === id);
  const others = boxes.filter((b) => String(b.runbook?.id ?? '') !== id);
  let top;
  if (!boxes.length) top = '<div class="muted">No inboxes yet. Create one to trigger this runbook by email.</div>';
  else if (!mine.length) top = '<div class="muted">No inbox fires this runbook yet — attach one below.</div>';
  else
    top = mine
      .map(
        (b) =>
          `<span class="rb-chip">${escapeHtml(b.email_address)}<button type="button" class="icon-btn" title="Detach"
              data-action="rbDetachInbox" data-mailbox-id="${escapeHtml(b.id)}">×</button></span>`,
      )
      .join('');
  const select = others.length
    ? `<select id="rb-t-attach" data-on-change="rbAttachInbox"
        ><option value="">+ Attach an inbox…</option
      >${others
        .map(
          (b) => `<option value="${escapeHtml(b.id)}"
    >${escapeHtml(b.email_address)}${b.runbook?.id ? escapeHtml(` (moves from ${b.runbook.name ?? ''})`) : ''}</option>`,
        )
        .join('')}</select>`
    : '';
  host.innerHTML = `${top}${select}<button type="button" class="btn btn-sm"
      data-action="rbCreateInbox">Create a new inbox</button>`;
}

async function setInbox(app, mailboxId, runbookId) {
  const id = rbId(app);
  try {
    await mailboxesRequest(app, 'PUT', `/app/mailboxes/${enc(mailboxId)}`, { runbookId });
    showToast(app, runbookId ? 'Inbox attached.' : 'Inbox detached.', 'success');
  } catch (err) {
    toastErr(app, err);
  }
  await loadInboxes(app);
  await refreshBadges(app, id);
}

export const TRIGGER_ACTIONS = {
  rbTriggers: (app) => openTriggers(app),
  rbTriggersRedraw: (app) => triggersRedraw(app),
  rbToggleDay: (app, el) => el.classList.toggle('on'),
  rbSaveTriggers: (app) => saveTriggers(app),
  rbRegenerateSecret: (app) => regenerate(app),
  rbCopyField: async (app, el) => {
    const field = byId(app, el.getAttribute('data-field'));
    if (!field) return;
    if (!(await copyWithToast(app, field.value))) field.select?.();
  },
  rbAttachInbox: (app, el) => (el.value ? setInbox(app, el.value, rbId(app)) : undefined),
  rbDetachInbox: (app, el) => setInbox(app, el.getAttribute('data-mailbox-id'), null),
  rbCreateInbox: (app) => {
    const id = rbId(app);
    const name = rbState(app).current?.runbook?.name ?? '';
    closeDialog(app);
    return app.screens.mailboxes.createInboxForRunbook({ id, name });
  },
};
