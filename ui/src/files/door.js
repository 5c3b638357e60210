// What the page knows of this screen before its code loads (spine/lazy.js). Files, Upload and Watched
// Folders: the watched folders load with the session; files arrive by links and events.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'files',
  uses: { inbox: ['sendQuickTask'], projects: ['assignPicker'] },
  load: () => import('./index.js').then((m) => m.files),
  session: true,
  panels: ['files', 'upload', 'watched'],
  members: {
    openFile: LOAD,
    setProjectFilter: LOAD,
  },
  events: [
    'qm-kitebin-deep-link',
    'qm-kitebin-cli-upload',
    'folder-watcher-file-detected',
    'kitebin-upload-progress',
    'drag-drop',
  ],
  links: ['kitebin/upload'],
};
