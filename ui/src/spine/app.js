// The page's environment, handed to every module: window and document, the native bridge, the clock,
// web storage, the console, PageState, the registries that screens fill in, the interfaces the
// screens offer each other (`screens`, with what each uses of the others in `uses`) and the panels the
// frame names (`frame`, from the page that installs the screens).
import { createStorage } from '../kit/storage.js';
import { createLog } from '../kit/log.js';
import { createPageState } from './state.js';
import { createFramePlan } from './frame.js';

export function windowClock(win) {
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    setInterval: (fn, ms) => win.setInterval(fn, ms),
    clearInterval: (id) => win.clearInterval(id),
    nextFrame: (fn) => (win.requestAnimationFrame ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 16)),
  };
}

// What screens hang on the floor: the native events they follow, their deep-link routes, their keys,
// the clicks they watch, the steps they take as the session moves and what is special about their
// navigator items. The spine runs them; it names no screen.
export function createSlots() {
  return {
    native: [],
    deepLinks: [],
    keys: { modified: [], escape: [], plain: [] },
    clicks: [],
    session: [],
    navItems: new Map(),
  };
}

export function createApp({ win, doc, bridge, clock, storage, log } = {}) {
  return {
    win,
    doc,
    bridge,
    clock: clock ?? windowClock(win),
    storage: storage ?? createStorage(win),
    log: log ?? createLog(win?.console),
    state: createPageState(),
    slots: createSlots(),
    screens: {},
    uses: [],
    frame: createFramePlan(),
    panels: new Map(),
    actions: new Map(),
    session: null,
    nav: null,
    config: { docsUrl: 'https://norvane.app', siteUrl: 'https://norvane.app', mailDomain: 'agents.norvane.app' },
  };
}
