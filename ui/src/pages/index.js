// The Pages screen and its editor. Others may open a page, create one, and ask it to leave focus mode.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onKey } from '../spine/events.js';
import { pagesScreen, PAGES_ACTIONS, onPagesKey, leaveFocusMode, pagesOpen, pagesNew } from './pages.js';
import { createPagesState, pagesState } from './state.js';

export const pages = {
  name: 'pages',
  uses: { tasks: ['openTask'], projects: ['assignPicker'] },
  install(app) {
    app.state.pages = createPagesState();
    registerPanel(app, 'pages', pagesScreen);
    registerActions(app, PAGES_ACTIONS);
    onKey(app, 'plain', (e) => onPagesKey(app, e));
    return {
      // Both expect the Pages screen to be shown (the caller switches to it first).
      openPage: (id, { collapseList = false } = {}) => pagesOpen(app, id, { collapseList }),
      newPage: (title) => pagesNew(app, title),
      // Answers true when the Pages screen was in focus mode and left it.
      leaveFocusMode: () => app.state.panel === 'pages' && leaveFocusMode(app),
      // The project filter the next entry to the Pages screen lists with.
      setProjectFilter: (projectId) => {
        pagesState(app).projectFilter = projectId ? String(projectId) : '';
      },
    };
  },
};
