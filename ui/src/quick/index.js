// The Quick Task overlay (also raised by the global shortcut), the search palette and the Keyboard
// Shortcuts screen with its one-time Input Monitoring prompt. Others may ask whether the Quick Task
// overlay is in front.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onKey } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { keyText } from '../kit/keys.js';
import {
  shortcutsScreen,
  QUICK_ACTIONS,
  showQuickInvoke,
  hideQuickInvoke,
  isQuickInvokeShown,
  showOmnisearch,
  hideOmnisearch,
  isOmnisearchShown,
  promptInputMonitoringOnce,
} from './quick.js';
import { createQuickState } from './state.js';

function followKeys(app) {
  onKey(app, 'modified', (e) => {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (key === 'k') showOmnisearch(app);
    else if (key === 'c' && e.shiftKey) showQuickInvoke(app);
    else return false;
    return true;
  });
  // Escape closes the search palette; else it leaves the Pages screen's focus mode; else it hides the
  // Quick Task overlay.
  onKey(app, 'escape', () => {
    if (isOmnisearchShown(app)) hideOmnisearch(app);
    else if (!app.screens.pages.leaveFocusMode()) hideQuickInvoke(app);
    return true;
  });
}

export const quick = {
  name: 'quick',
  uses: {
    inbox: ['sendQuickTask'],
    tasks: ['openTask', 'newTask'],
    pages: ['openPage', 'newPage', 'leaveFocusMode'],
    files: ['openFile'],
    chat: ['resume', 'startNew', 'send', 'insertPrompt'],
    stash: ['open'],
    projects: ['openNewForm'],
    runbooks: ['openNewForm'],
  },
  install(app) {
    app.state.quick = createQuickState();
    registerPanel(app, 'shortcuts', shortcutsScreen);
    registerActions(app, QUICK_ACTIONS);
    onNativeEvent(app, 'quick-invoke', () => showQuickInvoke(app), { report: 'quick-invoke' });
    followKeys(app);
    onSession(app, {
      // The search button names its key as the platform does.
      info: () => {
        const search = app.doc.getElementById('omnisearch-btn');
        if (search) search.title = `Search (${keyText(app, '⌘K')})`;
      },
      shown: ({ first }) => {
        if (first) promptInputMonitoringOnce(app);
      },
    });
    return {
      isQuickInvokeShown: () => isQuickInvokeShown(app),
    };
  },
};
