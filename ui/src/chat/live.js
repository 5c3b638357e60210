// Live conversations: the second event stream that follows a public (or cross-surface synced)
// conversation, its reconnection, and the resynchronisation of the open conversation.
import { invoke } from '../kit/bridge.js';
import { makeId, messageView, enc, quickChatApi, qcState } from './state.js';
import { drawMessages } from './chat.js';
import { drawHistory, searchActive, listChanged } from './history.js';

export const LIVE_FIRST_DELAY_MS = 1000;
export const LIVE_MAX_DELAY_MS = 30_000;
export const RESYNC_GAP_MS = 1500;

const live = (qc) => (qc.live ??= { delay: LIVE_FIRST_DELAY_MS, sawReady: false, timer: null, lastResync: 0 });

export const liveWanted = (qc) =>
  !!qc.conversationId &&
  !String(qc.conversationId).startsWith('pending-') &&
  (qc.share?.is_public === true || qc.crossSurfaceSync === true);

export function syncLiveStream(app) {
  if (liveWanted(qcState(app))) startLive(app);
  else stopLive(app);
}

export function startLive(app) {
  const qc = qcState(app);
  const l = live(qc);
  if (qc.liveReqId || !qc.conversationId) return;
  if (l.timer != null) app.clock.clearTimeout(l.timer);
  l.timer = null;
  const requestId = makeId(app, 'qc_');
  const conversationId = qc.conversationId;
  qc.liveReqId = requestId;
  qc.liveMyParticipantId = null;
  const end = () => liveEnded(app, requestId, conversationId);
  invoke(app, 'quick_chat_live_stream', { requestId, conversationId }).then(end, end);
}

function liveEnded(app, requestId, conversationId) {
  const qc = qcState(app);
  const l = live(qc);
  if (qc.liveReqId !== requestId) return;
  qc.liveReqId = null;
  if (!liveWanted(qc) || qc.conversationId !== conversationId) {
    qc.liveReconnecting = false;
    paintLive(app);
    return;
  }
  qc.liveReconnecting = true;
  paintLive(app);
  const wait = l.delay;
  l.delay = Math.min(LIVE_MAX_DELAY_MS, l.delay * 2);
  l.timer = app.clock.setTimeout(async () => {
    l.timer = null;
    if (!liveWanted(qc) || qc.conversationId !== conversationId) {
      qc.liveReconnecting = false;
      paintLive(app);
      return;
    }
    try {
      await app.session?.ensureFreshToken?.();
    } catch {
      // the stream reports its own failure
    }
    if (liveWanted(qc) && qc.conversationId === conversationId) startLive(app);
  }, wait);
}

export function stopLive(app) {
  const qc = qcState(app);
  const l = live(qc);
  if (l.timer != null) app.clock.clearTimeout(l.timer);
  l.timer = null;
  l.delay = LIVE_FIRST_DELAY_MS;
  l.sawReady = false;
  qc.liveReconnecting = false;
  const open = qc.liveReqId;
  if (open) {
    qc.liveReqId = null;
    invoke(app, 'quick_chat_cancel', { requestId: open }).catch(() => {});
  }
}

const myOwnReplyRunning = (qc) => qc.sending || !!qc.foregroundReqId;

function isMine(qc, data) {
  if (data.senderClientId) return data.senderClientId === qc.myClientId;
  return !!data.senderParticipantId && data.senderParticipantId === qc.liveMyParticipantId;
}

const endsWithPlaceholder = (qc) => qc.messages[qc.messages.length - 1]?.pending === true;

export function onQuickChatLive(app, payload) {
  const qc = qcState(app);
  if (!payload || !qc.liveReqId || payload.request_id !== qc.liveReqId) return;
  const data = payload.data && typeof payload.data === 'object' ? payload.data : {};
  const l = live(qc);
  switch (payload.event) {
    case 'ready': {
      qc.liveMyParticipantId = data.youParticipantId ?? null;
      l.delay = LIVE_FIRST_DELAY_MS;
      qc.liveReconnecting = false;
      paintLive(app);
      if (qc.messages.length) drawMessages(app);
      if (l.sawReady) resyncLive(app, { force: true });
      l.sawReady = true;
      return;
    }
    case 'title': {
      if (!data.title) return;
      for (const c of [...qc.conversations, ...(qc.historyResults ?? [])])
        if (c.id === qc.conversationId) c.title = data.title;
      if (!searchActive(app)) drawHistory(app);
      listChanged(app);
      return;
    }
    case 'turn_start':
      if (isMine(qc, data) || myOwnReplyRunning(qc) || endsWithPlaceholder(qc)) return;
      qc.messages.push({ role: 'assistant', content: '', pending: true });
      drawMessages(app);
      return;
    case 'turn_done':
      if (isMine(qc, data)) return;
      if (endsWithPlaceholder(qc) && !qc.messages[qc.messages.length - 1].content) qc.messages.pop();
      drawMessages(app);
      return;
    case 'message': {
      const m = data.message;
      if (isMine(qc, data) || myOwnReplyRunning(qc) || !m || typeof m !== 'object') return;
      const view = messageView(m);
      if (view.role === 'assistant' && endsWithPlaceholder(qc)) {
        const { role, content, id, model, cost_micros: cost, created_at: at } = view;
        qc.messages[qc.messages.length - 1] = {
          role,
          content,
          id,
          model,
          cost_micros: cost,
          created_at: at,
          mentions: [],
          attachments: [],
        };
      } else if (view.id != null && qc.messages.some((x) => x.id === view.id)) {
        return;
      } else {
        qc.messages.push(view);
      }
      drawMessages(app);
      return;
    }
    default:
      return;
  }
}

// Merges what the service holds into the open conversation: the service's messages, then mine that
// it does not know yet.
export function mergeMessages(mine, theirs) {
  const ids = new Set(theirs.filter((m) => m.id != null).map((m) => m.id));
  const lastAt = theirs[theirs.length - 1]?.created_at;
  const kept = [];
  for (let i = mine.length - 1; i >= 0; i--) {
    const m = mine[i];
    if (m.id != null && ids.has(m.id)) break;
    if (m.id != null && m.created_at && lastAt && String(m.created_at) < String(lastAt)) break;
    kept.unshift(m);
  }
  return [...theirs, ...kept];
}

const lastId = (list) => {
  for (let i = list.length - 1; i >= 0; i--) if (list[i]?.id != null) return list[i].id;
  return undefined;
};

export async function resyncLive(app, { force = false } = {}) {
  const qc = qcState(app);
  const l = live(qc);
  if (!force) {
    const now = app.clock.now();
    if (l.lastResync && now - l.lastResync < RESYNC_GAP_MS) return;
    l.lastResync = now;
  }
  if (!liveWanted(qc) || myOwnReplyRunning(qc)) return;
  const id = qc.conversationId;
  try {
    const reply = await quickChatApi(app, 'GET', `/app/quick-chat/conversations/${enc(id)}`);
    if (qc.conversationId !== id) return;
    const raw = Array.isArray(reply?.messages) ? reply.messages : [];
    if (lastId(raw) === lastId(qc.messages)) return;
    qc.messages = mergeMessages(qc.messages, raw.map(messageView));
    drawMessages(app);
    qc.unreadConvIds.delete(id);
  } catch {
    // the next resync tries again
  }
}

// The live-share controls: private (lock) or live (broadcast), reconnecting shown while it waits.
// The composer's toggle and the header's share button show whether the conversation is live.
export function paintLive(app) {
  const qc = qcState(app);
  const pub = qc.share?.is_public === true;
  let title = 'Live — manage sharing';
  let icon = 'bi-broadcast';
  if (!pub) {
    title = 'Share as a live link (currently private)';
    icon = 'bi-lock';
  } else if (qc.liveReconnecting) {
    title = 'Live — reconnecting…';
    icon = 'bi-arrow-repeat';
  }
  for (const id of ['qc-live-toggle', 'qc-header-share-btn']) {
    const el = app.doc.getElementById(id);
    if (!el) continue;
    const header = id === 'qc-header-share-btn';
    el.classList.toggle('is-live', pub);
    el.title = header && !pub ? 'Share this conversation' : title;
    el.innerHTML = `<i class="bi ${header && !pub ? 'bi-share' : icon}"></i>`;
  }
}
