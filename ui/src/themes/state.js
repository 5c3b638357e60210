// The themes' state (app.state.themes): the theme (the service's presets in their order, what it
// saved and whether it answered, the edited preset, colours and font, the count of the user's
// changes) and the font picker's list.
import { DEFAULT_FONT } from './model.js';

export function createThemesState() {
  return {
    theme: {
      presets: {},
      order: [],
      saved: null,
      answered: false,
      preset: 'auto',
      vars: {},
      advOverrides: {},
      font: DEFAULT_FONT,
      changes: 0,
    },
    fontPicker: { shown: [], active: -1, wired: false },
  };
}

export const themeState = (app) => app.state.themes.theme;
