// The Tasks board with its editor, live updates and dialogs. Others may open a task, start a new one
// (also for a runbook, which gets it back) and ask what the editor shows.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onKey, onDocumentClick } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { board, createTasksState } from './state.js';
import { activityActions } from './activity.js';
import { attachmentActions } from './attachments.js';
import {
  tasksPanel,
  tasksBoot,
  onSearchInput,
  toggleBookend,
  clearFilters,
  setShortcutsDismissed,
  shortcutClick,
  toggleShortcutsCard,
  toggleTagFilter,
  toggleTag,
  clearTags,
  setTagMatch,
  tagSearch,
  onBoardKey,
  copyCardId,
  cardOpensEditor,
  setCardProject,
} from './board.js';
import { builtinActions } from './builtin.js';
import { commentActions } from './comments.js';
import {
  editorActions,
  escapeEditor,
  isDirty,
  openEditor,
  openEditorForRunbook,
  openEditorWithTitle,
} from './editor.js';
import { exportActions } from './export.js';
import { fieldActions } from './fields.js';
import { modelActions, taskModelMenu } from './model.js';
import { linkActions } from './links.js';
import { projectActions } from './project.js';
import { taskStream, onTasksChange, bannerActions, startTicker } from './live.js';
import { isEditorOpen } from './parts.js';
import { pickerActions } from '../kit/picker.js';
import { scheduleActions } from './schedule.js';
import { settingsActions } from './settings.js';
import { shareActions } from './share.js';

const BOARD_ACTIONS = {
  tasksBoot: (app) => tasksBoot(app),
  tasksOnSearchInput: (app, el) => onSearchInput(app, el),
  tasksToggleHideLater: (app) => toggleBookend(app, 'later'),
  tasksToggleHideDone: (app) => toggleBookend(app, 'done'),
  tasksClearFilters: (app) => clearFilters(app),
  tasksSetShortcutsDismissed: (app, el) => setShortcutsDismissed(app, el.getAttribute('data-dismissed') === 'true'),
  tasksShortcutClick: (app, el) =>
    shortcutClick(app, el.getAttribute('data-shortcut'), { newTask: () => openEditor(app, null) }),
  tasksCopyCardId: (app, el, e) => {
    e?.stopPropagation?.();
    return copyCardId(app, el);
  },
  tasksOpenCard: (app, el) => (cardOpensEditor(app) ? openEditor(app, el.getAttribute('data-task-id')) : undefined),
  tasksToggleShortcutsCard: (app) => toggleShortcutsCard(app),
  tasksTagFilterToggle: (app) => toggleTagFilter(app),
  tasksTagToggle: (app, el) => toggleTag(app, el.getAttribute('data-tag')),
  tasksTagClear: (app) => clearTags(app),
  tasksTagMatch: (app, el) => setTagMatch(app, el.getAttribute('data-mode')),
  tasksTagSearch: (app) => tagSearch(app),
  tasksAssignProject: (app, el) => {
    const id = el.getAttribute('data-task-id');
    const t = board(app).tasks.find((x) => x.id === id);
    if (!t) return undefined;
    return app.screens.projects.assignPicker({
      anchor: el,
      itemType: 'task',
      itemId: id,
      currentProjectId: t.project?.id ?? null,
      onChange: (project) => setCardProject(app, id, project),
    });
  },
};

export const tasks = {
  name: 'tasks',
  uses: { runbooks: ['open', 'returnFromTaskEditor'], projects: ['assignPicker'] },
  install(app) {
    app.state.tasks = createTasksState();
    registerPanel(app, 'tasks', tasksPanel);
    registerActions(app, {
      ...BOARD_ACTIONS,
      ...pickerActions,
      ...editorActions,
      ...fieldActions,
      ...projectActions,
      ...bannerActions,
      ...exportActions,
      ...attachmentActions,
      ...commentActions,
      ...settingsActions,
      ...shareActions,
      ...scheduleActions,
      ...builtinActions,
      ...activityActions,
      ...modelActions,
      ...linkActions,
    });
    const stream = taskStream(app);
    onSession(app, { start: () => stream.start(), end: () => stream.stop() });
    onNativeEvent(app, 'tasks-change', (p) => onTasksChange(app, p));
    onKey(app, 'plain', (e) => onBoardKey(app, e, { newTask: () => openEditor(app, null) }));
    onKey(app, 'escape', (e) => escapeEditor(app, e));
    onDocumentClick(app, (e) => taskModelMenu(app).onDocumentClick(e));
    app.win?.addEventListener?.('beforeunload', (e) => {
      if (!isDirty(app)) return;
      e.preventDefault();
      e.returnValue = '';
    });
    startTicker(app);
    return {
      openTask: (id) => openEditor(app, id),
      newTask: ({ title = '' } = {}) => openEditorWithTitle(app, title),
      newTaskForRunbook: (runbookId) => openEditorForRunbook(app, runbookId),
      isEditorOpen: () => isEditorOpen(app),
      // The editor shows the task with this code.
      isTaskOpen: (code) => isEditorOpen(app) && !!code && board(app).openTaskId === code,
      // The project filter the next entry to the board lists with.
      setProjectFilter: (projectId) => {
        board(app).filters.project = projectId ? String(projectId) : '';
      },
    };
  },
};
