// What the page knows of this screen before its code loads (spine/lazy.js). Themes and the base font: applied
// whenever the app screen shows.

export const door = {
  name: 'themes',
  uses: {},
  load: () => import('./index.js').then((m) => m.themes),
  session: true,
  members: {
    settingsSectionHtml: '',
    wireSettingsSection: undefined,
  },
  actions: ['cycleTheme'],
};
