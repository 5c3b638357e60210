// The Chats screen's actions: the composer, the messages and their cards, the History and its menus.
import { qcState } from './state.js';
import {
  clarifyPick,
  clarifyAnswer,
  openFrames,
  framesStep,
  browserTakeover,
  browserTakeoverDone,
  mcpChoice,
  openGithubLink,
  openGithubSetup,
  copyTaskId,
  copyPageLink,
  openTask,
  openPage,
  openProject,
  createProposedTasks,
  createProposedRunbook,
} from './cards.js';
import { quickChatNew, quickChatResume, refreshComposer, sendButtonIsStop, drawMessages, setComposer } from './chat.js';
import { toggleFontPopover, setScaleFromUser } from './fontsize.js';
import {
  loadHistory,
  refreshHistory,
  toggleHistorySearch,
  onHistorySearchInput,
  toggleSortMenu,
  setSort,
  togglePin,
  startRename,
  shareConversation,
  stopSharing,
  archiveConversation,
  deleteConversation,
  clearAllConversations,
  openHistoryMenu,
  closeHistoryMenu,
  pickConversationProject,
  openIconPicker,
} from './history.js';
import { chipBackspace, disarmChip } from './mentions.js';
import {
  attachFiles,
  removeAttachment,
  openAttachment,
  copyMessage,
  createFromReply,
  deleteMessage,
  editMessage,
} from './messages.js';
import { toggleModelMenu, drawModelList } from './models.js';
import { shareMessage } from './share-message.js';
import { maybeShowTeaser } from './live-pop.js';
import { closeTemplateMenu, closeMcpMenu } from './tools.js';
import { quickChatSend, quickChatStop, quickChatRetry, quickChatUseSuggestion } from './stream.js';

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
  quickChatEditMessage: (app, el) =>
    editMessage(app, msgIndex(el), {
      redraw: () => drawMessages(app),
      setComposer: (text, mentions) => setComposer(app, text, mentions),
      refresh: () => refreshComposer(app),
    }),
  quickChatShareMessage: (app, el) => shareMessage(app, msgIndex(el)),
  quickChatDeleteMessage: (app, el) => deleteMessage(app, msgIndex(el), el, () => drawMessages(app)),
  quickChatCreateTaskFromMsg: (app, el) => createFromReply(app, msgIndex(el), el, 'task', () => drawMessages(app)),
  quickChatCreatePageFromMsg: (app, el) => createFromReply(app, msgIndex(el), el, 'page', () => drawMessages(app)),
  quickChatAttachFile: (app) => attachFiles(app, () => refreshComposer(app)),
  quickChatRemovePendingAttachment: (app, el) =>
    removeAttachment(app, el.getAttribute('data-uid'), () => refreshComposer(app)),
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
    pickConversationProject(app, idOf(el), (options) => app.screens.projects.assignPicker(options)),
  ),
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
    createProposedTasks(
      app,
      msgIndex(el),
      () => drawMessages(app),
      (t) => sendText(app, t),
    ),
  quickChatRbkPropEdit: (app, el) => {
    const p = qcState(app).messages[msgIndex(el)]?.runbookProposal?.proposal;
    if (p) p[el.getAttribute('data-field')] = el.value;
  },
  quickChatRbkPropCreate: (app, el) => createProposedRunbook(app, msgIndex(el), () => drawMessages(app)),
};
