// The activity dialog of one inbox: mail received and ignored, runbooks run or skipped, errors,
// 25 at a time.
import { escapeHtml, errorText } from '../kit/text.js';
import { shortAgo } from '../kit/time.js';
import { showMarkupDialog } from '../kit/dialog.js';
import {
  mbState,
  activityState,
  createActivityState,
  mailboxes,
  boxPath,
  closeOtherDialogs,
  eventLabel,
  EVENT_TYPES,
} from './state.js';
import { showErrorLine, clearErrorLine, removeDialog } from './parts.js';

const ID = 'mb-activity';
const byId = (app, id) => app.doc.getElementById(id);

export function openActivity(app, mailboxId) {
  const box = mbState(app).mailboxes.find((b) => String(b.id) === String(mailboxId));
  if (!box) return undefined;
  closeOtherDialogs(app, null);
  Object.assign(activityState(app), createActivityState(), {
    mailboxId: String(box.id),
    email: box.email_address ?? '',
  });
  showMarkupDialog(app, {
    id: ID,
    close: () => closeActivity(app),
    html: `<div class="modal-panel mb-dialog mb-activity" role="document">
  <div class="modal-head"
      ><div
        ><h3>Inbox activity</h3
        ><div id="mb-a-address" class="muted mb-dialog-address"></div
    ></div>
    <button type="button" class="modal-close" aria-label="Close" data-action="mbActivityClose">✕</button></div>
  <div class="modal-body">
    <p class="muted"
    >Recent activity for this inbox — emails received, ones ignored by your filters, runbooks that ran, and any errors.</p
    >
    <div id="mb-a-error" class="mb-error-line hidden" role="alert"></div>
    <div id="mb-a-list" class="mb-events"></div>
    <div id="mb-a-empty"
        class="mb-events-empty muted hidden">No activity yet. Once email arrives at this inbox, you’ll see it here.</div
    >
    <button type="button" id="mb-a-more" class="btn btn-small hidden" data-action="mbActivityMore">Load more</button>
  </div>
  <div class="modal-foot"
      ><button type="button" class="btn btn-primary" data-action="mbActivityClose">Done</button
  ></div>
</div>`,
  });
  return loadActivity(app, false);
}

export function closeActivity(app) {
  clearErrorLine(app, activityState(app), 'mb-a-error');
  Object.assign(activityState(app), createActivityState());
  removeDialog(app, ID);
}

async function loadActivity(app, more) {
  const a = activityState(app);
  if (a.busy || !a.mailboxId) return;
  const mailboxId = a.mailboxId;
  const offset = more ? a.events.length : 0;
  a.busy = true;
  draw(app);
  try {
    const reply = await mailboxes(app, 'GET', boxPath(mailboxId, `/logs?limit=${a.limit}&offset=${offset}`));
    if (a.mailboxId !== mailboxId) return;
    const got = Array.isArray(reply?.events) ? reply.events : [];
    a.events = more ? [...a.events, ...got] : got;
    a.total = typeof reply?.total === 'number' ? reply.total : a.events.length;
    a.offset = a.events.length;
    if (reply?.email_address) a.email = reply.email_address;
  } catch (err) {
    if (a.mailboxId === mailboxId) showErrorLine(app, a, 'mb-a-error', errorText(err) || 'Could not load activity.');
  } finally {
    if (a.mailboxId === mailboxId) {
      a.busy = false;
      draw(app);
    }
  }
}

function eventHtml(ev, now) {
  const label = eventLabel(ev.event_type);
  const icon = EVENT_TYPES[ev.event_type]?.[1] ?? 'bi-dot';
  const primary = ev.from_email || ev.detail || label;
  const when = shortAgo(ev.created_at, now);
  const full =
    ev.created_at && !Number.isNaN(new Date(ev.created_at).getTime()) ? new Date(ev.created_at).toLocaleString() : '';
  const after = ev.error
    ? `<div class="mb-event-failure">${escapeHtml(ev.error)}</div>`
    : ev.from_email && ev.detail
      ? `<div class="mb-event-detail muted">${escapeHtml(ev.detail)}</div>`
      : '';
  return `<div class="mb-event mb-event-${escapeHtml(ev.event_type || 'other')}">
    <span class="mb-event-type"><i class="bi ${icon}"></i> ${escapeHtml(label)}</span>
    <div class="mb-event-main">
      <div class="mb-event-head"><span class="mb-event-primary">${escapeHtml(primary)}</span>
        ${when ? `<span class="mb-event-time muted" title="${escapeHtml(full)}">${escapeHtml(when)}</span>` : ''}</div>
      ${ev.subject ? `<div class="mb-event-subject">${escapeHtml(ev.subject)}</div>` : ''}
      ${after}
    </div>
  </div>`;
}

function draw(app) {
  const a = activityState(app);
  if (!byId(app, ID)) return;
  byId(app, 'mb-a-address').textContent = a.email;
  const now = app.clock.now();
  byId(app, 'mb-a-list').innerHTML = a.events.map((ev) => eventHtml(ev, now)).join('');
  byId(app, 'mb-a-empty').classList.toggle('hidden', a.events.length > 0 || a.busy);
  const more = byId(app, 'mb-a-more');
  more.classList.toggle('hidden', !(a.events.length < a.total));
  more.disabled = a.busy;
  more.textContent = a.busy ? 'Loading…' : 'Load more';
}

export const ACTIVITY_ACTIONS = {
  mbViewActivity: (app, el) => openActivity(app, el.getAttribute('data-mailbox-id')),
  mbActivityClose: (app) => closeActivity(app),
  mbActivityMore: (app) => loadActivity(app, true),
};
