// Registers the project templates' actions and the hooks the Chats screen calls.
import { registerActions } from '../spine/actions.js';
import { TEMPLATE_ACTIONS, loadProjectTemplates, redrawAfterConnect, openBrowse } from './project-templates.js';

export function installProjectTemplates(app) {
  registerActions(app, TEMPLATE_ACTIONS);
  Object.assign(app.hooks, {
    loadProjectTemplates: () => loadProjectTemplates(app),
    openProjectTemplates: () => openBrowse(app),
    refreshProjectTemplateAppBadges: () => redrawAfterConnect(app),
  });
}
