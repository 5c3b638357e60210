// The Tidelist feed: its probe, panel, header drop-down, live stream and notifications. It offers
// nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onKey } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { onNavItem } from '../spine/navigator.js';
import { tidelistPanel, feedActions, probe, endFeed, onTidelistChange, openItem, closeDropdown } from './feed.js';
import { itemOfNotification } from './notify.js';
import { createTidelistState, feed } from './state.js';

export const tidelist = {
  name: 'tidelist',
  uses: {
    tasks: ['openTask', 'isTaskOpen'],
    runbooks: ['open'],
    chat: ['resume', 'prepareConversation', 'isConversationOpen'],
    stash: ['open'],
  },
  install(app) {
    app.state.tidelist = createTidelistState();
    onNavItem(app, 'tidelist', { explore: true, available: () => feed(app).enabled });
    registerPanel(app, 'tidelist', tidelistPanel);
    registerActions(app, feedActions);
    onSession(app, {
      start: () => probe(app).catch(() => {}),
      // Signed out: the feed and its header button go until the next sign-in's probe.
      end: () => endFeed(app),
    });
    onNativeEvent(app, 'tidelist-change', (p) => onTidelistChange(app, p));
    // Escape closes the header's drop-down, as a click elsewhere does, and goes on to the others.
    onKey(app, 'escape', () => {
      if (feed(app).dropdownOpen) closeDropdown(app);
      return false;
    });
    onNativeEvent(app, 'macos-notification-click', (extra) => {
      const item = itemOfNotification(extra);
      if (item) openItem(app, item);
    });
    return {};
  },
};
