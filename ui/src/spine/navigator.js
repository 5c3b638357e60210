// The sidebar's navigator: Explore/Create modes, the user's order and visibility of the items, the
// navigator menu, the section height, the sidebar's width and collapse, the edge tab and its picker.
import Sortable from 'sortablejs';
import { placePopover } from '../kit/popover.js';
import { getStartupPanel, switchPanel, openModal } from './frame.js';

export const NAV_PREFS_KEY = 'vnq_desktop_nav_menu_prefs';
export const NAV_MODE_KEY = 'vnq_desktop_nav_mode';
export const NAV_HEIGHT_KEY = 'vnq_desktop_chat_nav_height';
export const COLLAPSED_KEY = 'nv_app_sidebar_collapsed';
export const WIDTH_KEY = 'nv_app_sidebar_width';
export const TAB_TOP_KEY = 'nv_app_nav_tab_top';

export const WIDTH_MIN = 180;
export const WIDTH_MAX = 460;
export const NAV_HEIGHT_MIN = 120;
const TAB_MARGIN = 8;
const TAB_DRAG_START = 4;
const PICKER_OPEN_MS = 1500;
const PICKER_CLOSE_MS = 200;

const EXPLORE = new Set(['stash', 'tidelist']);
export const modeOfNav = (navId) => (EXPLORE.has(navId) ? 'explore' : 'create');
export const modeOfPanel = (panel) => (EXPLORE.has(panel) ? 'explore' : 'create');

export function clampWidth(w) {
  return Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, w));
}

// A navigator height: null means the natural height.
export function clampNavHeight(h, sidebarHeight) {
  if (typeof h !== 'number' || Number.isNaN(h) || !(h > 0)) return null;
  const max = Math.max(NAV_HEIGHT_MIN, sidebarHeight - 240);
  return Math.round(Math.min(max, Math.max(NAV_HEIGHT_MIN, h)));
}

export function clampTabTop(top, bodyHeight, tabHeight) {
  const max = Math.max(TAB_MARGIN, bodyHeight - tabHeight - TAB_MARGIN);
  return Math.max(TAB_MARGIN, Math.min(max, top));
}

export function readNavPrefs(app) {
  const raw = app.storage.getJSON(NAV_PREFS_KEY);
  const obj = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const list = (v) => (Array.isArray(v) ? v.map(String) : []);
  return { order: list(obj.order), hidden: list(obj.hidden), revealed: list(obj.revealed) };
}

// The ids in the user's order: named ids first (unknown and repeated ones skipped), the rest after.
export function orderedIds(current, order) {
  if (!order.length) return [...current];
  const known = new Set(current);
  const out = [];
  for (const id of order) if (known.has(id) && !out.includes(id)) out.push(id);
  for (const id of current) if (!out.includes(id)) out.push(id);
  return out;
}

export function createNavigator(app) {
  const { doc, win, state, storage, clock } = app;
  const byId = (id) => doc.getElementById(id);
  const nav = {
    mode: 'create',
    lastCreatePanel: null,
    defaultOrder: null,
    setUp: false,
    toggleHidden: false,
    sortable: null,
    tabWired: false,
  };

  const list = () => byId('sidebar-nav-items');
  const items = () => Array.from(list()?.children ?? []).filter((el) => el.hasAttribute('data-nav-id'));
  const idOf = (el) => el.getAttribute('data-nav-id');

  const softDefault = { agents: () => (state.agents?.list.length ?? 0) > 0, inbox: () => false };
  const isSoft = (id) => id in softDefault;
  const visibleByDefault = (id) => (isSoft(id) ? softDefault[id]() : true);
  const available = (id) => (id === 'tidelist' ? !!state.tidelist?.enabled : id === 'computer' ? !!state.computer?.enabled : true);

  nav.visibleByPref = (id, prefs = readNavPrefs(app)) => {
    if (prefs.hidden.includes(id)) return false;
    if (isSoft(id)) return visibleByDefault(id) || prefs.revealed.includes(id);
    return true;
  };

  nav.exploreHasItems = (prefs = readNavPrefs(app)) =>
    items().some((el) => modeOfNav(idOf(el)) === 'explore' && nav.visibleByPref(idOf(el), prefs) && available(idOf(el)));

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
      setupNavHeight();
    }
    nav.ready = true;
  };

  nav.setNavMode = (mode) => {
    if ((mode !== 'explore' && mode !== 'create') || mode === nav.mode) return;
    if (mode === 'explore') {
      if (nav.exploreHasItems()) switchPanel(app, 'stash');
    } else {
      switchPanel(app, nav.lastCreatePanel ?? 'quickChat');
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

  // Navigator menu: order and visibility.
  function rowFor(el, prefs) {
    const id = idOf(el);
    const row = doc.createElement('div');
    row.className = 'nav-set-row';
    row.setAttribute('data-nav-id', id);
    const shown = nav.visibleByPref(id, prefs);
    row.classList.toggle('is-hidden', !shown);
    const handle = doc.createElement('span');
    handle.className = 'nav-set-handle';
    handle.title = 'Drag to reorder';
    handle.innerHTML = '<i class="bi bi-grip-vertical"></i>';
    const icon = doc.createElement('span');
    icon.className = 'nav-set-icon';
    const srcIcon = el.querySelector('.nav-icon');
    if (srcIcon) icon.appendChild(srcIcon.cloneNode(true));
    const label = doc.createElement('span');
    label.className = 'nav-set-label';
    label.textContent = el.querySelector('.nav-label')?.textContent ?? id;
    const eye = doc.createElement('button');
    eye.type = 'button';
    eye.className = 'icon-btn nav-set-eye';
    eye.setAttribute('data-action', 'navSetToggleRow');
    drawEye(eye, shown);
    row.append(handle, icon, label, eye);
    return row;
  }

  function drawEye(eye, shown) {
    eye.title = shown ? 'Hide' : 'Show';
    eye.innerHTML = shown ? '<i class="bi bi-eye"></i>' : '<i class="bi bi-eye-slash"></i>';
  }

  nav.rebuildMenuList = () => {
    const box = byId('nav-settings-list');
    if (!box) return;
    const prefs = readNavPrefs(app);
    box.replaceChildren(...items().map((el) => rowFor(el, prefs)));
    try {
      nav.sortable?.destroy();
    } catch {
      // An instance on a list that went away.
    }
    nav.sortable = null;
    try {
      nav.sortable = Sortable.create(box, {
        handle: '.nav-set-handle',
        animation: 150,
        ghostClass: 'nav-set-ghost',
        onEnd: () => nav.saveMenu(),
      });
    } catch {
      // Without the drag library the list still shows and toggles.
    }
  };

  nav.openMenu = () => {
    nav.rebuildMenuList();
    openModal(app, 'modal-nav-settings');
  };

  nav.toggleRow = (eye) => {
    const row = eye.closest('.nav-set-row');
    if (!row) return;
    const hidden = row.classList.toggle('is-hidden');
    drawEye(eye, !hidden);
    nav.saveMenu();
  };

  nav.saveMenu = () => {
    const rows = Array.from(byId('nav-settings-list')?.querySelectorAll('.nav-set-row') ?? []);
    const prefs = { order: [], hidden: [], revealed: [] };
    for (const row of rows) {
      const id = row.getAttribute('data-nav-id');
      prefs.order.push(id);
      const shown = !row.classList.contains('is-hidden');
      if (shown && isSoft(id) && !visibleByDefault(id)) prefs.revealed.push(id);
      if (!shown && !(isSoft(id) && !visibleByDefault(id))) prefs.hidden.push(id);
    }
    storage.setJSON(NAV_PREFS_KEY, prefs);
    nav.applyNavMenu();
  };

  nav.reset = () => {
    storage.setJSON(NAV_PREFS_KEY, { order: [], hidden: [], revealed: [] });
    const box = list();
    if (box && nav.defaultOrder) {
      const els = new Map(items().map((el) => [idOf(el), el]));
      for (const id of nav.defaultOrder) if (els.has(id)) box.appendChild(els.get(id));
    }
    nav.applyNavMenu();
    nav.rebuildMenuList();
  };

  // Navigator section height.
  function sidebarHeight() {
    return byId('app-sidebar')?.getBoundingClientRect().height ?? win.innerHeight;
  }

  nav.applyNavHeight = (h) => {
    const section = byId('sidebar-nav-section');
    if (!section) return null;
    const value = clampNavHeight(h, sidebarHeight());
    if (value === null) {
      section.style.height = '';
      section.style.maxHeight = '';
      section.classList.remove('is-scrollable');
      return null;
    }
    section.style.height = `${value}px`;
    section.style.maxHeight = `${value}px`;
    section.classList.add('is-scrollable');
    return value;
  };

  function setupNavHeight() {
    const stored = Number(storage.get(NAV_HEIGHT_KEY));
    if (storage.get(NAV_HEIGHT_KEY) !== null && stored > 0) {
      if (stored < NAV_HEIGHT_MIN) storage.remove(NAV_HEIGHT_KEY);
      else nav.applyNavHeight(stored);
    }
    const handle = byId('sidebar-nav-split');
    const section = byId('sidebar-nav-section');
    if (!handle || !section) return;
    handle.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const startY = e.clientY;
      const startH = section.getBoundingClientRect().height;
      handle.classList.add('dragging');
      try {
        handle.setPointerCapture?.(e.pointerId);
      } catch {
        // Capture is a nicety.
      }
      const move = (ev) => nav.applyNavHeight(startH + (ev.clientY - startY));
      const end = () => {
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', end);
        handle.removeEventListener('pointercancel', end);
        handle.classList.remove('dragging');
        const applied = nav.applyNavHeight(section.getBoundingClientRect().height);
        if (applied !== null) storage.set(NAV_HEIGHT_KEY, applied);
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', end);
      handle.addEventListener('pointercancel', end);
    });
    handle.addEventListener('dblclick', () => {
      nav.applyNavHeight(null);
      storage.remove(NAV_HEIGHT_KEY);
    });
  }

  // Sidebar width and collapse.
  function updateShift() {
    const body = byId('app-body');
    const sidebar = byId('app-sidebar');
    if (!body) return;
    const collapsed = body.classList.contains('sidebar-collapsed');
    const w = collapsed ? 0 : sidebar?.getBoundingClientRect().width || 0;
    body.style.setProperty('--nv-nav-shift', `${Math.round(w / 2)}px`);
  }

  nav.toggleAppSidebar = () => {
    const body = byId('app-body');
    if (!body) return;
    const collapsed = body.classList.toggle('sidebar-collapsed');
    byId('app-sidebar-toggle')?.classList.toggle('active', collapsed);
    storage.set(COLLAPSED_KEY, collapsed ? '1' : '0');
    updateShift();
    if (!collapsed) closePicker();
  };

  nav.setSidebarWidth = (w) => {
    const sidebar = byId('app-sidebar');
    const value = clampWidth(w);
    if (sidebar) sidebar.style.width = `${value}px`;
    return value;
  };

  nav.appSplitterDown = (e) => {
    const splitter = byId('app-splitter');
    const sidebar = byId('app-sidebar');
    if (!splitter || !sidebar) return;
    e.preventDefault?.();
    splitter.classList.add('dragging');
    let last = sidebar.getBoundingClientRect().width;
    const move = (ev) => {
      last = nav.setSidebarWidth(ev.clientX - sidebar.getBoundingClientRect().left);
      updateShift();
    };
    const up = () => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      splitter.classList.remove('dragging');
      storage.set(WIDTH_KEY, Math.round(last));
      updateShift();
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  };

  function restoreSidebar() {
    const body = byId('app-body');
    const collapsed = storage.get(COLLAPSED_KEY) === '1';
    body?.classList.toggle('sidebar-collapsed', collapsed);
    byId('app-sidebar-toggle')?.classList.toggle('active', collapsed);
    const w = parseFloat(storage.get(WIDTH_KEY) ?? '');
    if (!Number.isNaN(w)) nav.setSidebarWidth(w);
    updateShift();
  }

  // Edge tab and navigator picker.
  const tab = () => byId('app-nav-tab');
  let openTimer = null;
  let closeTimer = null;
  let picker = null;
  const clear = (t) => t !== null && clock.clearTimeout(t);

  function positionTab() {
    const t = tab();
    const body = byId('app-body');
    if (!t || !body) return;
    const bh = body.getBoundingClientRect().height;
    const stored = parseFloat(storage.get(TAB_TOP_KEY) ?? '');
    const top = Number.isNaN(stored) ? bh * 0.7 : stored;
    t.style.top = `${clampTabTop(top, bh, t.getBoundingClientRect().height)}px`;
  }

  function closePicker() {
    clear(closeTimer);
    closeTimer = null;
    picker?.remove();
    picker = null;
  }

  function openPicker() {
    const body = byId('app-body');
    if (!body?.classList.contains('sidebar-collapsed') || picker) return;
    const menu = doc.createElement('div');
    menu.className = 'nav-picker';
    menu.setAttribute('role', 'menu');
    const add = (className, text) => {
      const el = doc.createElement('div');
      el.className = className;
      if (text) el.textContent = text;
      menu.appendChild(el);
      return el;
    };
    const newChat = add('nav-picker-item', '');
    newChat.setAttribute('role', 'menuitem');
    newChat.innerHTML = '<i class="bi bi-plus-lg"></i><span>New Chat</span>';
    // The chat's own action starts the new chat, as the sidebar's "+" does.
    newChat.setAttribute('data-action', 'quickChatNew');
    newChat.addEventListener('click', () => closePicker());
    add('nav-picker-sep');
    add('nav-picker-title', 'Navigator');
    for (const el of items()) {
      if (el.classList.contains('hidden')) continue;
      const entry = add('nav-picker-item', '');
      entry.setAttribute('role', 'menuitem');
      entry.classList.toggle('is-active', el.classList.contains('active'));
      const icon = el.querySelector('.nav-icon');
      if (icon) entry.appendChild(icon.cloneNode(true));
      const label = doc.createElement('span');
      label.textContent = el.querySelector('.nav-label')?.textContent ?? idOf(el);
      entry.appendChild(label);
      entry.addEventListener('click', () => {
        closePicker();
        el.click();
      });
    }
    menu.addEventListener('pointerenter', () => {
      clear(closeTimer);
      closeTimer = null;
    });
    menu.addEventListener('pointerleave', () => scheduleClose());
    doc.body.appendChild(menu);
    picker = menu;
    // Beside the tab, top-aligned; ending at the tab's bottom when it would run out of the window.
    placePopover(tab(), menu, { placement: 'right-start', gap: 8, margin: TAB_MARGIN, fallbackPlacements: ['right-end'] });
    clock.nextFrame(() => menu.classList.add('open'));
  }

  function scheduleClose() {
    if (!picker) return;
    clear(closeTimer);
    closeTimer = clock.setTimeout(() => {
      closeTimer = null;
      closePicker();
    }, PICKER_CLOSE_MS);
  }

  function wireTab() {
    const t = tab();
    if (!t || nav.tabWired) return;
    nav.tabWired = true;
    let drag = null;
    let swallowClick = false;
    t.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      clear(openTimer);
      openTimer = null;
      closePicker();
      drag = { startY: e.clientY, startTop: parseFloat(t.style.top) || 0, moved: false };
      try {
        t.setPointerCapture?.(e.pointerId);
      } catch {
        // Capture is a nicety.
      }
    });
    t.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const dy = e.clientY - drag.startY;
      if (!drag.moved && Math.abs(dy) > TAB_DRAG_START) {
        drag.moved = true;
        t.classList.add('is-dragging');
      }
      if (drag.moved) {
        const bh = byId('app-body')?.getBoundingClientRect().height ?? win.innerHeight;
        t.style.top = `${clampTabTop(drag.startTop + dy, bh, t.getBoundingClientRect().height)}px`;
      }
    });
    const end = () => {
      if (!drag) return;
      if (drag.moved) {
        storage.set(TAB_TOP_KEY, Math.round(parseFloat(t.style.top) || 0));
        swallowClick = true;
      }
      t.classList.remove('is-dragging');
      drag = null;
    };
    t.addEventListener('pointerup', end);
    t.addEventListener('pointercancel', end);
    t.addEventListener('click', (e) => {
      if (swallowClick) {
        swallowClick = false;
        e.preventDefault();
        return;
      }
      nav.toggleAppSidebar();
    });
    t.addEventListener('pointerenter', () => {
      clear(closeTimer);
      closeTimer = null;
      clear(openTimer);
      openTimer = clock.setTimeout(() => {
        openTimer = null;
        openPicker();
      }, PICKER_OPEN_MS);
    });
    t.addEventListener('pointerleave', () => {
      clear(openTimer);
      openTimer = null;
      if (picker) scheduleClose();
    });
    doc.addEventListener('pointerdown', (e) => {
      if (picker && !picker.contains(e.target) && !t.contains(e.target)) closePicker();
    });
    doc.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && picker) closePicker();
    });
    win.addEventListener('resize', positionTab);
  }

  nav.onShowAppScreen = () => {
    restoreSidebar();
    positionTab();
    wireTab();
    nav.setupDesktopNavMenu();
  };

  nav.isPickerOpen = () => !!picker;
  return nav;
}
