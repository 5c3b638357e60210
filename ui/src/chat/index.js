// The Chats screen with its sidebar History, reply streams and live conversations. Others may start a
// new chat, open or prepare a conversation, send a text, hand over a setup conversation, ask which
// conversation is open, show or hide model prices, and close the composer's menus.
import { closeModelDialogOnEscape, setShowModelCost } from '../kit/models.js';
import { createMentionEditor } from '../kit/mention-editor.js';
import { registerPanel, switchPanel, isConfirmOpen } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onKey, onDocumentClick } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { onNavItem } from '../spine/navigator.js';
import { createChatState, settingsApi, moveToBackground, qcState } from './state.js';
import { installShotFallback } from './cards.js';
import { chatScreen, quickChatNew, quickChatResume, refreshComposer, setComposer, readComposer } from './chat.js';
import { applyStoredScale, applyServiceScale } from './fontsize.js';
import {
  loadHistory,
  drawHistory,
  refreshHistory,
  closeHistoryMenu,
  startHistoryTimer,
  wireWindowActivation,
  closeIconPicker,
} from './history.js';
import { onQuickChatLive, syncLiveStream, stopLive, resyncLive, paintLive } from './live.js';
import { disarmChip } from './mentions.js';
import { closeModelMenu, onModelClick, applyAdvancedSettings } from './models.js';
import { SPONSORED_ACTIONS, installFrameListener } from './sponsored.js';
import { LIVE_ACTIONS, closeLivePop, closeLivePopOutside, closeLiveMenusOutside, paintPop } from './live-pop.js';
import { TOOL_ACTIONS, closeToolMenusOutside, closeTemplateMenu, closeMcpMenu, insertPrompt } from './tools.js';
import { quickChatUseSuggestion, onQuickChatStream } from './stream.js';
import { CHAT_ACTIONS } from './actions.js';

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
    qc.conversations.unshift({
      id,
      title: 'New chat',
      agent_id: agentId,
      agent_context: agentContext ?? {},
      updated_at: new Date(app.clock.now()).toISOString(),
    });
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
  if (!t.closest('#qc-fontsize-pop') && !t.closest('#qc-fontsize-btn'))
    app.doc.getElementById('qc-fontsize-pop')?.remove();
  if (!t.closest('#qc-history-menu') && !t.closest('.qc-row-more')) closeHistoryMenu(app);
  closeToolMenusOutside(app, t);
  closeLiveMenusOutside(app, t);
  closeLivePopOutside(app, t);
  if (!t.closest('#qc-sort-menu') && !t.closest('#qc-sort-btn'))
    app.doc.getElementById('qc-sort-menu')?.classList.add('hidden');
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
  onNativeEvent(
    app,
    'navigate-to-quick-chat',
    () => {
      if (!app.state.token) return;
      app.session.showAppScreen();
      switchPanel(app, 'quickChat');
    },
    { report: 'navigate-to-quick-chat' },
  );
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
  // Escape closes the chat's menus, as a click elsewhere does, and goes on to the other screens.
  onKey(app, 'escape', () => {
    closeHistoryMenu(app);
    closeIconPicker(app);
    closeModelDialogOnEscape(app);
    closeTemplateMenu(app);
    closeMcpMenu(app);
    closeLivePop(app);
    return false;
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
      boxId: 'qc-input',
      menuId: 'qc-mention-menu',
      listId: 'qc-mention-list',
      emptyClass: 'qc-input-empty',
      onChoose: () => refreshComposer(app),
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
      resyncLive: (a) => {
        resyncLive(a);
      },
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
    onNavItem(app, 'chats', { pickerEntry: { label: 'New Chat', icon: 'bi-plus-lg', action: 'quickChatNew' } });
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
