// The page's environment, handed to every module: window and document, the native bridge, the clock,
// web storage, the console, PageState, and the registries that screens fill in.
import { createStorage } from '../kit/storage.js';
import { createLog } from '../kit/log.js';
import { createPageState } from './state.js';

export function windowClock(win) {
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    setInterval: (fn, ms) => win.setInterval(fn, ms),
    clearInterval: (id) => win.clearInterval(id),
    nextFrame: (fn) => (win.requestAnimationFrame ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 16)),
  };
}

// Features that later screens supply. Each is called by name by the spine; until a screen provides
// one, it does nothing.
const HOOK_NAMES = [
  'startTasksStream', 'stopTasksStream', 'startTidelistProbe', 'stopTidelistStream', 'startComputerProbe',
  'startUpdateChecks', 'stopUpdateChecks', 'loadComposioToolkits', 'handleComposioConnectedLink',
  'applyAppearance', 'setupChat', 'promptInputMonitoringOnce', 'showQuickInvoke', 'hideQuickInvoke',
  'showOmnisearch', 'hideOmnisearch', 'isOmnisearchShown', 'isQuickInvokeShown', 'isTaskModalOpen',
  'leaveFocusMode', 'quickChatNew', 'onPageKey', 'openTidelistItem', 'handleKitebinUploadLink',
  'confirmUploadPaths', 'uploadPaths', 'onWatchedFileDetected', 'onUploadProgress', 'onQuickChatStream',
  'onQuickChatLive', 'onTasksChange', 'onTidelistChange', 'leaveRunbooks', 'leaveQuickChat', 'leaveComputer',
  'onDocumentClick', 'isTaskOpenInEditor', 'isConversationOpen', 'redrawSettings', 'triggerFilePickerUpload',
];

export function createHooks() {
  const hooks = {};
  for (const name of HOOK_NAMES) hooks[name] = () => undefined;
  return hooks;
}

export function createApp({ win, doc, bridge, clock, storage, log } = {}) {
  return {
    win,
    doc,
    bridge,
    clock: clock ?? windowClock(win),
    storage: storage ?? createStorage(win),
    log: log ?? createLog(win?.console),
    state: createPageState(),
    hooks: createHooks(),
    panels: new Map(),
    actions: new Map(),
    session: null,
    nav: null,
    config: { docsUrl: 'https://norvane.app', siteUrl: 'https://norvane.app' },
  };
}
