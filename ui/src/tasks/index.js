// Wires the task screens into the page: the panel, the actions behind the markup, the hooks the
// spine calls, the leave-page question and the ticker.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { board } from './state.js';
import {
  tasksPanel, tasksBoot, onSearchInput, toggleBookend, clearFilters, setShortcutsDismissed, shortcutClick,
  toggleShortcutsCard, toggleTagFilter, toggleTag, clearTags, setTagMatch, tagSearch, onBoardKey,
} from './board.js';
import { pickerActions } from './picker.js';
import { editorActions, isEditorOpen, isDirty, openEditor } from './editor.js';
import { taskStream, onTasksChange, bannerActions, startTicker } from './live.js';
import { exportActions } from './export.js';
import { commentActions } from './comments.js';
import { settingsActions } from './settings.js';
import { shareActions, loadShares } from './share.js';
import { scheduleActions } from './schedule.js';
import { builtinActions } from './builtin.js';
import { activityActions } from './activity.js';
import { attachmentActions } from './attachments.js';

const BOARD_ACTIONS = {
  tasksBoot: (app) => tasksBoot(app),
  tasksOnSearchInput: (app, el) => onSearchInput(app, el),
  tasksToggleHideLater: (app) => toggleBookend(app, 'later'),
  tasksToggleHideDone: (app) => toggleBookend(app, 'done'),
  tasksClearFilters: (app) => clearFilters(app),
  tasksSetShortcutsDismissed: (app, el) => setShortcutsDismissed(app, el.getAttribute('data-dismissed') === 'true'),
  tasksShortcutClick: (app, el) => shortcutClick(app, el.getAttribute('data-shortcut')),
  tasksToggleShortcutsCard: (app) => toggleShortcutsCard(app),
  tasksTagFilterToggle: (app) => toggleTagFilter(app),
  tasksTagToggle: (app, el) => toggleTag(app, el.getAttribute('data-tag')),
  tasksTagClear: (app) => clearTags(app),
  tasksTagMatch: (app, el) => setTagMatch(app, el.getAttribute('data-mode')),
  tasksTagSearch: (app) => tagSearch(app),
};

export function installTasks(app) {
  board(app);
  registerPanel(app, 'tasks', tasksPanel);
  registerActions(app, { ...BOARD_ACTIONS, ...pickerActions, ...editorActions, ...bannerActions, ...exportActions, ...attachmentActions, ...commentActions, ...settingsActions, ...shareActions, ...scheduleActions, ...builtinActions, ...activityActions });
  const stream = taskStream(app);
  app.hooks.startTasksStream = () => stream.start();
  app.hooks.stopTasksStream = () => stream.stop();
  app.hooks.onTasksChange = (p) => onTasksChange(app, p);
  app.hooks.loadSharedTasks = () => loadShares(app);
  app.hooks.openTaskEditor = (id) => openEditor(app, id ?? null);
  app.hooks.isTaskModalOpen = () => isEditorOpen(app);
  app.hooks.isTaskOpenInEditor = (id) => isEditorOpen(app) && !!id && board(app).openTaskId === id;
  const pageKey = app.hooks.onPageKey;
  app.hooks.onPageKey = (e) => onBoardKey(app, e) || pageKey(e) === true;
  app.win?.addEventListener?.('beforeunload', (e) => {
    if (!isDirty(app)) return;
    e.preventDefault();
    e.returnValue = '';
  });
  startTicker(app);
}
