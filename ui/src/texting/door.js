// What the page knows of this screen before its code loads (spine/lazy.js). Texting, loaded when the Settings
// screen first draws its section.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'texting',
  uses: {},
  load: () => import('./index.js').then((m) => m.texting),
  members: {
    loadSettingsSection: LOAD,
  },
};
