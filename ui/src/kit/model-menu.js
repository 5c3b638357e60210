// A model menu, as the chat's composer, the task editor and the runbook steps show it: a search field
// over the shared catalogue with "Default" first, the favourites under their heading, then the other
// matches with the allowed models before the locked ones (at most 100), prices when the setting asks,
// a star per allowed model, and locked models leading to the unlock dialog.
//
// Elements are found by id from `prefix`: `<prefix>-btn` (the default anchor), `-menu`, `-search`,
// `-list`, and `-icon` / `-label` inside the button. A screen draws `menuHtml()` into its own markup,
// or, with `place`, the menu is made on first opening and placed in fixed position by the anchor.
import { escapeHtml } from './text.js';
import { placePopover, popoverHost } from './popover.js';
import {
  MAX_MODEL_ROWS,
  modelStore,
  providerIcon,
  priceLabel,
  modelLabel,
  modelIconHtml,
  loadCatalogue,
  readModelSettings,
  toggleFavoriteModel,
  openModelUpgradeModal,
} from './models.js';

function rowHtml(app, m, selected, verb) {
  const favorites = modelStore(app).favorites;
  const head = `${providerIcon(app, m.id)}<span class="qc-model-text"
      ><span class="qc-model-name">${escapeHtml(m.name || m.id)}</span
      ><span class="qc-model-id muted">${escapeHtml(m.id)}</span></span>`;
  if (m.allowed === false) {
    const credit = m.lockReason === 'needs_credit';
    const title = credit
      ? `Add credit to use this model — ${verb} to set up`
      : `Requires an OpenRouter key — ${verb} to set up`;
    return `<div class="qc-model-row locked" data-qc-model="${escapeHtml(m.id)}" data-locked="1"
        data-lock-reason="${escapeHtml(m.lockReason || 'needs_key')}"
        title="${title}">${head}<span class="qc-model-lock"
          ><i class="bi bi-lock-fill"></i> ${credit ? 'Needs credit' : 'Requires key'}</span></div>`;
  }
  const fav = favorites.includes(m.id);
  return `<div class="qc-model-row${selected === m.id ? ' active' : ''}"
      data-qc-model="${escapeHtml(m.id)}">${head}${priceLabel(app, m)}<button type="button"
      class="qc-model-fav${fav ? ' on' : ''}" data-qc-fav="${escapeHtml(m.id)}" aria-pressed="${fav}"
      title="${fav ? 'Remove from favorites' : 'Add to favorites'}"
        ><i class="bi bi-star${fav ? '-fill' : ''}"></i></button></div>`;
}

export function modelListHtml(
  app,
  { filter = '', selected = '', defaultNote = 'server default model', verb = 'click' } = {},
) {
  const store = modelStore(app);
  if (!store.loaded) return '<div class="qc-model-note muted">Loading models…</div>';
  const f = String(filter).trim().toLowerCase();
  const matches = store.catalog.filter(
    (m) =>
      !f ||
      String(m.id).toLowerCase().includes(f) ||
      String(m.name ?? '')
        .toLowerCase()
        .includes(f),
  );
  let out = `<div class="qc-model-row${selected ? '' : ' active'}"
      data-qc-model=""><i class="bi bi-cpu"></i><span class="qc-model-text"><span class="qc-model-name">Default</span
        ><span class="qc-model-id muted">${escapeHtml(defaultNote)}</span></span></div>`;
  if (!matches.length) return `${out}<div class="qc-model-note muted">No models match that search.</div>`;
  const isFav = (m) => store.favorites.includes(m.id);
  const favs = matches.filter(isFav);
  const rest = matches.filter((m) => !isFav(m));
  const ordered = [...rest.filter((m) => m.allowed !== false), ...rest.filter((m) => m.allowed === false)].slice(
    0,
    MAX_MODEL_ROWS,
  );
  const row = (m) => rowHtml(app, m, selected, verb);
  if (favs.length) {
    out += `<div class="qc-model-heading">Favorites</div>${favs.map(row).join('')}`;
    if (ordered.length) out += '<div class="qc-model-divider"></div>';
  }
  return out + ordered.map(row).join('');
}

// options: prefix, filterAction (the search field's input action), selected() and onSelect(id) (each
// opening may give its own), defaultNote, verb ("click" or "tap" in the lock hints), place ({ gap }:
// fixed under the anchor, above when it does not fit), focusDelay (ms before the search field takes
// the focus), readSettings (favourites and show-cost read again at each opening), closeOnScroll
// (a scroll outside the menu closes it), closeOnResize.
export function createModelMenu(app, options) {
  const o = {
    selected: () => '',
    onSelect: () => {},
    defaultNote: 'server default model',
    verb: 'click',
    place: null,
    focusDelay: null,
    readSettings: false,
    closeOnScroll: false,
    closeOnResize: false,
    ...options,
  };
  const id = (part) => `${o.prefix}-${part}`;
  const byId = (part) => app.doc.getElementById(id(part));
  let anchor = null;
  let selected = o.selected;
  let onSelect = o.onSelect;
  let stopPlacing = () => {};
  let unlisten = () => {};

  const menuEl = () => byId('menu');
  const isOpen = () => {
    const el = menuEl();
    return !!el && !el.classList.contains('hidden');
  };

  const innerHtml = () =>
    `<input id="${id('search')}" type="search" placeholder="Search models…" autocomplete="off"
        data-on-input="${o.filterAction}"
      ><div id="${id('list')}" class="qc-model-list"></div>`;

  function draw() {
    const list = byId('list');
    if (list)
      list.innerHTML = modelListHtml(app, {
        filter: byId('search')?.value ?? '',
        selected: selected(),
        defaultNote: o.defaultNote,
        verb: o.verb,
      });
  }

  function paintButton() {
    const chosen = selected();
    const label = byId('label');
    if (label) label.textContent = modelLabel(app, chosen);
    const icon = byId('icon');
    if (icon) icon.innerHTML = modelIconHtml(app, chosen);
  }

  function close() {
    menuEl()?.classList.add('hidden');
    stopPlacing();
    stopPlacing = () => {};
    unlisten();
    unlisten = () => {};
    anchor = null;
  }

  function listen(el) {
    const win = app.win;
    const onScroll = (e) => {
      if (!el.contains(e.target)) close();
    };
    const onResize = () => close();
    if (o.closeOnScroll) win.addEventListener('scroll', onScroll, true);
    if (o.closeOnResize) win.addEventListener('resize', onResize);
    unlisten = () => {
      win.removeEventListener('scroll', onScroll, true);
      win.removeEventListener('resize', onResize);
    };
  }

  function ensureMenu(at) {
    let el = menuEl();
    if (el || !o.place || !at) return el;
    el = app.doc.createElement('div');
    el.id = id('menu');
    el.className = 'qc-model-menu qc-model-menu-floating hidden';
    el.innerHTML = innerHtml();
    popoverHost(at).appendChild(el);
    return el;
  }

  async function toggle(opening = {}) {
    const at = opening.anchor ?? byId('btn');
    const wasOpen = isOpen();
    if (wasOpen) {
      const same = !opening.anchor || opening.anchor === anchor;
      close();
      if (same) return;
    }
    const el = ensureMenu(at);
    if (!el) return;
    selected = opening.selected ?? o.selected;
    onSelect = opening.onSelect ?? o.onSelect;
    anchor = at;
    el.classList.remove('hidden');
    const search = byId('search');
    if (search) search.value = '';
    draw();
    if (o.place && at)
      stopPlacing = placePopover(at, el, {
        placement: 'bottom-start',
        gap: o.place.gap ?? 6,
        margin: 8,
        fallbackPlacements: ['top-start'],
      });
    listen(el);
    if (o.focusDelay !== null) {
      app.clock.setTimeout(() => {
        if (isOpen()) byId('search')?.focus?.();
      }, o.focusDelay);
    }
    await loadCatalogue(app);
    draw();
    paintButton();
    if (o.readSettings) await readModelSettings(app);
  }

  // A click anywhere: a star toggles a favourite, a locked row explains itself, another row chooses;
  // outside the menu and its anchor it closes the menu. Answers true when the click was the menu's.
  function onDocumentClick(e) {
    if (!isOpen()) return false;
    const t = e.target;
    const el = menuEl();
    if (el.contains(t)) {
      const fav = t.closest?.('[data-qc-fav]');
      if (fav) {
        e.stopPropagation?.();
        toggleFavoriteModel(app, fav.getAttribute('data-qc-fav'));
        return true;
      }
      const row = t.closest?.('[data-qc-model]');
      if (!row) return false;
      const model = row.getAttribute('data-qc-model');
      const choose = onSelect;
      close();
      if (row.getAttribute('data-locked') === '1')
        openModelUpgradeModal(app, model, row.getAttribute('data-lock-reason'));
      else choose(model);
      return true;
    }
    const btn = anchor ?? byId('btn');
    if (!btn?.contains?.(t)) close();
    return false;
  }

  const menu = {
    menuHtml: () => `<div id="${id('menu')}" class="qc-model-menu hidden">${innerHtml()}</div>`,
    // The button's insides: the chosen model's icon and label.
    buttonHtml: () =>
      `<span id="${id('icon')}" class="qc-model-icon">${modelIconHtml(app, selected())}</span><span id="${id('label')}"
          class="qc-model-label">${escapeHtml(modelLabel(app, selected()))}</span>`,
    toggle,
    close,
    draw,
    paintButton,
    isOpen,
    onDocumentClick,
  };
  modelStore(app).menus.add(menu);
  return menu;
}
