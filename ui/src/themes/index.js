// Themes and the base font: applied whenever the app screen shows, cycled from the header. The
// Settings screen draws the theme section through this interface.
import { registerActions } from '../spine/actions.js';
import { onSession } from '../spine/session.js';
import {
  THEME_ACTIONS,
  applyCachedAppearance,
  loadThemeFromService,
  renderThemeSection,
  wireFontPicker,
} from './themes.js';
import { createThemesState } from './state.js';

export const themes = {
  name: 'themes',
  uses: {},
  install(app) {
    app.state.themes = createThemesState();
    registerActions(app, THEME_ACTIONS);
    onSession(app, {
      shown: () => {
        applyCachedAppearance(app);
        loadThemeFromService(app).catch(() => {});
      },
    });
    return {
      settingsSectionHtml: () => renderThemeSection(app),
      wireSettingsSection: () => wireFontPicker(app),
    };
  },
};
