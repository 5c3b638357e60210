// The Projects screen: the project list, one project's dashboard, the add, form and delete dialogs,
// and the project pop-over other screens use to put one item into a project.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { createProjectsState, projectsState } from './state.js';
import { screenHtml, loadList, openProject, openItem, viewAll, removeItem } from './views.js';
import { openAddDialog, drawCandidates, pickCandidate, stashLink } from './add.js';
import {
  openProjectForm,
  switchFormSide,
  pickColor,
  saveProjectForm,
  startWithAi,
  openDeleteDialog,
  syncMasterBox,
  setAllKinds,
  confirmDelete,
} from './form.js';
import { closeProjectsDialog } from './dialog.js';
import { projectsAssignPicker } from './picker.js';

const kind = (el) => el.getAttribute('data-kind');
const itemId = (el) => el.getAttribute('data-item-id');
const isActivation = (e) => e?.key === 'Enter' || e?.key === ' ';

// The form waits for the list when it is loading, so it knows whether the wizard is on.
async function newForm(app, { name = '' } = {}) {
  const s = projectsState(app);
  await s.listLoad?.catch(() => {});
  openProjectForm(app, { name: String(name ?? '') });
}

const PROJECTS_ACTIONS = {
  projectsNew: (app) => openProjectForm(app),
  projectsNewAi: (app) => openProjectForm(app, { mode: 'ai' }),
  projectsOpen: (app, el) => openProject(app, el.getAttribute('data-project-id')),
  projectsBack: (app) => loadList(app),
  projectsEdit: (app) => {
    const p = projectsState(app).current?.project;
    if (p) openProjectForm(app, { project: p });
  },
  projectsDelete: (app) => openDeleteDialog(app),
  projectsViewAll: (app, el) => viewAll(app, kind(el)),
  projectsViewAllKey: (app, el, e) => {
    if (!isActivation(e)) return;
    e.preventDefault();
    viewAll(app, kind(el));
  },
  projectsAdd: (app, el) => openAddDialog(app, kind(el)),
  projectsOpenItem: (app, el) => openItem(app, kind(el), itemId(el)),
  projectsRemoveItem: (app, el) => removeItem(app, kind(el), itemId(el)),
  projectsCloseDialog: (app) => closeProjectsDialog(app),
  projectsAddFilter: (app) => drawCandidates(app),
  projectsAddPick: (app, el) => pickCandidate(app, Number(el.getAttribute('data-index'))),
  projectsAddLink: (app) => stashLink(app),
  projectsAddLinkKey: (app, _el, e) => {
    if (e?.key !== 'Enter') return undefined;
    e.preventDefault();
    return stashLink(app);
  },
  projectsFormMode: (app, el) => switchFormSide(app, el.getAttribute('data-mode')),
  projectsPickColor: (app, el) => pickColor(app, el.getAttribute('data-color')),
  projectsFormSave: (app) => saveProjectForm(app),
  projectsFormStart: (app) => startWithAi(app),
  projectsFormKey: (app, el, e) => {
    if (e?.key !== 'Enter') return undefined;
    e.preventDefault();
    return el.id === 'projects-ai-name' ? startWithAi(app) : saveProjectForm(app);
  },
  projectsDeleteMaster: (app, el) => setAllKinds(app, el.checked),
  projectsDeleteKind: (app) => syncMasterBox(app),
  projectsDeleteConfirm: (app) => confirmDelete(app),
};

export const projects = {
  name: 'projects',
  uses: {
    tasks: ['openTask', 'setProjectFilter'],
    pages: ['openPage', 'setProjectFilter'],
    files: ['openFile', 'setProjectFilter'],
    chat: ['resume', 'openSetupConversation'],
    stash: ['open', 'setProjectFilter'],
  },
  install(app) {
    app.state.projects = createProjectsState();
    registerPanel(app, 'projects', { render: () => screenHtml(), load: (a) => loadList(a) });
    registerActions(app, PROJECTS_ACTIONS);
    return {
      // Both expect the Projects screen to be shown (the caller switches to it first).
      open: (id) => openProject(app, id),
      openNewForm: (options) => newForm(app, options),
      // { anchor, itemType, itemId, currentProjectId, onChange(project or null) }
      assignPicker: (options) => projectsAssignPicker(app, options),
    };
  },
};
