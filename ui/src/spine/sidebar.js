// The sidebar around the navigator: the navigator section's height, the sidebar's width and
// collapse, and the edge tab of a collapsed sidebar with its picker of the navigator's items.
import { placePopover } from '../kit/popover.js';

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

// The navigator section between the navigator and the chat history: a drag on its split handle sets
// its height, a double click gives it back its natural height.
function createSectionHeight(app) {
  const { doc, win, storage } = app;
  const byId = (id) => doc.getElementById(id);
  const sidebarHeight = () => byId('app-sidebar')?.getBoundingClientRect().height ?? win.innerHeight;

  const applyNavHeight = (h) => {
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
      else applyNavHeight(stored);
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
      const move = (ev) => applyNavHeight(startH + (ev.clientY - startY));
      const end = () => {
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', end);
        handle.removeEventListener('pointercancel', end);
        handle.classList.remove('dragging');
        const applied = applyNavHeight(section.getBoundingClientRect().height);
        if (applied !== null) storage.set(NAV_HEIGHT_KEY, applied);
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', end);
      handle.addEventListener('pointercancel', end);
    });
    handle.addEventListener('dblclick', () => {
      applyNavHeight(null);
      storage.remove(NAV_HEIGHT_KEY);
    });
  }

  return { applyNavHeight, setupNavHeight };
}

// The edge tab of a collapsed sidebar: dragged up and down, clicked to open the sidebar, and hovered
// for a picker of the navigator's items shown now (after the entries the screens put first).
function createEdgeTab(app, { items, idOf, pickerEntries }, toggleAppSidebar) {
  const { doc, win, storage, clock } = app;
  const byId = (id) => doc.getElementById(id);
  const tab = () => byId('app-nav-tab');
  let openTimer = null;
  let closeTimer = null;
  let picker = null;
  let wired = false;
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
    const entries = pickerEntries();
    for (const { label, icon, action } of entries) {
      const entry = add('nav-picker-item', '');
      entry.setAttribute('role', 'menuitem');
      const i = doc.createElement('i');
      i.className = `bi ${icon}`;
      const span = doc.createElement('span');
      span.textContent = label;
      entry.append(i, span);
      // The screen's own action runs it, as its sidebar button does.
      entry.setAttribute('data-action', action);
      entry.addEventListener('click', () => closePicker());
    }
    if (entries.length) add('nav-picker-sep');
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
    placePopover(tab(), menu, {
      placement: 'right-start',
      gap: 8,
      margin: TAB_MARGIN,
      fallbackPlacements: ['right-end'],
    });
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
    if (!t || wired) return;
    wired = true;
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
      toggleAppSidebar();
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

  return { positionTab, wireTab, closePicker, isPickerOpen: () => !!picker };
}

// The sidebar: its section height, width and collapse, and the edge tab.
export function createSidebar(app, navItems) {
  const { doc, storage } = app;
  const byId = (id) => doc.getElementById(id);

  function updateShift() {
    const body = byId('app-body');
    const sidebar = byId('app-sidebar');
    if (!body) return;
    const collapsed = body.classList.contains('sidebar-collapsed');
    const w = collapsed ? 0 : sidebar?.getBoundingClientRect().width || 0;
    body.style.setProperty('--nv-nav-shift', `${Math.round(w / 2)}px`);
  }

  const side = { ...createSectionHeight(app) };

  side.toggleAppSidebar = () => {
    const body = byId('app-body');
    if (!body) return;
    const collapsed = body.classList.toggle('sidebar-collapsed');
    byId('app-sidebar-toggle')?.classList.toggle('active', collapsed);
    storage.set(COLLAPSED_KEY, collapsed ? '1' : '0');
    updateShift();
    if (!collapsed) edge.closePicker();
  };

  const edge = createEdgeTab(app, navItems, side.toggleAppSidebar);

  side.setSidebarWidth = (w) => {
    const sidebar = byId('app-sidebar');
    const value = clampWidth(w);
    if (sidebar) sidebar.style.width = `${value}px`;
    return value;
  };

  side.appSplitterDown = (e) => {
    const splitter = byId('app-splitter');
    const sidebar = byId('app-sidebar');
    if (!splitter || !sidebar) return;
    e.preventDefault?.();
    splitter.classList.add('dragging');
    let last = sidebar.getBoundingClientRect().width;
    const move = (ev) => {
      last = side.setSidebarWidth(ev.clientX - sidebar.getBoundingClientRect().left);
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
    if (!Number.isNaN(w)) side.setSidebarWidth(w);
    updateShift();
  }

  side.onShowAppScreen = () => {
    restoreSidebar();
    edge.positionTab();
    edge.wireTab();
  };

  side.isPickerOpen = edge.isPickerOpen;
  return side;
}
