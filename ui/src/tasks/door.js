// What the page knows of this screen before its code loads (spine/lazy.js). The Tasks board: its live stream
// runs with the session.
import { LOAD } from '../spine/lazy.js';

export const door = {
  name: 'tasks',
  uses: { runbooks: ['open', 'returnFromTaskEditor'], projects: ['assignPicker'] },
  load: () => import('./index.js').then((m) => m.tasks),
  session: true,
  panels: ['tasks'],
  members: {
    openTask: LOAD,
    newTask: LOAD,
    newTaskForRunbook: LOAD,
    isEditorOpen: false,
    isTaskOpen: false,
    setProjectFilter: LOAD,
  },
  events: ['tasks-change'],
};
