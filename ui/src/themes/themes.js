// The user's theme: applied to the page's style tokens, cached in web storage, kept by the service,
// cycled from the header and edited in the settings screen with its font picker.
import { themeRequest } from '../kit/requests.js';
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { placePopover } from '../kit/popover.js';
import {
  MODES,
  isMode,
  THEME_WEB_TO_DESKTOP,
  DERIVED_TOKENS,
  BASIC_COLORS,
  ADVANCED_COLORS,
  DEFAULT_FONT,
  THEME_FONTS,
  findFont,
  fontTokens,
  pageTokens,
  normalizeColor,
  deriveCustomVars,
} from './model.js';
import { themeState } from './state.js';

export const MODE_KEY = 'nv_theme';
export const CONFIG_KEY = 'nv_theme_config';
const MODE_TITLES = { auto: 'Auto', light: 'Light', dark: 'Dark' };
const MODE_ICONS = { light: 'bi-sun', dark: 'bi-moon-stars', auto: 'bi-circle-half' };

export function storedMode(app) {
  const m = app.storage.get(MODE_KEY);
  return isMode(m) ? m : 'auto';
}

function prefersLight(app) {
  try {
    return !!app.win.matchMedia?.('(prefers-color-scheme: light)')?.matches;
  } catch {
    return false;
  }
}

export function presetPalette(app, id) {
  const { presets } = themeState(app);
  const key = id === 'auto' ? (prefersLight(app) ? 'light' : 'dark') : id;
  const p = presets?.[key];
  return p && typeof p === 'object' ? p : {};
}

function updateThemeButton(app, mode) {
  const btn = app.doc.getElementById('theme-toggle');
  if (!btn) return;
  const name = MODE_TITLES[mode];
  btn.title = `Theme: ${name} — click to change`;
  btn.setAttribute('aria-label', `Theme: ${name}`);
  const icon = app.doc.createElement('i');
  icon.className = `bi ${MODE_ICONS[mode]}`;
  btn.replaceChildren(icon);
}

// A named preset's palette comes from the service's presets; until they have arrived, from the
// palette the configuration carries (the cache keeps one for every preset).
function paletteOf(app, config) {
  if (config.preset === 'custom') return config.vars ?? {};
  const palette = presetPalette(app, config.preset);
  return Object.keys(palette).length ? palette : (config.vars ?? {});
}

export function applyTheme(app, config) {
  const root = app.doc.documentElement;
  for (const token of [...Object.values(THEME_WEB_TO_DESKTOP), ...DERIVED_TOKENS]) root.style.removeProperty(token);
  if (!config || !config.preset || isMode(config.preset)) {
    const mode = config?.preset && isMode(config.preset) ? config.preset : storedMode(app);
    root.setAttribute('data-theme', mode);
    updateThemeButton(app, mode);
    return;
  }
  for (const [token, value] of Object.entries(pageTokens(paletteOf(app, config)))) {
    // Only colour-like values reach the stylesheet; anything with markup or rule syntax is dropped.
    if (typeof value === 'string' && !/[;{}<>]/.test(value)) root.style.setProperty(token, value);
  }
}

export function applyBaseFont(app, id) {
  const root = app.doc.documentElement;
  for (const [token, value] of Object.entries(fontTokens(id))) root.style.setProperty(token, value);
}

export function cacheTheme(app, config) {
  if (!config) return app.storage.setJSON(CONFIG_KEY, null);
  const out = { preset: config.preset };
  if (!isMode(config.preset)) out.vars = paletteOf(app, config);
  if (config.base_font) out.base_font = config.base_font;
  return app.storage.setJSON(CONFIG_KEY, out);
}

export function cachedTheme(app) {
  const c = app.storage.getJSON(CONFIG_KEY);
  return c && typeof c === 'object' && !Array.isArray(c) ? c : null;
}

// The look the page starts with once signed in, before the service answers.
export function applyCachedAppearance(app) {
  const cached = cachedTheme(app);
  applyTheme(app, cached ?? { preset: storedMode(app) });
  applyBaseFont(app, cached?.base_font || DEFAULT_FONT);
  themeState(app).font = findFont(cached?.base_font) ? cached.base_font : DEFAULT_FONT;
}

function resetFrom(app, config) {
  const ts = themeState(app);
  ts.preset = config.preset;
  ts.advOverrides = {};
  ts.vars = { ...paletteOf(app, config) };
  ts.font = config.base_font && findFont(config.base_font) ? config.base_font : DEFAULT_FONT;
  if (isMode(config.preset)) app.storage.set(MODE_KEY, config.preset);
}

function currentConfig(app) {
  const ts = themeState(app);
  const out = ts.preset === 'custom' ? { preset: 'custom', vars: ts.vars } : { preset: ts.preset };
  if (ts.font !== DEFAULT_FONT) out.base_font = ts.font;
  return out;
}

export async function loadThemeFromService(app) {
  if (!app.state.token) return;
  const ts = themeState(app);
  const changes = ts.changes;
  try {
    const reply = await themeRequest(app, 'GET', '/app/theme/presets');
    ts.presets = reply?.presets && typeof reply.presets === 'object' ? reply.presets : {};
    ts.order = Array.isArray(reply?.order) ? reply.order : [];
    if (reply?.allFontsHref && !app.doc.getElementById('nv-all-fonts')) addFontsLink(app, String(reply.allFontsHref));
  } catch {
    // keep what the page shows
  }
  try {
    const reply = await themeRequest(app, 'GET', '/app/settings/theme');
    ts.saved = reply?.theme_config && typeof reply.theme_config === 'object' ? reply.theme_config : null;
    ts.answered = true;
  } catch {
    // Until the service has said which theme is saved, the cached one stays shown and cached.
    if (!ts.answered) return;
  }
  // A look the user chose while the service's answer was on its way stays as chosen.
  if (ts.changes !== changes) {
    refreshThemeSection(app);
    return;
  }
  let config = ts.saved ?? { preset: storedMode(app) };
  const cached = cachedTheme(app);
  if (!isMode(config.preset) && config.preset !== 'custom' && cached?.preset === config.preset && cached.vars) {
    config = { ...config, vars: cached.vars };
  }
  resetFrom(app, config);
  applyTheme(app, config);
  applyBaseFont(app, ts.font);
  cacheTheme(app, config);
  refreshThemeSection(app);
}

function addFontsLink(app, href) {
  // A stylesheet address only over https (or the page's own origin); never a script.
  let url;
  try {
    url = new URL(href, app.win.location?.href);
  } catch {
    return;
  }
  if (url.protocol !== 'https:' && url.origin !== app.win.location?.origin) return;
  const link = app.doc.createElement('link');
  link.id = 'nv-all-fonts';
  link.rel = 'stylesheet';
  link.href = url.href;
  app.doc.head.appendChild(link);
}

export async function cycleTheme(app) {
  const next = MODES[(MODES.indexOf(storedMode(app)) + 1) % MODES.length];
  app.storage.set(MODE_KEY, next);
  const ts = themeState(app);
  ts.changes += 1;
  const config = { preset: next };
  if (ts.font !== DEFAULT_FONT) config.base_font = ts.font;
  ts.preset = next;
  ts.advOverrides = {};
  ts.vars = { ...presetPalette(app, next) };
  applyTheme(app, config);
  cacheTheme(app, config);
  refreshThemeSection(app);
  try {
    await themeRequest(app, 'POST', '/app/settings/theme', config);
  } catch {
    // the look is already applied; a failed save is silent
  }
}

// ---- the settings screen's section ----

function presetChoices(app) {
  const { order } = themeState(app);
  if (order.length) return order.map((o) => [String(o?.id ?? ''), String(o?.label ?? o?.id ?? '')]);
  return [
    ['auto', 'System (Auto)'],
    ['light', 'Light'],
    ['dark', 'Dark'],
  ];
}

function shownPalette(app) {
  const ts = themeState(app);
  return Object.keys(ts.vars ?? {}).length ? ts.vars : presetPalette(app, ts.preset);
}

const colorValue = (palette, token) => normalizeColor(palette[token]) ?? '#000000';

function colorRow(palette, [token, label]) {
  return `<div class="settings-row"><label class="settings-label">${escapeHtml(label)}</label>
    <input type="color" class="theme-color" data-token="${escapeHtml(token)}"
        value="${escapeHtml(colorValue(palette, token))}" data-on-input="nvDesktopThemeColorEdit"></div>`;
}

export function renderThemeSection(app) {
  const ts = themeState(app);
  const palette = shownPalette(app);
  const options = presetChoices(app)
    .map(
      ([id, label]) =>
        `<option value="${escapeHtml(id)}"${id === ts.preset ? ' selected' : ''}>${escapeHtml(label)}</option>`,
    )
    .join('');
  return `<section class="settings-section" id="theme-section">
    <h2>Theme</h2>
    <p class="muted"
    >Personalize Norvane's colors. Pick a preset or fine-tune individual colors — your theme syncs with the web app.</p>
    <div class="settings-card">
      <div class="settings-row"><label class="settings-label" for="theme-preset-select">Preset</label>
        <select id="theme-preset-select" data-on-change="nvDesktopThemeSelect">${options}</select></div>
      <div class="settings-row"><span class="settings-label">Base font</span>
        <div class="font-picker" id="font-picker">
          <button type="button" id="font-picker-btn" class="btn btn-ghost font-picker-btn"
              data-on-keydown="fontPickerButtonKey" data-action="fontPickerToggle" aria-haspopup="listbox"></button>
          <div id="font-picker-menu" class="font-picker-menu hidden">
            <input type="text" id="font-picker-search" placeholder="Search fonts…" data-on-input="fontPickerFilter"
                data-on-keydown="fontPickerSearchKey" autocomplete="off">
            <div id="font-picker-list" class="font-picker-list" role="listbox"></div>
          </div>
        </div></div>
      ${BASIC_COLORS.map((c) => colorRow(palette, c)).join('')}
      <details class="theme-advanced"><summary>Advanced colors</summary>
        ${ADVANCED_COLORS.map((c) => colorRow(palette, c)).join('')}
      </details>
      <div class="settings-actions">
        <button type="button" class="btn btn-primary" data-action="nvDesktopThemeSave">Save</button>
        <button type="button" class="btn btn-ghost" data-action="nvDesktopThemeDiscard">Discard</button>
      </div>
    </div>
  </section>`;
}

export function refreshThemeSection(app) {
  const doc = app.doc;
  const select = doc.getElementById('theme-preset-select');
  if (!select) return;
  const ts = themeState(app);
  const palette = shownPalette(app);
  select.replaceChildren(
    ...presetChoices(app).map(([id, label]) => {
      const o = doc.createElement('option');
      o.value = id;
      o.textContent = label;
      if (id === ts.preset) o.selected = true;
      return o;
    }),
  );
  select.value = ts.preset;
  for (const input of doc.querySelectorAll('.theme-color'))
    input.value = colorValue(palette, input.getAttribute('data-token'));
  updateFontButton(app);
}

export function selectPreset(app, id) {
  const ts = themeState(app);
  ts.changes += 1;
  ts.preset = id;
  ts.advOverrides = {};
  if (id === 'custom') {
    ts.vars = ts.saved?.preset === 'custom' && ts.saved.vars ? { ...ts.saved.vars } : { ...shownPalette(app) };
  } else {
    ts.vars = { ...presetPalette(app, id) };
  }
  applyTheme(app, id === 'custom' ? { preset: 'custom', vars: ts.vars } : { preset: id });
  refreshThemeSection(app);
}

export function editColor(app, token, text) {
  const value = normalizeColor(text);
  if (!value) return;
  const ts = themeState(app);
  ts.changes += 1;
  if (ADVANCED_COLORS.some(([t]) => t === token)) ts.advOverrides[token] = value;
  const basic = {};
  for (const [t] of BASIC_COLORS) {
    const input = app.doc.querySelector(`.theme-color[data-token="${t}"]`);
    const fromInput = t === token ? value : normalizeColor(input?.value);
    basic[t] = fromInput ?? normalizeColor(ts.vars?.[t]) ?? '#000000';
  }
  ts.preset = 'custom';
  ts.vars = deriveCustomVars(basic, ts.advOverrides);
  applyTheme(app, { preset: 'custom', vars: ts.vars });
  refreshThemeSection(app);
}

export async function saveTheme(app) {
  const config = currentConfig(app);
  try {
    await themeRequest(app, 'POST', '/app/settings/theme', config);
  } catch {
    showToast(app, 'Could not save theme', 'warn');
    return;
  }
  themeState(app).saved = config;
  cacheTheme(app, config);
  if (isMode(config.preset)) app.storage.set(MODE_KEY, config.preset);
  showToast(app, 'Theme saved', 'success');
}

export function discardTheme(app) {
  const config = themeState(app).saved ?? { preset: storedMode(app) };
  resetFrom(app, config);
  applyTheme(app, config);
  applyBaseFont(app, themeState(app).font);
  refreshThemeSection(app);
}

// ---- font picker ----

const picker = (app) => app.state.themes.fontPicker;

function updateFontButton(app) {
  const btn = app.doc.getElementById('font-picker-btn');
  if (!btn) return;
  const font = findFont(themeState(app).font) ?? findFont(DEFAULT_FONT);
  btn.textContent = font.label;
  btn.style.fontFamily = font.stack;
}

const menuOpen = (app) => {
  const menu = app.doc.getElementById('font-picker-menu');
  return !!menu && !menu.classList.contains('hidden');
};

function drawFontList(app) {
  const p = picker(app);
  const list = app.doc.getElementById('font-picker-list');
  if (!list) return;
  if (!p.shown.length) {
    const empty = app.doc.createElement('div');
    empty.className = 'font-picker-empty muted';
    empty.textContent = 'No fonts match.';
    list.replaceChildren(empty);
    return;
  }
  const current = themeState(app).font;
  list.replaceChildren(
    ...p.shown.map((f, i) => {
      const row = app.doc.createElement('div');
      row.className = 'font-picker-item';
      row.setAttribute('role', 'option');
      row.setAttribute('data-action', 'fontPickerChoose');
      row.setAttribute('data-font', f.id);
      row.setAttribute('data-index', String(i));
      row.textContent = f.label;
      row.style.fontFamily = f.stack;
      if (f.id === current) row.classList.add('current');
      if (i === p.active) row.classList.add('active');
      row.addEventListener('mousemove', () => highlightFont(app, i));
      return row;
    }),
  );
  list.querySelector('.font-picker-item.active')?.scrollIntoView?.({ block: 'nearest' });
}

function highlightFont(app, i) {
  const p = picker(app);
  if (p.active === i) return;
  p.active = i;
  drawFontList(app);
}

export function filterFonts(app, text) {
  const q = String(text ?? '')
    .trim()
    .toLowerCase();
  const p = picker(app);
  p.shown = q ? THEME_FONTS.filter((f) => f.label.toLowerCase().includes(q)) : THEME_FONTS.slice();
  if (!p.shown.length) p.active = -1;
  else
    p.active = Math.max(
      0,
      p.shown.findIndex((f) => f.id === themeState(app).font),
    );
  drawFontList(app);
}

export function openFontMenu(app) {
  const menu = app.doc.getElementById('font-picker-menu');
  const btn = app.doc.getElementById('font-picker-btn');
  if (!menu || !btn) return;
  const search = app.doc.getElementById('font-picker-search');
  if (search) search.value = '';
  filterFonts(app, '');
  menu.classList.remove('hidden');
  placePopover(btn, menu, { gap: 4 });
  app.clock.setTimeout(() => search?.focus(), 30);
}

export function closeFontMenu(app, { focusButton = false } = {}) {
  app.doc.getElementById('font-picker-menu')?.classList.add('hidden');
  if (focusButton) app.doc.getElementById('font-picker-btn')?.focus();
}

export function chooseFont(app, id) {
  if (!findFont(id)) return;
  themeState(app).changes += 1;
  themeState(app).font = id;
  applyBaseFont(app, id);
  updateFontButton(app);
  closeFontMenu(app, { focusButton: true });
}

function moveFontHighlight(app, delta) {
  const p = picker(app);
  if (!p.shown.length) return;
  const n = p.shown.length;
  p.active = p.active < 0 ? (delta > 0 ? 0 : n - 1) : (p.active + delta + n) % n;
  drawFontList(app);
}

export function wireFontPicker(app) {
  updateFontButton(app);
  const p = picker(app);
  if (p.wired) return;
  p.wired = true;
  app.doc.addEventListener('click', (e) => {
    if (!menuOpen(app)) return;
    if (e.target?.closest?.('#font-picker')) return;
    closeFontMenu(app);
  });
}

export const THEME_ACTIONS = {
  cycleTheme: (app) => cycleTheme(app),
  nvDesktopThemeSelect: (app, el) => selectPreset(app, el.value),
  nvDesktopThemeColorEdit: (app, el) => editColor(app, el.getAttribute('data-token'), el.value),
  nvDesktopThemeSave: (app) => saveTheme(app),
  nvDesktopThemeDiscard: (app) => discardTheme(app),
  fontPickerToggle: (app) => (menuOpen(app) ? closeFontMenu(app) : openFontMenu(app)),
  fontPickerButtonKey: (app, _el, e) => {
    if (['ArrowDown', 'Enter', ' '].includes(e.key) && !menuOpen(app)) {
      e.preventDefault();
      openFontMenu(app);
    } else if (e.key === 'Escape' && menuOpen(app)) {
      e.preventDefault();
      e.stopPropagation();
      closeFontMenu(app);
    }
  },
  fontPickerFilter: (app, el) => filterFonts(app, el.value),
  fontPickerSearchKey: (app, _el, e) => {
    const p = picker(app);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      moveFontHighlight(app, e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (p.active >= 0 && p.shown[p.active]) chooseFont(app, p.shown[p.active].id);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeFontMenu(app, { focusButton: true });
    }
  },
  fontPickerChoose: (app, el) => chooseFont(app, el.getAttribute('data-font')),
};
