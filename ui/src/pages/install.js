// Registers the Pages screen, its actions and its keys.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { pagesScreen, PAGES_ACTIONS, onPagesKey, leaveFocusMode, pagesOpen, pagesNew } from './pages.js';

export function installPagesScreen(app) {
  registerPanel(app, 'pages', pagesScreen);
  registerActions(app, PAGES_ACTIONS);
  const otherKeys = app.hooks.onPageKey;
  app.hooks.onPageKey = (e) => onPagesKey(app, e) || otherKeys(e);
  const otherLeave = app.hooks.leaveFocusMode;
  app.hooks.leaveFocusMode = () => leaveFocusMode(app) || otherLeave();
  // Other screens open or create a page after switching here.
  app.hooks.pagesOpen = (id, options) => pagesOpen(app, id, options);
  app.hooks.pagesNew = (title) => pagesNew(app, title);
}
