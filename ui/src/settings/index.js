// The Settings screen with its update checks, the Finder Quick Action, notification preferences and
// e-mails and the advanced options. It offers nothing to other screens.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import { onPermissionShown } from '../spine/notifications.js';
import { onKey } from '../spine/events.js';
import {
  settingsScreen,
  SETTINGS_ACTIONS,
  startUpdateChecks,
  stopUpdateChecks,
  promptNotificationsSoon,
  drawPermissionLabel,
  showSettings,
} from './settings.js';
import { createSettingsState } from './state.js';

export const settings = {
  name: 'settings',
  uses: {
    inbox: ['itemCount'],
    themes: ['settingsSectionHtml', 'wireSettingsSection'],
    texting: ['loadSettingsSection'],
    chat: ['showModelCost'],
  },
  install(app) {
    app.state.settings = createSettingsState();
    registerPanel(app, 'settings', settingsScreen);
    registerActions(app, SETTINGS_ACTIONS);
    onSession(app, {
      start: () => {
        startUpdateChecks(app);
        promptNotificationsSoon(app);
      },
      end: () => stopUpdateChecks(app),
    });
    onPermissionShown(app, (permission) => drawPermissionLabel(app, permission));
    onKey(app, 'modified', (e) => {
      if (e.key !== ',') return false;
      showSettings(app);
      return true;
    });
    return {};
  },
};
