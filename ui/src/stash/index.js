// The Stash screen: saved links and notes, their tags, projects and public flag, and a detail view
// that previews videos and posts. Others may open an item and set the project filter.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNavItem } from '../spine/navigator.js';
import { createStashState, stashState } from './state.js';
import {
  screenHtml,
  enterStash,
  loadPage,
  setTagFilter,
  setProjectFilter,
  onTagKey,
  removeTag,
  addItem,
  openItem,
  backToList,
  saveDetail,
  setPublic,
  askRowDelete,
  cancelRowDelete,
  confirmRowDelete,
  deleteShown,
  copyAppLink,
  dismissIntro,
  openMcpSetup,
  openPublicLink,
  shownItemOf,
  noteTyped,
} from './screen.js';
import { openProjectsMenu, closeProjectsMenu } from './projects-menu.js';
import { followEmbedMessages } from './embeds.js';

const idOf = (el) => el.getAttribute('data-id');

const STASH_ACTIONS = {
  stashAdd: (app) => addItem(app),
  stashTagKey: (app, el, e) => onTagKey(app, el, e),
  stashRemoveTag: (app, el) => removeTag(app, el.getAttribute('data-zone'), Number(el.getAttribute('data-index'))),
  stashDismissIntro: (app) => dismissIntro(app),
  stashOpenMcp: (app, _el, e) => {
    e?.preventDefault?.();
    return openMcpSetup(app);
  },
  stashFilterTag: (app, el) => setTagFilter(app, el.getAttribute('data-tag')),
  stashClearTag: (app) => setTagFilter(app, null),
  stashFilterProject: (app, el) => setProjectFilter(app, el.value),
  stashLoadMore: (app) => loadPage(app, { more: true }),
  stashOpen: (app, el) => openItem(app, idOf(el)),
  stashAskDelete: (app, el) => askRowDelete(app, idOf(el)),
  stashCancelDelete: (app) => cancelRowDelete(app),
  stashConfirmDelete: (app, el) => confirmRowDelete(app, idOf(el)),
  stashTogglePublic: (app, el) => setPublic(app, idOf(el), el.getAttribute('data-public') !== '1'),
  stashOpenPublicLink: (app, el) => openPublicLink(app, idOf(el)),
  stashBack: (app) => backToList(app),
  stashSave: (app) => saveDetail(app),
  stashDetailNote: (app, el) => noteTyped(app, el.value),
  stashCopyLink: (app) => copyAppLink(app),
  stashOpenProjects: (app, el) => openProjectsMenu(app, el, shownItemOf(app)),
  stashDetailPublic: (app, el) => {
    const item = shownItemOf(app);
    return item ? setPublic(app, item.id, el.getAttribute('data-public') !== '1') : undefined;
  },
  stashDetailDelete: (app) => deleteShown(app),
};

export const stash = {
  name: 'stash',
  uses: {},
  install(app) {
    app.state.stash = createStashState();
    onNavItem(app, 'stash', { explore: true });
    registerPanel(app, 'stash', {
      render: () => screenHtml(),
      load: (a) => enterStash(a),
      leave: (a) => closeProjectsMenu(a),
    });
    registerActions(app, STASH_ACTIONS);
    followEmbedMessages(app);
    return {
      // Expects the Stash screen to be shown (the caller switches to it first).
      open: (id) => openItem(app, id),
      // The filter the next entry to the screen loads with.
      setProjectFilter: (projectId) => {
        stashState(app).filterProject = projectId || null;
      },
    };
  },
};
