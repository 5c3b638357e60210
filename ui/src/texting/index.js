// Texting: the Settings screen's texting section and the "Set up texting" dialog.
import { registerActions } from '../spine/actions.js';
import { TEXTING_ACTIONS, loadTextingSection } from './texting.js';

export const texting = {
  name: 'texting',
  uses: {},
  install(app) {
    registerActions(app, TEXTING_ACTIONS);
    return {
      loadSettingsSection: () => loadTextingSection(app),
    };
  },
};
