// The Agent Inbox: the list, the unread badge, the screen with its quick submit, acknowledgement.
import { invoke, trackEvent } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { showToast } from '../kit/toast.js';
import { renderPanel } from '../spine/frame.js';
import { inboxState } from './state.js';

const INTENTS = {
  'desktop-quick-task': ['quick', '💬'],
  'kitebin-upload': ['upload', '📁'],
  'page-save': ['save', '🔖'],
  screenshot: ['screenshot', '📸'],
};

export function intentLabel(intent) {
  if (!intent) return { label: '', icon: '📬' };
  const known = INTENTS[intent];
  if (known) return { label: known[0], icon: known[1] };
  return { label: String(intent).replace(/_/g, ' '), icon: '📬' };
}

export function badgeText(count) {
  if (!(count > 0)) return '';
  return count > 99 ? '99+' : String(count);
}

export function updateInboxBadge(app, count) {
  const badge = app.doc.getElementById('inbox-badge');
  if (!badge) return;
  const text = badgeText(count);
  badge.textContent = text;
  badge.classList.toggle('hidden', !text);
}

// Loads overlap (the pollers, the refresh, an acknowledgement): an answer overtaken by a newer load
// leaves the list as that one has it.
export async function loadInboxItems(app, { throwOnError = false } = {}) {
  const s = inboxState(app);
  const seq = s.loadSeq + 1;
  s.loadSeq = seq;
  const newest = () => seq === s.loadSeq;
  try {
    const items = await invoke(app, 'list_inbox_items');
    if (!newest()) return true;
    s.items = Array.isArray(items) ? items : [];
    const count = s.items.filter((i) => i?.status === 'pending').length;
    invoke(app, 'set_agent_unread', { count }).catch(() => {});
    updateInboxBadge(app, count);
    return true;
  } catch (err) {
    app.log.error(`Inbox did not load: ${errorText(err)}`);
    if (newest()) {
      s.items = [];
      updateInboxBadge(app, 0);
    }
    if (throwOnError) throw err;
    return false;
  }
}

export function redrawInboxIfShown(app) {
  if (app.state.panel === 'inbox') renderPanel(app, 'inbox');
}

function rowHtml(app, item) {
  const { label, icon } = intentLabel(item.intent);
  const text = item.selected_text || item.page_title || item.source_url || 'Untitled';
  const done = item.status === 'done';
  return `<div class="inbox-row${done ? ' is-done' : ''}">
  <span class="inbox-icon">${icon}</span>
  <div class="inbox-main">
    <div class="inbox-text">${escapeHtml(text)}</div>
    <div class="inbox-meta"
    >${
      label
        ? `<span class="inbox-tag"
    >${escapeHtml(label)}</span>`
        : ''
    }<span class="inbox-time"
      >${escapeHtml(formatRelativeTime(item.created_at, app.clock.now()))}</span
      >${
        item.source_url
          ? `<span class="inbox-url"
    >${escapeHtml(item.source_url)}</span>`
          : ''
      }</div>
  </div>
  ${
    done
      ? ''
      : `<button type="button" class="btn btn-small inbox-ack" data-action="ackItem"
      data-item-id="${escapeHtml(item.id)}">✓ Done</button>`
  }
</div>`;
}

export function renderInbox(app) {
  const items = inboxState(app).items;
  const pending = items.filter((i) => i?.status === 'pending');
  const done = items.filter((i) => i?.status === 'done');
  return `<section class="screen inbox-screen">
  <header class="screen-head">
    <h2>Agent Inbox</h2>
    <button type="button" class="icon-btn" data-action="refreshInbox" title="Refresh"><i id="inbox-refresh-icon"
        class="bi bi-arrow-clockwise"></i></button>
  </header>
  <p class="muted screen-sub">Same inbox as your browser extension — tasks go to your Norvane agent.</p>
  <div class="quick-submit">
    <input id="quick-task-input" type="text" placeholder="Send a quick task to your agent…"
        data-on-keydown="quickTaskKey" autocomplete="off">
    <button type="button" class="btn btn-primary" data-action="submitQuickTaskFromInput">Send</button>
  </div>
  ${
    pending.length
      ? `<div class="inbox-label">Pending · ${pending.length}</div
  >${pending.map((i) => rowHtml(app, i)).join('')}`
      : `<div class="empty-state"
  >Inbox is clear</div>`
  }
  ${
    done.length
      ? `<div class="inbox-label">Done · ${done.length}</div
  >${done.map((i) => rowHtml(app, i)).join('')}`
      : ''
  }
</section>`;
}

export async function refreshInbox(app) {
  const icon = () => app.doc.getElementById('inbox-refresh-icon');
  icon()?.classList.add('spinning');
  try {
    await loadInboxItems(app);
    redrawInboxIfShown(app);
  } finally {
    icon()?.classList.remove('spinning');
  }
}

export async function ackItem(app, itemId) {
  try {
    await invoke(app, 'ack_inbox_item', { itemId });
    showToast(app, 'Marked as done', 'success');
    await loadInboxItems(app);
    redrawInboxIfShown(app);
  } catch (err) {
    showToast(app, `Failed: ${errorText(err)}`, 'error');
  }
}

// Shared with the Quick Task overlay.
export async function sendQuickTask(app, text, { quiet = false } = {}) {
  try {
    await invoke(app, 'submit_to_inbox', {
      payload: {
        source_url: null,
        page_title: null,
        selected_text: text,
        intent: 'desktop-quick-task',
        payload: { text, source: 'desktop-app' },
        tags: ['desktop', 'quick-task'],
        notes: null,
      },
    });
    trackEvent(app, 'desktop_quick_task_sent', { has_source_url: false });
    showToast(app, 'Task sent to agent', 'success');
    await loadInboxItems(app);
    redrawInboxIfShown(app);
    return true;
  } catch (err) {
    if (!quiet) showToast(app, `Failed to send: ${errorText(err)}`, 'error');
    return false;
  }
}

export async function submitQuickTaskFromInput(app) {
  const input = app.doc.getElementById('quick-task-input');
  const text = (input?.value ?? '').trim();
  if (!text) return;
  input.value = '';
  await sendQuickTask(app, text);
}

export const inboxScreen = { render: renderInbox };
