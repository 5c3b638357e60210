// What the page knows of this screen before its code loads (spine/lazy.js). The Tidelist feed: its probe and
// stream run with the session.

export const door = {
  name: 'tidelist',
  uses: {
    tasks: ['openTask', 'isTaskOpen'],
    runbooks: ['open'],
    chat: ['resume', 'prepareConversation', 'isConversationOpen'],
    stash: ['open'],
  },
  load: () => import('./index.js').then((m) => m.tidelist),
  session: true,
  panels: ['tidelist'],
  events: ['tidelist-change', 'macos-notification-click'],
};
