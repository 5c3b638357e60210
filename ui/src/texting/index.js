// Texting: the Settings screen's texting section and the "Set up texting" dialog.
import { registerActions } from '../spine/actions.js';
import { TEXTING_ACTIONS, loadTextingSection } from './texting.js';
import { createTextingState } from './state.js';

export const texting = {
  name: 'texting',
  uses: {},
  install(app) {
    app.state.texting = createTextingState();
    registerActions(app, TEXTING_ACTIONS);
    return {
      loadSettingsSection: () => loadTextingSection(app),
    };
  },
};
