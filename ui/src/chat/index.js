// The Chats screen with its sidebar History, reply streams and live conversations. Others may start a
// new chat, open or prepare a conversation, send a text, hand over a setup conversation, ask which
// conversation is open, show or hide model prices, and close the composer's menus.
import { closeModelDialogOnEscape, setShowModelCost } from '../kit/models.js';
import { createMentionEditor } from '../kit/mention-editor.js';
import { registerPanel, switchPanel, isConfirmOpen } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onKey, onDocumentClick } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { createChatState, settingsApi, moveToBackground, qcState } from './state.js';
import {
  clarifyPick, clarifyAnswer, openFrames, framesStep, browserTakeover, browserTakeoverDone, mcpChoice,
  openGithubLink, openGithubSetup, copyTaskId, copyPageLink, openTask, openPage, openProject,
  createProposedTasks, createProposedRunbook, installShotFallback,
} from './cards.js';
import {
  chatScreen, quickChatNew, quickChatResume, refreshComposer, sendButtonIsStop, drawMessages,
  setComposer, readComposer,
} from './chat.js';
import { applyStoredScale, applyServiceScale, toggleFontPopover, setScaleFromUser } from './fontsize.js';
import {
  loadHistory, drawHistory, refreshHistory, toggleHistorySearch, onHistorySearchInput, toggleSortMenu,
  setSort, togglePin, startRename, shareConversation, stopSharing, archiveConversation, deleteConversation,
  clearAllConversations, openHistoryMenu, closeHistoryMenu, pickConversationProject, startHistoryTimer, wireWindowActivation,
  openIconPicker, closeIconPicker,
} from './history.js';
import { onQuickChatLive, syncLiveStream, stopLive, resyncLive, paintLive } from './live.js';
import { chipBackspace, disarmChip } from './mentions.js';
import {
  attachFiles, removeAttachment, openAttachment, copyMessage, createFromReply, deleteMessage, editMessage,
} from './messages.js';
import { toggleModelMenu, drawModelList, closeModelMenu, onModelClick, applyAdvancedSettings } from './models.js';
import { shareMessage } from './share-message.js';
import { SPONSORED_ACTIONS, installFrameListener } from './sponsored.js';
import {
  LIVE_ACTIONS, closeLivePop, closeLivePopOutside, closeLiveMenusOutside, maybeShowTeaser, paintPop,
} from './live-pop.js';
import { TOOL_ACTIONS, closeToolMenusOutside, closeTemplateMenu, closeMcpMenu, insertPrompt } from './tools.js';
import { quickChatSend, quickChatStop, quickChatRetry, quickChatUseSuggestion, onQuickChatStream } from './stream.js';

const msgIndex = (el) => Number(el.getAttribute('data-msg'));
const idOf = (el) => el.getAttribute('data-id');
const sendText = (app, text) => quickChatUseSuggestion(app, text);

function withMenuClosed(fn) {
  return (app, el, e) => {
    e?.stopPropagation?.();
    closeHistoryMenu(app);
    return fn(app, el, e);
  };
}

export const CHAT_ACTIONS = {
  quickChatNew: (app, _el, e) => {
    e?.stopPropagation?.();
    quickChatNew(app);
  },
  quickChatSendOrStop: (app) => (sendButtonIsStop(app) ? quickChatStop(app) : quickChatSend(app)),
  quickChatSend: (app) => quickChatSend(app),
  quickChatToggleModelMenu: (app, _el, e) => {
    e?.stopPropagation?.();
    closeTemplateMenu(app);
    closeMcpMenu(app);
    return toggleModelMenu(app);
  },
  quickChatFilterModels: (app) => drawModelList(app),
  quickChatToggleFontSize: (app, el, e) => {
    e?.stopPropagation?.();
    toggleFontPopover(app, el);
  },
  quickChatFontSizeInput: (app, el) => setScaleFromUser(app, el.value),
  quickChatFontSizeReset: (app) => setScaleFromUser(app, 1),
  quickChatStop: (app) => quickChatStop(app),
  quickChatRetry: (app, _el, e) => {
    e?.preventDefault?.();
    return quickChatRetry(app);
  },
  quickChatKeydown: (app, _el, e) => {
    if (qcState(app).mentions.onKeydown(e) || chipBackspace(app, e)) return undefined;
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      return quickChatSend(app);
    }
    return undefined;
  },
  quickChatComposerInput: (app) => {
    disarmChip(app);
    refreshComposer(app);
    qcState(app).mentions.onInput();
    maybeShowTeaser(app, app.doc.getElementById('qc-input')?.textContent);
  },
  quickChatCopyMessage: (app, el) => copyMessage(app, msgIndex(el), el),
  quickChatEditMessage: (app, el) => editMessage(app, msgIndex(el), {
    redraw: () => drawMessages(app),
    setComposer: (text, mentions) => setComposer(app, text, mentions),
    refresh: () => refreshComposer(app),
  }),
  quickChatShareMessage: (app, el) => shareMessage(app, msgIndex(el)),
  quickChatDeleteMessage: (app, el) => deleteMessage(app, msgIndex(el), el, () => drawMessages(app)),
  quickChatCreateTaskFromMsg: (app, el) => createFromReply(app, msgIndex(el), el, 'task', () => drawMessages(app)),
  quickChatCreatePageFromMsg: (app, el) => createFromReply(app, msgIndex(el), el, 'page', () => drawMessages(app)),
  quickChatAttachFile: (app) => attachFiles(app, () => refreshComposer(app)),
  quickChatRemovePendingAttachment: (app, el) => removeAttachment(app, el.getAttribute('data-uid'), () => refreshComposer(app)),
  quickChatOpenAttachment: (app, el) => openAttachment(app, el.getAttribute('data-file-id')),
  quickChatResumeRow: (app, el) => quickChatResume(app, el.getAttribute('data-conv-id')),
  quickChatRefreshHistory: (app) => refreshHistory(app),
  quickChatRetryHistory: (app, _el, e) => {
    e?.preventDefault?.();
    const qc = qcState(app);
    qc.historyLoadError = false;
    qc.historyLoaded = false;
    return loadHistory(app);
  },
  quickChatToggleHistorySearch: (app) => toggleHistorySearch(app),
  quickChatOnHistorySearchInput: (app, el) => onHistorySearchInput(app, el.value),
  quickChatToggleSortMenu: (app, _el, e) => {
    e?.stopPropagation?.();
    toggleSortMenu(app);
  },
  quickChatSetSort: (app, el) => setSort(app, el.getAttribute('data-sort')),
  quickChatClearAll: (app) => clearAllConversations(app),
  quickChatOpenHistoryMenu: (app, el, e) => {
    e?.stopPropagation?.();
    openHistoryMenu(app, el, idOf(el));
  },
  quickChatTogglePin: withMenuClosed((app, el) => togglePin(app, idOf(el), el.getAttribute('data-pinned') !== '1')),
  quickChatRenameStart: withMenuClosed((app, el) => startRename(app, idOf(el))),
  quickChatShare: withMenuClosed((app, el) => shareConversation(app, idOf(el))),
  quickChatStopShare: withMenuClosed((app, el) => stopSharing(app, idOf(el))),
  quickChatArchive: withMenuClosed((app, el) => archiveConversation(app, idOf(el))),
  quickChatDeleteOne: withMenuClosed((app, el) => deleteConversation(app, idOf(el))),
  quickChatOpenIconPicker: withMenuClosed((app, el) => openIconPicker(app, idOf(el))),
  quickChatDesktopProjectPicker: withMenuClosed((app, el) =>
    pickConversationProject(app, idOf(el), (options) => app.screens.projects.assignPicker(options))),
  quickChatOpenMcpConnections: (app) => app.screens.mcp.openConnections(),
  quickChatUseSuggestionAt: (app, el) => {
    const m = qcState(app).messages[msgIndex(el)];
    const text = m?.suggestions?.[Number(el.getAttribute('data-index'))];
    return text ? quickChatUseSuggestion(app, text) : undefined;
  },
  quickChatClarifyPick: (app, el) => {
    const m = qcState(app).messages[msgIndex(el)];
    const qi = Number(el.getAttribute('data-q'));
    const option = m?.clarify?.questions?.[qi]?.options?.[Number(el.getAttribute('data-o'))];
    if (option === undefined) return;
    clarifyPick(m, qi, option);
    drawMessages(app);
  },
  quickChatClarifySend: (app, el) => {
    const qc = qcState(app);
    if (qc.sending) return undefined;
    const m = qc.messages[msgIndex(el)];
    const text = m ? clarifyAnswer(m) : '';
    if (!text) {
      app.doc.getElementById('qc-input')?.focus?.();
      return undefined;
    }
    return sendText(app, text);
  },
  quickChatClarifyBuild: (app) => sendText(app, 'Approved — build it'),
  quickChatOpenFrames: (app, el) => openFrames(app, msgIndex(el), el.getAttribute('data-mode')),
  quickChatFramesStep: (app, el) => framesStep(app, Number(el.getAttribute('data-step'))),
  quickChatBrowserTakeover: (app) => browserTakeover(app),
  quickChatBrowserTakeoverDone: (app) => browserTakeoverDone(app, (t) => sendText(app, t)),
  quickChatMcpChoice: async (app, el) => {
    await mcpChoice(app, msgIndex(el), Number(el.getAttribute('data-c')), el.getAttribute('data-a'));
    drawMessages(app);
  },
  quickChatOpenGithubLink: (app, el) => openGithubLink(app, el.getAttribute('data-path')),
  quickChatOpenGithubSetup: (app, el) => openGithubSetup(app, el.getAttribute('data-url')),
  quickChatOpenTask: (app, el) => openTask(app, idOf(el)),
  quickChatCopyTaskId: (app, el) => copyTaskId(app, idOf(el)),
  quickChatOpenPage: (app, el, e) => {
    e?.preventDefault?.();
    openPage(app, idOf(el));
  },
  quickChatCopyPageLink: (app, el) => copyPageLink(app, el.getAttribute('data-url')),
  quickChatOpenProject: (app, el) => openProject(app, idOf(el)),
  quickChatOpenRunbook: (app, el) => app.screens.runbooks.open(el.getAttribute('data-code')),
  quickChatTaskPropDelete: (app, el) => {
    const t = qcState(app).messages[msgIndex(el)]?.taskProposal?.tasks?.[Number(el.getAttribute('data-task'))];
    if (t) t.removed = true;
    drawMessages(app);
  },
  quickChatTaskPropCreate: (app, el) =>
    createProposedTasks(app, msgIndex(el), () => drawMessages(app), (t) => sendText(app, t)),
  quickChatRbkPropEdit: (app, el) => {
    const p = qcState(app).messages[msgIndex(el)]?.runbookProposal?.proposal;
    if (p) p[el.getAttribute('data-field')] = el.value;
  },
  quickChatRbkPropCreate: (app, el) => createProposedRunbook(app, msgIndex(el), () => drawMessages(app)),
};

// Runs when the app screen is shown: settings, then the list and its refresh.
async function setupChat(app) {
  wireWindowActivation(app);
  applyStoredScale(app);
  try {
    const reply = await settingsApi(app, 'GET');
    applyServiceScale(app, reply?.advanced_settings);
    applyAdvancedSettings(app, reply?.advanced_settings);
  } catch {
    // the local text size and the defaults stay
  }
  await loadHistory(app);
  if (app.doc.visibilityState !== 'hidden') startHistoryTimer(app);
}

// A conversation another screen created (a runbook or project set-up), taken as handed over: listed
// with its agent until the History's refresh brings the service's entry, shown, then its first
// message sent.
async function openSetupConversation(app, { id, agentId, agentContext, message } = {}) {
  if (!id) return;
  const qc = qcState(app);
  if (!qc.conversations.some((c) => c.id === id)) {
    qc.conversations.unshift({ id, title: 'New chat', agent_id: agentId, agent_context: agentContext ?? {}, updated_at: new Date(app.clock.now()).toISOString() });
  }
  await quickChatResume(app, id, { force: true, taken: true });
  refreshHistory(app)?.catch?.(() => {});
  if (message) quickChatUseSuggestion(app, message);
}

// The conversation a feed item leads to: shown as loading until it is resumed.
function prepareConversation(app, id) {
  const qc = qcState(app);
  if (!id) return;
  qc.conversationId = id;
  qc.messages = [];
  qc.loadingConversation = true;
}

function closeMenusOutside(app, e) {
  const t = e.target;
  if (onModelClick(app, e)) return true;
  if (!t.closest('#qc-fontsize-pop') && !t.closest('#qc-fontsize-btn')) app.doc.getElementById('qc-fontsize-pop')?.remove();
  if (!t.closest('#qc-history-menu') && !t.closest('.qc-row-more')) closeHistoryMenu(app);
  closeToolMenusOutside(app, t);
  closeLiveMenusOutside(app, t);
  closeLivePopOutside(app, t);
  if (!t.closest('#qc-sort-menu') && !t.closest('#qc-sort-btn')) app.doc.getElementById('qc-sort-menu')?.classList.add('hidden');
  return false;
}

// Only the plain text of a paste reaches the composer.
function pastePlainText(app, e) {
  if (!e.target?.closest?.('#qc-input')) return;
  disarmChip(app);
  qcState(app).mentions.onPaste(e);
  refreshComposer(app);
}

function followPage(app) {
  onNativeEvent(app, 'quick-chat-stream', (p) => onQuickChatStream(app, p));
  onNativeEvent(app, 'quick-chat-live', (p) => onQuickChatLive(app, p));
  // The double tap of Control: the chat, while signed in.
  onNativeEvent(app, 'navigate-to-quick-chat', () => {
    if (!app.state.token) return;
    app.session.showAppScreen();
    switchPanel(app, 'quickChat');
  }, { report: 'navigate-to-quick-chat' });
  // C starts a new chat, unless the quick task, a confirmation or the task editor is in front.
  onKey(app, 'plain', (e) => {
    if (e.key !== 'c' && e.key !== 'C') return false;
    if (app.screens.quick.isQuickInvokeShown() || isConfirmOpen(app) || app.screens.tasks.isEditorOpen()) return false;
    quickChatNew(app);
    return true;
  });
  onDocumentClick(app, (e) => closeMenusOutside(app, e));
  onSession(app, {
    shown: () => {
      setupChat(app).catch((err) => app.log.error('chat set-up failed:', err));
    },
  });
  app.doc.addEventListener('paste', (e) => pastePlainText(app, e));
  app.doc.addEventListener('focusout', (e) => {
    if (e.target?.id === 'qc-input') qcState(app).mentions.onBlur();
  });
  app.doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    closeHistoryMenu(app);
    closeIconPicker(app);
    closeModelDialogOnEscape(app);
    closeTemplateMenu(app);
    closeMcpMenu(app);
    closeLivePop(app);
  });
}

export const chat = {
  name: 'chat',
  uses: {
    tasks: ['openTask', 'isEditorOpen'],
    pages: ['openPage'],
    projects: ['open', 'assignPicker'],
    runbooks: ['open'],
    quick: ['isQuickInvokeShown'],
    templates: ['load'],
    mcp: ['openConnections', 'viewTools'],
  },
  install(app) {
    const qc = createChatState(app);
    app.state.chat = qc;
    qc.mentions = createMentionEditor(app, {
      boxId: 'qc-input', menuId: 'qc-mention-menu', listId: 'qc-mention-list', emptyClass: 'qc-input-empty', onChoose: () => refreshComposer(app),
    });
    qc.saveFontScale = (scale) => {
      settingsApi(app, 'POST', { chat_font_scale: scale }).catch(() => {});
    };
    qc.wire = {
      startNew: quickChatNew,
      // Another conversation or a new chat: the pop-up closes with the stream.
      stopLive: (a) => {
        closeLivePop(a);
        stopLive(a);
      },
      syncLive: syncLiveStream,
      paintShare: paintLive,
      shareChanged: paintPop,
      closeSharePop: closeLivePop,
      resyncLive: (a) => { resyncLive(a); },
      composerText: (a) => readComposer(a.doc.getElementById('qc-input')).text,
      setComposer: (a, text) => setComposer(a, text),
      refreshComposer,
    };
    registerPanel(app, 'quickChat', {
      ...chatScreen,
      // A reply still streaming goes on in the background.
      leave: () => {
        closeLivePop(app);
        if (qc.foregroundReqId) moveToBackground(app, qc.foregroundReqId);
      },
    });
    registerActions(app, CHAT_ACTIONS);
    registerActions(app, TOOL_ACTIONS);
    registerActions(app, SPONSORED_ACTIONS);
    registerActions(app, LIVE_ACTIONS);
    installFrameListener(app);
    installShotFallback(app);
    followPage(app);
    drawHistory(app);
    return {
      startNew: () => quickChatNew(app),
      resume: (id, { force = false } = {}) => quickChatResume(app, id, { force }),
      // Puts the text in the composer and sends it, unless a reply is still coming.
      send: (text) => quickChatUseSuggestion(app, text),
      openSetupConversation: (conversation) => openSetupConversation(app, conversation),
      prepareConversation: (id) => prepareConversation(app, id),
      isConversationOpen: (id) => app.state.panel === 'quickChat' && qc.conversationId === id,
      // The model list shows prices or not; an open model menu is drawn again at once.
      showModelCost: (on) => setShowModelCost(app, on),
      closeComposerMenus: () => {
        closeModelMenu(app);
        closeTemplateMenu(app);
        closeMcpMenu(app);
      },
      // Fetches a library prompt by id and puts it in the composer of the Chats screen.
      insertPrompt: (id) => insertPrompt(app, id),
    };
  },
};
