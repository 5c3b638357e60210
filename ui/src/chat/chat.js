// The Chats screen: layout, composer, the message area, opening and starting conversations.
import { escapeHtml } from '../kit/text.js';
import { trackEvent, openExternalUrl } from '../kit/bridge.js';
import { switchPanel } from '../spine/frame.js';
import { renderMarkdown } from '../kit/markdown.js';
import { readMentionBox, textToChipsHtml } from '../kit/mentions.js';
import {
  messageView,
  shareFrom,
  defaultShare,
  enc,
  mentionName,
  quickChatApi,
  webAppBase,
  moveToBackground,
  qcState,
} from './state.js';
import { renderCards, renderStreamingCards } from './cards.js';
import { drawHistory } from './history.js';
import { isReady, sentFilesHtml, clearAttachments, drawStrip } from './messages.js';
import { modelButtonHtml, modelChip, costPill } from './models.js';
import { toolbarLeftHtml, toolbarRightHtml, undoButtonHtml, stopTyping } from './tools.js';
import { adCardHtml, armAdCards } from './sponsored.js';
import { headerShareButtonHtml, liveToggleHtml, livePopHtml } from './live-markup.js';

const byId = (app, id) => app.doc.getElementById(id);

export const TEXTS = {
  empty: 'Ask Norvane anything — try "list my files".',
  placeholderEmpty: 'Message Norvane…',
  placeholderMore: 'Keep going…',
  failedEmpty: 'Could not get a response.',
};

export function chatScreenHtml(app) {
  return `<div class="qc-screen" id="qc-screen">
  <div class="qc-header">
    <h2 class="qc-title">Chats</h2>
    <div class="qc-header-actions">
      <button type="button" class="icon-btn" data-action="quickChatNew"
          title="New chat (C)"><i class="bi bi-plus-lg"></i></button>
      <button type="button" class="icon-btn" data-action="quickChatOpenMcpConnections"
          title="MCP connections"><i class="bi bi-plug"></i></button>
      ${headerShareButtonHtml()}
      <button type="button" id="qc-fontsize-btn" class="icon-btn" data-action="quickChatToggleFontSize"
          title="Chat text size"><i class="bi bi-fonts"></i></button>
    </div>
  </div>
  <p class="qc-subtitle muted"
  >Chat with Norvane — it can use your Files, Pages, tasks, calendar, email, and financial data. For a 24/7 autonomous agent, use a Telegram agent.</p
  >
  <div id="qc-messages" class="qc-messages"></div>
  <div class="qc-composer">
    ${undoButtonHtml()}
    <div id="qc-attach-strip" class="qc-attach-strip hidden"></div>
    <div id="qc-input" class="qc-input qc-input-empty" contenteditable="true" role="textbox" aria-multiline="true"
      data-placeholder="${escapeHtml(TEXTS.placeholderEmpty)}" data-on-keydown="quickChatKeydown"
          data-on-input="quickChatComposerInput"></div>
    <div class="qc-toolbar">
      <div class="qc-toolbar-left">${modelButtonHtml(app)}${toolbarLeftHtml()}${projectTemplatesHtml(app)}</div>
      <div class="qc-toolbar-right">
        ${liveToggleHtml()}
        <button type="button" id="qc-attach" class="icon-btn" data-action="quickChatAttachFile"
            title="Attach files"><i class="bi bi-paperclip"></i></button>
        ${toolbarRightHtml(app)}
        <button type="button" id="qc-send" class="qc-send" data-action="quickChatSendOrStop" title="Send"
            disabled><i class="bi bi-arrow-up"></i></button>
      </div>
    </div>
  </div>
  ${livePopHtml()}
</div>`;
}

// The project-templates button shows once the catalogue has loaded; its menu is the templates'.
function projectTemplatesHtml(app) {
  const on = qcState(app).projectTemplatesEnabled;
  return `<div id="qc-projtmpl-wrap" class="qc-projtmpl-wrap${on ? '' : ' hidden'}">
      <button type="button" id="quick-chat-proj-tmpl-btn" class="qc-tool-btn" data-action="quickChatToggleProjTmplMenu"
          title="Project templates"><i class="bi bi-easel"></i><span>Templates</span></button>
      <div id="pjt-quick-menu" class="pjt-quick-menu hidden" role="menu"></div>
    </div>`;
}

// The first drawing of the composer in a page load asks for the catalogue; a failure asks again at the
// next drawing.
async function askForProjectTemplates(app) {
  const qc = qcState(app);
  if (qc.projectTemplatesAsked) return;
  qc.projectTemplatesAsked = true;
  const ok = await app.screens.templates.load();
  qc.projectTemplatesEnabled = ok === true;
  if (!qc.projectTemplatesEnabled) qc.projectTemplatesAsked = false;
  byId(app, 'qc-projtmpl-wrap')?.classList.toggle('hidden', !qc.projectTemplatesEnabled);
}

// A message's text with its tokens drawn as chips, when it came with its mentions.
export function textWithChips(text, mentions) {
  if (!Array.isArray(mentions) || !mentions.length) return escapeHtml(String(text ?? ''));
  return textToChipsHtml(text, mentions);
}

// The composer's text: chips become tokens (and mentions when they have an id).
export const readComposer = readMentionBox;

export function setComposer(app, text, mentions = []) {
  const input = byId(app, 'qc-input');
  if (!input) return;
  // A new text ends the Improve typing effect, which would otherwise write over it.
  stopTyping(app);
  input.innerHTML = textWithChips(text, mentions);
  refreshComposer(app);
  input.focus?.();
  const sel = app.win.getSelection?.();
  if (sel && app.doc.createRange) {
    const r = app.doc.createRange();
    r.selectNodeContents(input);
    r.collapse(false);
    sel.removeAllRanges();
    sel.addRange(r);
  }
}

function composerEmpty(app) {
  const input = byId(app, 'qc-input');
  if (!input) return true;
  const hasChip = !!input.querySelector('.qc-chip');
  const hasText = readComposer(input).text.trim() !== '';
  const ready = qcState(app).pendingAttachments.some(isReady);
  return !hasChip && !hasText && !ready;
}

export function refreshComposer(app) {
  const qc = qcState(app);
  const input = byId(app, 'qc-input');
  if (input) {
    input.setAttribute('data-placeholder', qc.messages.length ? TEXTS.placeholderMore : TEXTS.placeholderEmpty);
    const empty = readComposer(input).text.trim() === '' && !input.querySelector('.qc-chip');
    input.classList.toggle('qc-input-empty', empty);
  }
  const btn = byId(app, 'qc-send');
  if (!btn) return;
  const empty = composerEmpty(app);
  const stop = qc.sending && empty;
  btn.classList.toggle('is-stop', stop);
  btn.title = stop ? 'Stop' : 'Send';
  btn.innerHTML = stop ? '<i class="bi bi-stop-fill"></i>' : '<i class="bi bi-arrow-up"></i>';
  btn.disabled = !stop && empty && !qc.sending;
}

export const sendButtonIsStop = (app) => !!byId(app, 'qc-send')?.classList.contains('is-stop');

function isOtherParticipant(qc, m) {
  return !!qc.liveMyParticipantId && !!m.author_participant_id && m.author_participant_id !== qc.liveMyParticipantId;
}

const typingDots = '<div class="qc-bubble qc-typing"><span></span><span></span><span></span></div>';

function reasoningHtml(m) {
  if (!m.reasoning) return '';
  const thinking = m.streaming && !m.content;
  return `<details class="qc-reasoning"${thinking ? ' open' : ''}
      ><summary class="${thinking ? 'qc-shimmer' : ''}"
    >${
      thinking
        ? `Thinking…<span class="qc-spin"
  ></span>`
        : 'Thoughts'
    }</summary
      ><div class="qc-reasoning-body"></div
  ></details>`;
}

export function elapsed(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function workSummary(m, now) {
  const live = !!m.streaming && !m.content;
  let label = m.workLabel || (live ? 'Building…' : 'Work');
  const open = m.workOpen ?? (live && !m.workLabel);
  if (m.workLabel && !open) {
    const lastLine = String(m.work[m.work.length - 1] ?? '')
      .replace(/^💭\s*/u, '')
      .trim()
      .slice(0, 80);
    if (lastLine && lastLine !== m.workLabel) label += ` ${lastLine}`;
  }
  return { live, open, label, timer: live && m.workStart ? elapsed(now - m.workStart) : null };
}

function workHtml(app, m, i) {
  if (!Array.isArray(m.work) || !m.work.length) return '';
  const w = workSummary(m, app.clock.now());
  return `<details class="qc-work" data-msg="${i}" data-on-toggle-work="1"${w.open ? ' open' : ''}
      ><summary
        ><span class="qc-work-label">${escapeHtml(w.label)}</span
      >${
        w.timer
          ? `<span class="qc-work-timer"
      data-start="${m.workStart}"
  >${w.timer}</span>`
          : ''
      }</summary
      ><pre class="qc-work-body">${escapeHtml(m.work.join('\n'))}</pre
    >${
      w.live
        ? `<span class="qc-spin"
  ></span>`
        : ''
    }</details>`;
}

function messageHtml(app, m, i) {
  const qc = qcState(app);
  if (m.role === 'user') {
    const other = isOtherParticipant(qc, m);
    const hasBody = m.content.trim() !== '' || (m.mentions ?? []).length > 0;
    const body = hasBody ? `<div class="qc-bubble">${textWithChips(m.content, m.mentions)}</div>` : '';
    const del = m.id
      ? `<button type="button" data-action="quickChatDeleteMessage" data-msg="${i}"
          title="Delete"><i class="bi bi-trash"></i></button>`
      : '';
    const actions =
      !other && hasBody
        ? `<div class="qc-msg-actions"
            ><button type="button" data-action="quickChatCopyMessage" data-msg="${i}"
                title="Copy message"><i class="bi bi-clipboard"></i></button
            ><button type="button" data-action="quickChatEditMessage" data-msg="${i}"
                title="Edit"><i class="bi bi-pencil"></i></button
            ><button type="button" data-action="quickChatSaveAsTemplate" data-msg="${i}"
                title="Save as template"><i class="bi bi-bookmark"></i></button>${del}</div>`
        : '';
    const author = other ? `<div class="qc-author">${escapeHtml(m.author_name || 'Guest')}</div>` : '';
    return `<div class="qc-msg ${other ? 'qc-msg-guest' : 'qc-msg-user'}"
        data-msg="${i}">${author}${body}${sentFilesHtml(app, m)}${actions}</div>`;
  }
  if (m.pending) return `<div class="qc-msg qc-msg-assistant" data-msg="${i}">${typingDots}</div>`;
  if (m.failed) {
    return `<div class="qc-msg qc-msg-assistant" data-msg="${i}"
        ><div class="qc-bubble qc-failed">${escapeHtml(m.content || TEXTS.failedEmpty)} <a href="#" class="qc-retry"
            data-action="quickChatRetry">Retry</a></div
    ></div>`;
  }
  if (m.streaming) {
    const bubble = m.content
      ? '<div class="qc-bubble qc-md qc-streaming-bubble"></div>'
      : !m.reasoning && !m.working && !(m.work ?? []).length
        ? typingDots
        : '';
    const working = m.working
      ? `<div class="qc-working"><span class="qc-dots"><span></span><span></span
            ><span></span></span>${escapeHtml(m.working)}</div>`
      : '';
    return `<div class="qc-msg qc-msg-assistant is-streaming"
        data-msg="${i}"
    >${reasoningHtml(m)}${bubble}${workHtml(app, m, i)}${working}${renderStreamingCards(app, m, i)}</div>`;
  }
  const withId = m.id
    ? `<button type="button" data-action="quickChatShareMessage" data-msg="${i}"
        title="Share"><i class="bi bi-share"></i></button
      ><button type="button" data-action="quickChatDeleteMessage" data-msg="${i}"
          title="Delete"><i class="bi bi-trash"></i></button>`
    : '';
  const actions = `<div class="qc-msg-actions"
      ><button type="button" data-action="quickChatCopyMessage" data-msg="${i}"
          title="Copy response"><i class="bi bi-clipboard"></i></button
      ><button type="button" data-action="quickChatCreateTaskFromMsg" data-msg="${i}"
          title="Create task"><i class="bi bi-check2-square"></i></button
      ><button type="button" data-action="quickChatCreatePageFromMsg" data-msg="${i}"
          title="Save as page"
        ><i class="bi bi-file-earmark-plus"></i></button
    >${withId}${modelChip(app, m.model)}${costPill(m.cost_micros)}</div>`;
  return `<div class="qc-msg qc-msg-assistant"
      data-msg="${i}">${reasoningHtml(m)}<div class="qc-bubble qc-md">${renderMarkdown(app, m.content)}</div
    >${workHtml(app, m, i)}${actions}${renderCards(app, m, i)}${adCardHtml(app, m)}</div>`;
}

export function fillStreamingBubble(app) {
  const qc = qcState(app);
  const last = qc.messages[qc.messages.length - 1];
  const area = byId(app, 'qc-messages');
  if (!area || !last) return;
  const bubble = area.querySelector('.qc-streaming-bubble');
  if (bubble && last.streaming) bubble.innerHTML = renderMarkdown(app, last.content);
}

export function fillReasoning(app) {
  const qc = qcState(app);
  const area = byId(app, 'qc-messages');
  if (!area) return;
  const bodies = area.querySelectorAll('.qc-msg');
  for (const el of bodies) {
    const m = qc.messages[Number(el.getAttribute('data-msg'))];
    const body = el.querySelector('.qc-reasoning-body');
    if (m && body) body.textContent = m.reasoning ?? '';
  }
}

export function scrollToBottom(app) {
  const area = byId(app, 'qc-messages');
  if (area) area.scrollTop = area.scrollHeight;
}

export function drawMessages(app) {
  const qc = qcState(app);
  const area = byId(app, 'qc-messages');
  if (!area) return;
  if (!qc.messages.length) {
    area.innerHTML = qc.loadingConversation
      ? '<div class="qc-loading"><span class="qc-spin"></span></div>'
      : `<div class="qc-empty"><i class="bi bi-chat-dots"></i><p>${escapeHtml(TEXTS.empty)}</p></div>`;
  } else {
    area.innerHTML = qc.messages.map((m, i) => messageHtml(app, m, i)).join('');
  }
  fillStreamingBubble(app);
  fillReasoning(app);
  for (const body of area.querySelectorAll('.qc-work-body')) body.scrollTop = body.scrollHeight;
  for (const d of area.querySelectorAll('details.qc-work')) rememberWorkToggle(app, d);
  armTicker(app);
  armAdCards(app);
  qc.wire?.paintShare?.(app);
  drawStrip(app);
  refreshComposer(app);
  scrollToBottom(app);
}

// Only the user's own toggles count: the web view also fires `toggle` for a log drawn open, and a
// toggle that leaves the log as it was last seen is that one.
function rememberWorkToggle(app, d) {
  let seen = d.open;
  d.addEventListener('toggle', () => {
    if (d.open === seen) return;
    seen = d.open;
    const m = qcState(app).messages[Number(d.getAttribute('data-msg'))];
    if (m) m.workOpen = d.open;
  });
}

// One page-wide one-second ticker for every work-log timer on screen.
function armTicker(app) {
  const qc = qcState(app);
  if (qc.tickerId != null) return;
  if (!app.doc.querySelector('.qc-work-timer')) return;
  qc.tickerId = app.clock.setTimeout(() => {
    qc.tickerId = null;
    const now = app.clock.now();
    for (const t of app.doc.querySelectorAll('.qc-work-timer')) {
      t.textContent = elapsed(now - Number(t.getAttribute('data-start')));
    }
    armTicker(app);
  }, 1000);
}

export const onChatScreen = (app) => app.state.panel === 'quickChat' && !!byId(app, 'qc-messages');

function showChat(app) {
  if (onChatScreen(app)) drawMessages(app);
  else switchPanel(app, 'quickChat');
}

// `taken`: a conversation another screen has just made, opened as handed over (no messages, the
// default share settings) without fetching it.
export async function quickChatResume(app, id, { force = false, taken = false } = {}) {
  const qc = qcState(app);
  if (!id || String(id).startsWith('pending-')) return;
  const entry = [...qc.conversations, ...(qc.historyResults ?? [])].find((c) => c.id === id);
  if (entry?.invited && entry.share_token) {
    await openExternalUrl(app, `${webAppBase(app)}/qc/${enc(entry.share_token)}`);
    return;
  }
  if (!force && qc.conversationId === id && qc.messages.length && onChatScreen(app)) return;
  leaveForeground(app);
  qc.wire.stopLive(app);
  qc.liveMyParticipantId = null;
  qc.conversationId = id;
  qc.unreadConvIds.delete(id);
  qc.messages = [];
  qc.loadingConversation = true;
  // Only the latest opening draws (A, B, A: the first reply for A comes too late).
  const opening = ++qc.openSeq;
  clearAttachments(app, { deleteFiles: true });
  showChat(app);
  drawHistory(app);
  let reply = null;
  try {
    if (!taken) reply = await quickChatApi(app, 'GET', `/app/quick-chat/conversations/${enc(id)}`);
  } catch {
    reply = null;
  }
  if (qc.openSeq !== opening || qc.conversationId !== id) return;
  // What was sent while it loaded follows the stored messages.
  if (reply) {
    qc.messages = [...(Array.isArray(reply.messages) ? reply.messages : []).map(messageView), ...qc.messages];
    qc.share = shareFrom(reply.conversation, reply.shareUrl);
    qc.crossSurfaceSync = reply.crossSurfaceSync === true;
  } else {
    qc.share = defaultShare();
    qc.crossSurfaceSync = false;
  }
  qc.loadingConversation = false;
  drawMessages(app);
  qc.wire.syncLive(app);
  byId(app, 'qc-input')?.focus?.();
}

// Opening another conversation or a new chat leaves the foreground reply running in the background.
function leaveForeground(app) {
  const qc = qcState(app);
  if (qc.foregroundReqId) moveToBackground(app, qc.foregroundReqId);
  qc.foregroundReqId = null;
  qc.sending = false;
}

export function quickChatNew(app) {
  const qc = qcState(app);
  leaveForeground(app);
  qc.wire.stopLive(app);
  qc.liveMyParticipantId = null;
  qc.conversationId = null;
  qc.messages = [];
  qc.loadingConversation = false;
  clearAttachments(app, { deleteFiles: true });
  qc.share = defaultShare();
  showChat(app);
  drawHistory(app);
  const input = byId(app, 'qc-input');
  if (input) input.innerHTML = '';
  refreshComposer(app);
  input?.focus?.();
}

export const chatScreen = {
  render: (app) => chatScreenHtml(app),
  load(app) {
    drawMessages(app);
    drawHistory(app);
    refreshComposer(app);
    byId(app, 'qc-input')?.focus?.();
    trackEvent(app, 'chat_opened', { surface: 'desktop' });
    askForProjectTemplates(app).catch(() => {});
  },
};

export { mentionName };
