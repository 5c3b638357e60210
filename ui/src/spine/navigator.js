// The sidebar's navigator: Explore/Create modes and which items show in each, the user's order and
// visibility of the items (drawn in the navigator menu, nav-menu.js), and the sidebar around it
// (sidebar.js). The screens say what is special about their items (onNavItem); it names none.
import { getStartupPanel, switchPanel } from './frame.js';
import { createNavMenu, readNavPrefs, orderedIds } from './nav-menu.js';
import { createSidebar } from './sidebar.js';

export const NAV_MODE_KEY = 'vnq_desktop_nav_mode';

// What is special about a screen's navigator item (by its nav id); every rule is optional:
//   explore           the item belongs to Explore mode (every other item to Create)
//   available()       the item shows only while this holds (a feature the service offers the user)
//   shownByDefault()  a soft-default item: shown only while this holds, unless the user reveals it
//   pickerEntry       { label, icon, action }: an entry at the top of the edge tab's picker
export function onNavItem(app, navId, rules) {
  app.slots.navItems.set(navId, rules);
}

// The navigator's items and the rules their screens gave: their modes, visibility and availability.
function navItems(app) {
  const byId = (id) => app.doc.getElementById(id);
  const rule = (id) => app.slots.navItems.get(id) ?? {};
  const list = () => byId('sidebar-nav-items');
  const items = () => Array.from(list()?.children ?? []).filter((el) => el.hasAttribute('data-nav-id'));
  const idOf = (el) => el.getAttribute('data-nav-id');
  const modeOfNav = (id) => (rule(id).explore ? 'explore' : 'create');
  // A panel is in the mode of its navigator item; a panel without one (Settings, an app's detail) is
  // in Create mode.
  const modeOfPanel = (panel) => {
    const item = items().find((el) => el.getAttribute('data-panel') === panel);
    return item ? modeOfNav(idOf(item)) : 'create';
  };
  const isSoft = (id) => typeof rule(id).shownByDefault === 'function';
  const visibleByDefault = (id) => (isSoft(id) ? !!rule(id).shownByDefault() : true);
  const available = (id) => (typeof rule(id).available === 'function' ? !!rule(id).available() : true);
  const visibleByPref = (id, prefs = readNavPrefs(app)) => {
    if (prefs.hidden.includes(id)) return false;
    if (isSoft(id)) return visibleByDefault(id) || prefs.revealed.includes(id);
    return true;
  };
  const pickerEntries = () => [...app.slots.navItems.values()].map((r) => r.pickerEntry).filter(Boolean);
  return {
    list,
    items,
    idOf,
    modeOfNav,
    modeOfPanel,
    isSoft,
    visibleByDefault,
    available,
    visibleByPref,
    pickerEntries,
  };
}

export function createNavigator(app) {
  const { doc, storage } = app;
  const byId = (id) => doc.getElementById(id);
  const parts = navItems(app);
  const { list, items, idOf, modeOfNav, modeOfPanel, available } = parts;
  const nav = {
    mode: 'create',
    lastCreatePanel: null,
    defaultOrder: null,
    setUp: false,
    toggleHidden: false,
  };

  nav.visibleByPref = parts.visibleByPref;

  nav.exploreHasItems = (prefs = readNavPrefs(app)) =>
    items().some(
      (el) => modeOfNav(idOf(el)) === 'explore' && nav.visibleByPref(idOf(el), prefs) && available(idOf(el)),
    );

  nav.applyNavMenu = () => {
    const box = list();
    if (!box) return;
    const prefs = readNavPrefs(app);
    if (prefs.order.length) {
      const els = new Map(items().map((el) => [idOf(el), el]));
      for (const id of orderedIds([...els.keys()], prefs.order)) box.appendChild(els.get(id));
    }
    for (const el of items()) {
      const id = idOf(el);
      const shown = nav.visibleByPref(id, prefs) && modeOfNav(id) === nav.mode && available(id);
      el.classList.toggle('hidden', !shown);
    }
  };

  function drawToggle() {
    const toggle = byId('sidebar-mode-toggle');
    if (!toggle) return;
    toggle.classList.toggle('hidden', nav.toggleHidden);
    for (const btn of toggle.querySelectorAll('[data-action^="mode-"]')) {
      const on = btn.getAttribute('data-action') === `mode-${nav.mode}`;
      btn.classList.toggle('active', on);
      btn.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  }

  const menu = createNavMenu(app, {
    ...parts,
    visibleByPref: nav.visibleByPref,
    applyNavMenu: () => nav.applyNavMenu(),
    defaultOrder: () => nav.defaultOrder,
  });
  const sidebar = createSidebar(app, parts);

  nav.setupDesktopNavMenu = () => {
    if (!nav.defaultOrder) nav.defaultOrder = items().map(idOf);
    const stored = storage.get(NAV_MODE_KEY);
    nav.mode = stored === 'explore' || stored === 'create' ? stored : modeOfPanel(getStartupPanel(app));
    if (!byId('sidebar-mode-toggle') || !nav.exploreHasItems()) {
      nav.mode = 'create';
      nav.toggleHidden = true;
    }
    drawToggle();
    nav.applyNavMenu();
    doc.documentElement.removeAttribute('data-nav-mode');
    if (!nav.setUp) {
      nav.setUp = true;
      sidebar.setupNavHeight();
    }
    nav.ready = true;
  };

  nav.setNavMode = (mode) => {
    if ((mode !== 'explore' && mode !== 'create') || mode === nav.mode) return;
    if (mode === 'explore') {
      if (nav.exploreHasItems()) switchPanel(app, app.frame.homes.explore);
    } else {
      switchPanel(app, nav.lastCreatePanel ?? app.frame.homes.create);
    }
  };

  // Keeps the mode in step with the panel shown.
  nav.onPanelSwitched = (target) => {
    if (!nav.ready) return;
    const mode = modeOfPanel(target);
    if (mode === 'create') nav.lastCreatePanel = target;
    if (!nav.toggleHidden && nav.exploreHasItems() && mode !== nav.mode) {
      nav.mode = mode;
      storage.set(NAV_MODE_KEY, mode);
      drawToggle();
      nav.applyNavMenu();
    }
  };

  nav.openMenu = menu.open;
  nav.rebuildMenuList = menu.rebuild;
  nav.toggleRow = menu.toggleRow;
  nav.saveMenu = menu.save;
  nav.reset = menu.reset;

  nav.applyNavHeight = sidebar.applyNavHeight;
  nav.toggleAppSidebar = sidebar.toggleAppSidebar;
  nav.setSidebarWidth = sidebar.setSidebarWidth;
  nav.appSplitterDown = sidebar.appSplitterDown;
  nav.isPickerOpen = sidebar.isPickerOpen;

  nav.onShowAppScreen = () => {
    sidebar.onShowAppScreen();
    nav.setupDesktopNavMenu();
  };

  return nav;
}
