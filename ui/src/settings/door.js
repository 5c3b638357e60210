// What the page knows of this screen before its code loads (spine/lazy.js). The Settings screen: its update
// checks run with the session.

export const door = {
  name: 'settings',
  uses: {
    inbox: ['itemCount'],
    themes: ['settingsSectionHtml', 'wireSettingsSection'],
    texting: ['loadSettingsSection'],
    chat: ['showModelCost'],
  },
  load: () => import('./index.js').then((m) => m.settings),
  session: true,
  panels: ['settings'],
};
