// What the page knows of this screen before its code loads (spine/lazy.js). The Chats screen: its History is
// drawn when the app screen shows; replies stream in as events.
import { LOAD } from '../spine/lazy.js';

export const door = {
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
  load: () => import('./index.js').then((m) => m.chat),
  session: true,
  panels: ['quickChat'],
  members: {
    startNew: LOAD,
    resume: LOAD,
    send: LOAD,
    openSetupConversation: LOAD,
    prepareConversation: LOAD,
    isConversationOpen: false,
    showModelCost: LOAD,
    closeComposerMenus: undefined,
    insertPrompt: LOAD,
  },
  events: ['quick-chat-stream', 'quick-chat-live', 'navigate-to-quick-chat'],
};
