// The Computer screen: the remote browser session embedded in the window, and the probe that shows
// its sidebar item after an interactive sign-in. It offers nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import { onKey } from '../spine/events.js';
import { onNavItem } from '../spine/navigator.js';
import {
  COMPUTER_ACTIONS,
  computerHtml,
  openComputer,
  leaveComputer,
  probeComputer,
  endComputer,
  escapeFallback,
} from './computer.js';
import { createComputerState, computerState } from './state.js';

export const computer = {
  name: 'computer',
  uses: {},
  install(app) {
    app.state.computer = createComputerState();
    onNavItem(app, 'computer', { available: () => computerState(app).enabled });
    registerPanel(app, 'computer', {
      render: () => computerHtml(),
      load: (app) => openComputer(app),
      leave: (app) => leaveComputer(app),
    });
    registerActions(app, COMPUTER_ACTIONS);
    onSession(app, {
      // A restored session does not probe: the item shows after a sign-in in this window.
      start: ({ interactive }) => (interactive ? probeComputer(app) : undefined),
      // The sign-in screen covers the page: the session is closed as when leaving the screen, and
      // the item goes until the next sign-in's probe.
      end: () => endComputer(app),
    });
    onKey(app, 'escape', () => escapeFallback(app));
    return {};
  },
};
