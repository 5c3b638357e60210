// Project templates behind the chat composer's templates button. The Chats screen loads the catalogue
// and may open the browser; the connections screen says when an app connection completed.
import { registerActions } from '../spine/actions.js';
import { TEMPLATE_ACTIONS, loadProjectTemplates, redrawAfterConnect, openBrowse } from './project-templates.js';
import { createTemplatesState } from './state.js';

export const templates = {
  name: 'templates',
  uses: {
    chat: ['closeComposerMenus', 'openSetupConversation'],
    connections: ['connectApp', 'loadToolkits', 'toolkitsKnown', 'connectedSlugs'],
  },
  install(app) {
    app.state.templates = createTemplatesState();
    registerActions(app, TEMPLATE_ACTIONS);
    return {
      // Resolves whether the catalogue loaded, which is whether the templates button shows.
      load: () => loadProjectTemplates(app),
      openBrowse: () => openBrowse(app),
      appConnected: () => redrawAfterConnect(app),
    };
  },
};
