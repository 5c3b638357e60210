// What the page knows of this screen before its code loads (spine/lazy.js). The Quick Task overlay, the
// search palette and the Shortcuts screen: their keys work while signed in.

export const door = {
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
  load: () => import('./index.js').then((m) => m.quick),
  session: true,
  panels: ['shortcuts'],
  members: {
    isQuickInvokeShown: false,
  },
  events: ['quick-invoke'],
};
