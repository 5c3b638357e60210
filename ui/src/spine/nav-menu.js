// The user's order and visibility of the navigator's items: stored in web storage and edited in the
// navigator menu, a dialog whose rows are dragged to reorder and toggled to show or hide.
import Sortable from 'sortablejs';
import { openModal } from './frame.js';

export const NAV_PREFS_KEY = 'vnq_desktop_nav_menu_prefs';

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

// items: the navigator's items, with what the navigator knows of them (see navigator.js).
export function createNavMenu(
  app,
  { list, items, idOf, isSoft, visibleByDefault, visibleByPref, applyNavMenu, defaultOrder },
) {
  const { doc, storage } = app;
  const byId = (id) => doc.getElementById(id);
  let sortable = null;

  function drawEye(eye, shown) {
    eye.title = shown ? 'Hide' : 'Show';
    eye.innerHTML = shown ? '<i class="bi bi-eye"></i>' : '<i class="bi bi-eye-slash"></i>';
  }

  function rowFor(el, prefs) {
    const id = idOf(el);
    const row = doc.createElement('div');
    row.className = 'nav-set-row';
    row.setAttribute('data-nav-id', id);
    const shown = visibleByPref(id, prefs);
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

  const menu = {};

  menu.rebuild = () => {
    const box = byId('nav-settings-list');
    if (!box) return;
    const prefs = readNavPrefs(app);
    box.replaceChildren(...items().map((el) => rowFor(el, prefs)));
    try {
      sortable?.destroy();
    } catch {
      // An instance on a list that went away.
    }
    sortable = null;
    try {
      sortable = Sortable.create(box, {
        handle: '.nav-set-handle',
        animation: 150,
        ghostClass: 'nav-set-ghost',
        onEnd: () => menu.save(),
      });
    } catch {
      // Without the drag library the list still shows and toggles.
    }
  };

  menu.open = () => {
    menu.rebuild();
    openModal(app, 'modal-nav-settings');
  };

  menu.toggleRow = (eye) => {
    const row = eye.closest('.nav-set-row');
    if (!row) return;
    const hidden = row.classList.toggle('is-hidden');
    drawEye(eye, !hidden);
    menu.save();
  };

  menu.save = () => {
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
    applyNavMenu();
  };

  menu.reset = () => {
    storage.setJSON(NAV_PREFS_KEY, { order: [], hidden: [], revealed: [] });
    const box = list();
    const order = defaultOrder();
    if (box && order) {
      const els = new Map(items().map((el) => [idOf(el), el]));
      for (const id of order) if (els.has(id)) box.appendChild(els.get(id));
    }
    applyNavMenu();
    menu.rebuild();
  };

  return menu;
}
