// Reply streams: sending, the events of every open stream, stopping, retrying and the background.
import { invoke, trackEvent } from '../kit/bridge.js';
import { showToast } from '../kit/toast.js';
import {
  makeId,
  moveToBackground,
  MAX_MESSAGE,
  MAX_WORK_LINES,
  MAX_FRAMES,
  REASONING_LIMIT,
  REASONING_KEEP,
  qcState,
} from './state.js';
import {
  readComposer,
  setComposer,
  drawMessages,
  fillStreamingBubble,
  fillReasoning,
  scrollToBottom,
  quickChatResume,
} from './chat.js';
import {
  drawHistory,
  loadHistory,
  refreshHistoryIcons,
  markStreaming,
  historyVisible,
  searchActive,
  listChanged,
} from './history.js';
import { feedFramesViewer } from './cards.js';
import { isReady, clearAttachments } from './messages.js';
import { forgetUndo, finishTyping } from './tools.js';

const byId = (app, id) => app.doc.getElementById(id);

function reloadOrRedrawList(app) {
  if (searchActive(app)) drawHistory(app);
  else loadHistory(app, { soft: true });
}

export async function quickChatSend(app) {
  const qc = qcState(app);
  qc.mentions.close();
  // An improved prompt still being typed out is sent whole.
  finishTyping(app);
  const input = byId(app, 'qc-input');
  const { text: raw, mentions } = readComposer(input);
  const text = raw.trim();
  const ready = qc.pendingAttachments.filter(isReady);
  if (!text && !ready.length) return;
  if (text.length > MAX_MESSAGE) {
    showToast(app, 'Message is too long (8192 character max).', 'error');
    return;
  }
  if (qc.pendingAttachments.some((a) => a.uploading)) {
    showToast(app, 'Please wait for uploads to finish.', 'error');
    return;
  }
  if (qc.foregroundReqId) stopForeground(app);
  if (input) input.innerHTML = '';
  forgetUndo(app);
  clearAttachments(app, { deleteFiles: false });
  const attachments = ready.map(({ fileId, url, name, mimeType, size, fileSizeFormatted, extension }) => ({
    fileId,
    url,
    name,
    mimeType,
    size,
    fileSizeFormatted,
    extension,
  }));
  qc.messages.push({ role: 'user', content: text, mentions, attachments });
  qc.messages.push({ role: 'assistant', content: '', reasoning: '', streaming: true });
  qc.sending = true;
  const requestId = makeId(app, 'qc_');
  qc.foregroundReqId = requestId;
  const entry = { convId: qc.conversationId, tempId: null, turnId: null, pendingBackground: false };
  qc.streams.set(requestId, entry);
  if (!qc.conversationId && qc.historyLoaded && !searchActive(app)) {
    entry.tempId = `pending-${makeId(app, 'p_')}`;
    qc.conversations.unshift({
      id: entry.tempId,
      title: 'New chat',
      updated_at: new Date(app.clock.now()).toISOString(),
    });
    markStreaming(app, entry.tempId, true);
    drawHistory(app);
  }
  drawMessages(app);
  trackEvent(app, 'message_sent', { surface: 'desktop', length: text.length });

  const body = { message: text, surface: 'desktop', senderClientId: qc.myClientId };
  if (mentions.length) body.mentions = mentions;
  if (attachments.length) body.attachments = attachments.map((a) => ({ fileId: a.fileId }));
  if (qc.conversationId) body.conversationId = qc.conversationId;
  if (qc.model) body.model = qc.model;

  let failure = null;
  try {
    await invoke(app, 'quick_chat_stream', { requestId, body });
  } catch (err) {
    failure = err;
  }
  const hadEntry = qc.streams.has(requestId);
  const hadTemp = !!entry.tempId;
  cleanUp(app, requestId, entry);
  const foreground = qc.foregroundReqId === requestId;
  if (failure === null) {
    if (foreground) {
      const last = qc.messages[qc.messages.length - 1];
      if (last?.role === 'assistant' && last.streaming) {
        last.streaming = false;
        if (!last.content) {
          last.failed = true;
          last.content = 'No response received.';
        }
      }
      qc.sending = false;
      qc.foregroundReqId = null;
      drawMessages(app);
      reloadOrRedrawList(app);
    } else if (hadEntry) {
      landedInBackground(app, entry.convId);
    }
    return;
  }
  if (foreground) {
    const last = qc.messages[qc.messages.length - 1];
    if (last?.role === 'assistant' && last.streaming) {
      last.streaming = false;
      last.failed = true;
      last.content = `Something went wrong. ${failure?.message ?? failure ?? ''}`;
    }
    qc.sending = false;
    qc.foregroundReqId = null;
    drawMessages(app);
    if (hadTemp) drawHistory(app);
  } else {
    drawHistory(app);
  }
}

function cleanUp(app, requestId, entry) {
  const qc = qcState(app);
  if (entry.convId) markStreaming(app, entry.convId, false);
  if (entry.tempId) {
    markStreaming(app, entry.tempId, false);
    qc.conversations = qc.conversations.filter((c) => c.id !== entry.tempId);
    entry.tempId = null;
  }
  qc.streams.delete(requestId);
}

export function landedInBackground(app, convId) {
  const qc = qcState(app);
  if (!convId) return;
  if (convId === qc.conversationId) {
    qc.unreadConvIds.delete(convId);
    quickChatResume(app, convId, { force: true });
    return;
  }
  qc.unreadConvIds.add(convId);
  if (historyVisible(app, convId)) refreshHistoryIcons(app);
  else reloadOrRedrawList(app);
}

function stopForeground(app) {
  const qc = qcState(app);
  const requestId = qc.foregroundReqId;
  if (!requestId) {
    qc.sending = false;
    return false;
  }
  invoke(app, 'quick_chat_cancel', { requestId }).catch(() => {});
  const last = qc.messages[qc.messages.length - 1];
  if (last?.role === 'assistant' && last.streaming) {
    last.streaming = false;
    if (!last.content) qc.messages.pop();
  }
  const entry = qc.streams.get(requestId);
  if (entry) cleanUp(app, requestId, entry);
  cancelCoalesced(app);
  qc.sending = false;
  qc.foregroundReqId = null;
  return true;
}

export function quickChatStop(app) {
  stopForeground(app);
  trackEvent(app, 'chat_stopped', { surface: 'desktop' });
  drawMessages(app);
  reloadOrRedrawList(app);
}

export function quickChatRetry(app) {
  const qc = qcState(app);
  let i = qc.messages.length - 1;
  while (i >= 0 && !(qc.messages[i].role === 'assistant' && qc.messages[i].failed)) i--;
  if (i < 1 || qc.messages[i - 1].role !== 'user') return undefined;
  const user = qc.messages[i - 1];
  qc.messages = qc.messages.slice(0, i - 1);
  setComposer(app, user.content, user.mentions ?? []);
  return quickChatSend(app);
}

export function quickChatUseSuggestion(app, text) {
  if (qcState(app).sending) return undefined;
  setComposer(app, text, []);
  return quickChatSend(app);
}

// Text and reasoning deltas reach the screen at most once per frame each.
function schedule(app, key, fn) {
  const qc = qcState(app);
  qc.coalesce ??= {};
  if (qc.coalesce[key]) return;
  qc.coalesce[key] = true;
  app.clock.nextFrame(() => {
    if (!qc.coalesce?.[key]) return;
    qc.coalesce[key] = false;
    fn();
    scrollToBottom(app);
  });
}

function cancelCoalesced(app) {
  const qc = qcState(app);
  if (qc.coalesce) qc.coalesce = {};
}

const has = (v) => v !== undefined && v !== null && v !== '';
const nonBlank = (v) => typeof v === 'string' && v.trim() !== '';

// The stream events every open stream answers, foreground or background. Each handler gets the
// event's context: { app, qc, requestId, entry, foreground, reply, streaming, data, redraw }.
const STREAM_EVENTS = {
  start(ev) {
    const { app, qc, requestId, entry, foreground, data } = ev;
    if (data.turnId) {
      entry.turnId = data.turnId;
      if (entry.pendingBackground) {
        entry.pendingBackground = false;
        moveToBackground(app, requestId);
      }
    }
    if (data.conversationId) {
      const id = data.conversationId;
      entry.convId = id;
      markStreaming(app, id, true);
      qc.unreadConvIds.delete(id);
      if (foreground) qc.conversationId = id;
      if (entry.tempId) {
        markStreaming(app, entry.tempId, false);
        qc.conversations = qc.conversations.filter((c) => c.id !== entry.tempId);
        if (!qc.conversations.some((c) => c.id === id)) {
          qc.conversations.unshift({ id, title: 'New chat', updated_at: new Date(app.clock.now()).toISOString() });
        }
        entry.tempId = null;
        drawHistory(app);
      } else if (historyVisible(app, id)) refreshHistoryIcons(app);
      else drawHistory(app);
    }
  },
  title(ev) {
    const { app, qc, entry, data } = ev;
    if (!data.title) return;
    const id = data.conversationId || entry.convId || qc.conversationId;
    for (const c of [...qc.conversations, ...(qc.historyResults ?? [])]) if (c.id === id) c.title = data.title;
    if (!searchActive(app)) drawHistory(app);
    listChanged(app);
  },
  notice(ev) {
    const { app, data } = ev;
    if (data.text) showToast(app, data.text, 'info');
  },
  done(ev) {
    const { app, qc, requestId, entry, foreground, reply, data, redraw } = ev;
    if (data.conversationId) entry.convId = data.conversationId;
    if (entry.convId) markStreaming(app, entry.convId, false);
    cancelCoalesced(app);
    trackEvent(app, 'ai_response_received', { surface: 'desktop' });
    if (foreground) {
      if (entry.convId) {
        qc.conversationId = entry.convId;
        qc.unreadConvIds.delete(entry.convId);
      }
      if (reply) {
        if (reply.streaming) {
          if (typeof data.reply === 'string' && data.reply !== '') reply.content = data.reply;
          reply.streaming = false;
        }
        if (!reply.id && data.messageId) reply.id = data.messageId;
        const before = qc.messages[qc.messages.length - 2];
        if (data.userMessageId && before?.role === 'user' && !before.id) before.id = data.userMessageId;
        if (data.model) reply.model = data.model;
        if (data.costMicros !== undefined && data.costMicros !== null) reply.cost_micros = data.costMicros;
      }
      qc.sending = false;
      redraw();
      drawHistory(app);
    } else {
      qc.streams.delete(requestId);
      landedInBackground(app, entry.convId);
    }
  },
  error(ev) {
    const { app, qc, requestId, entry, foreground, reply, data, redraw } = ev;
    if (entry.convId) markStreaming(app, entry.convId, false);
    cancelCoalesced(app);
    qc.streams.delete(requestId);
    if (foreground) {
      if (reply) {
        reply.streaming = false;
        reply.failed = true;
        reply.content = `Something went wrong. ${data.error ?? ''}`;
      }
      qc.sending = false;
      qc.foregroundReqId = null;
      redraw();
    }
    refreshHistoryIcons(app);
  },
};

// The events that shape the foreground reply on screen; they need that reply.
const REPLY_EVENTS = {
  reasoning(ev) {
    const { app, streaming, data, redraw } = ev;
    if (!streaming) return;
    const hadWorking = !!streaming.working;
    const first = !streaming.reasoning;
    streaming.working = null;
    let r = (streaming.reasoning ?? '') + String(data.text ?? '');
    if (r.length > REASONING_LIMIT) r = `…${r.slice(-REASONING_KEEP)}`;
    streaming.reasoning = r;
    if (first || hadWorking) redraw();
    else schedule(app, 'reasoning', () => fillReasoning(app));
  },
  delta(ev) {
    const { app, streaming, data, redraw } = ev;
    if (!streaming) return;
    const hadWorking = !!streaming.working;
    const first = !streaming.content;
    streaming.working = null;
    streaming.content = (streaming.content ?? '') + String(data.text ?? '');
    if (first || hadWorking) redraw();
    else schedule(app, 'delta', () => fillStreamingBubble(app));
  },
  tool(ev) {
    const { streaming, data, redraw } = ev;
    if (!streaming || data.phase !== 'start') return;
    streaming.working = data.label ? `Working: ${data.label}` : 'Working…';
    redraw();
  },
  work(ev) {
    const { app, qc, streaming, data, redraw } = ev;
    if (!streaming || !nonBlank(data.label)) return;
    const work = (streaming.work ??= []);
    if (work[work.length - 1] !== data.label) work.push(data.label);
    if (work.length > MAX_WORK_LINES) work.splice(0, work.length - MAX_WORK_LINES);
    if (!streaming.workStart) streaming.workStart = app.clock.now();
    if (nonBlank(data.panelLabel)) streaming.workLabel = data.panelLabel.trim();
    streaming.working = null;
    const body = app.doc.querySelector(`.qc-msg[data-msg="${qc.messages.length - 1}"] .qc-work-body`);
    if (body && !streaming.workLabel) {
      body.textContent = work.join('\n');
      body.scrollTop = body.scrollHeight;
    } else redraw();
  },
  retract(ev) {
    const { streaming, redraw } = ev;
    if (!streaming) return;
    streaming.content = '';
    redraw();
  },
  suggestions(ev) {
    const { reply, data, redraw } = ev;
    reply.suggestions = Array.isArray(data.suggestions) ? data.suggestions : null;
    redraw();
  },
  clarify(ev) {
    const { reply, data, redraw } = ev;
    if (!data.plan && !Array.isArray(data.questions)) return;
    reply.clarify = { plan: data.plan ?? '', questions: Array.isArray(data.questions) ? data.questions : [] };
    reply.clarifyPicks = {};
    redraw();
  },
  github_link_suggested(ev) {
    const { reply, data, redraw } = ev;
    reply.githubLink = data && Object.keys(data).length ? data : null;
    redraw();
  },
  browser_takeover(ev) {
    const { reply, data, redraw } = ev;
    reply.browserTakeover = {
      mode: data.mode || 'takeover',
      reason: data.reason ?? null,
      shotUrl: data.shotUrl ?? null,
      label: data.label ?? null,
      note: data.note ?? null,
    };
    redraw();
  },
  desktop_frame(ev) {
    const { app, qc, reply, data, redraw } = ev;
    const frames = (reply.desktopFrames ??= []);
    const captions = (reply.desktopCaptions ??= []);
    if (frames.length >= MAX_FRAMES || !data.shotUrl) return;
    frames.push(data.shotUrl);
    captions.push(data.caption ?? '');
    redraw();
    feedFramesViewer(app, qc.messages.length - 1, data.shotUrl, data.caption ?? '');
  },
  mcp_tool_choice(ev) {
    const { reply, data, redraw } = ev;
    if (!Array.isArray(data.choices) || !data.choices.length) return;
    reply.mcpToolChoice = data.choices;
    redraw();
  },
  task_created(ev) {
    const { reply, data, redraw } = ev;
    if (!has(data.id)) return;
    const list = (reply.tasksCreated ??= []);
    if (!list.some((t) => t.id === data.id)) list.push({ id: data.id, title: data.title ?? '' });
    redraw();
  },
  page_created(ev) {
    const { reply, data, redraw } = ev;
    if (!has(data.id)) return;
    const list = (reply.pagesCreated ??= []);
    if (!list.some((p) => p.id === data.id)) {
      list.push({ id: data.id, title: data.title ?? '', slug: data.slug ?? '', url: data.url ?? '' });
    }
    redraw();
  },
  task_proposal(ev) {
    const { reply, data, redraw } = ev;
    if (!Array.isArray(data.tasks) || !data.tasks.length) return;
    reply.taskProposal = {
      tasks: data.tasks.map((t) => ({
        title: t?.title ?? '',
        description: t?.description ?? '',
        priority: t?.priority ?? null,
      })),
      projectId: data.projectId ?? null,
      pageId: data.pageId ?? null,
      pageTitle: data.pageTitle ?? '',
      pageUrl: data.pageUrl ?? '',
      committed: false,
      committedCount: 0,
    };
    redraw();
  },
  runbook_proposal(ev) {
    const { reply, data, redraw } = ev;
    if (!data.proposal) return;
    reply.runbookProposal = { proposal: data.proposal };
    redraw();
  },
  github_setup(ev) {
    const { reply, data, redraw } = ev;
    if (!data.mode) return;
    reply.githubSetup = { mode: data.mode, url: data.url ?? '' };
    redraw();
  },
  ad(ev) {
    const { reply, data, redraw } = ev;
    if (!data.impUrl) return;
    reply.ad = data;
    redraw();
  },
};

export function onQuickChatStream(app, payload) {
  const qc = qcState(app);
  const requestId = payload?.request_id;
  const entry = qc.streams.get(requestId);
  if (!entry) return;
  const foreground = requestId === qc.foregroundReqId;
  const last = qc.messages[qc.messages.length - 1];
  const reply = foreground && last?.role === 'assistant' ? last : null;
  const data = payload.data && typeof payload.data === 'object' ? payload.data : {};
  const ev = {
    app,
    qc,
    requestId,
    entry,
    foreground,
    reply,
    streaming: reply?.streaming ? reply : null,
    data,
    redraw: () => drawMessages(app),
  };
  const name = payload.event;
  if (Object.hasOwn(STREAM_EVENTS, name)) STREAM_EVENTS[name](ev);
  else if (reply && Object.hasOwn(REPLY_EVENTS, name)) REPLY_EVENTS[name](ev);
}
