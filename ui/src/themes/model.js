// The theme model: modes, the map from the service's colour tokens to the page's, colour arithmetic
// and the base fonts. Pure functions, no DOM.
export const MODES = ['auto', 'light', 'dark'];
export const isMode = (v) => MODES.includes(v);

export const THEME_WEB_TO_DESKTOP = {
  '--bg-primary': '--bg',
  '--bg-secondary': '--surface',
  '--bg-tertiary': '--surface-2',
  '--text-primary': '--text',
  '--text-secondary': '--text-muted',
  '--accent': '--accent',
  '--accent-hover': '--accent-hover',
  '--border': '--border',
  '--success': '--success',
  '--warning': '--warn',
  '--error': '--danger',
  '--spark': '--spark',
  '--spark-soft': '--spark-soft',
};
export const DERIVED_TOKENS = ['--surface-3', '--text-subtle', '--border-light'];

export const BASIC_COLORS = [
  ['--bg-primary', 'Background'],
  ['--bg-secondary', 'Surface'],
  ['--text-primary', 'Text'],
  ['--accent', 'Accent'],
  ['--border', 'Border'],
];
export const ADVANCED_COLORS = [
  ['--bg-tertiary', 'Surface (raised)'],
  ['--text-secondary', 'Text (secondary)'],
  ['--accent-hover', 'Accent (hover)'],
];

const STATUS_LIGHT = { '--success': '#16a34a', '--warning': '#f59e0b', '--error': '#ef4444' };
const STATUS_DARK = { '--success': '#22c55e', '--warning': '#f59e0b', '--error': '#ef4444' };

export function readColor(text) {
  let hex = String(text ?? '').replace('#', '');
  if (hex.length === 3)
    hex = hex
      .split('')
      .map((c) => c + c)
      .join('');
  let n = parseInt(hex, 16);
  if (!Number.isFinite(n)) n = 0;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function writeColor([r, g, b]) {
  const ch = (v) =>
    Math.min(255, Math.max(0, Math.round(v)))
      .toString(16)
      .padStart(2, '0');
  return `#${ch(r)}${ch(g)}${ch(b)}`;
}

export function mixColors(a, b, f) {
  const x = readColor(a);
  const y = readColor(b);
  return writeColor(x.map((v, i) => v + (y[i] - v) * f));
}

export function isLight(color) {
  const [r, g, b] = readColor(color);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.5;
}

export function normalizeColor(text) {
  const t = String(text ?? '').trim();
  let m = /^#?([0-9a-fA-F]{6})$/.exec(t);
  if (m) return `#${m[1].toLowerCase()}`;
  m = /^#?([0-9a-fA-F]{3})$/.exec(t);
  if (m)
    return `#${m[1]
      .toLowerCase()
      .split('')
      .map((c) => c + c)
      .join('')}`;
  return null;
}

export function deriveCustomVars(basic, overrides = {}) {
  const vars = {};
  for (const [token] of BASIC_COLORS) vars[token] = basic[token];
  vars['--bg-tertiary'] =
    overrides['--bg-tertiary'] ?? mixColors(basic['--bg-secondary'], basic['--text-primary'], 0.06);
  vars['--text-secondary'] =
    overrides['--text-secondary'] ?? mixColors(basic['--text-primary'], basic['--bg-primary'], 0.5);
  vars['--accent-hover'] = overrides['--accent-hover'] ?? mixColors(basic['--accent'], '#000000', 0.15);
  Object.assign(vars, isLight(basic['--bg-primary']) ? STATUS_LIGHT : STATUS_DARK);
  return vars;
}

// The page tokens a palette sets, derived ones included.
export function pageTokens(palette) {
  const out = {};
  for (const [web, page] of Object.entries(THEME_WEB_TO_DESKTOP)) {
    if (palette?.[web]) out[page] = palette[web];
  }
  const p = palette ?? {};
  if (p['--bg-tertiary'] && p['--text-primary'])
    out['--surface-3'] = mixColors(p['--bg-tertiary'], p['--text-primary'], 0.08);
  if (p['--text-secondary'] && p['--bg-primary'])
    out['--text-subtle'] = mixColors(p['--text-secondary'], p['--bg-primary'], 0.35);
  if (p['--border'] && p['--bg-primary']) out['--border-light'] = mixColors(p['--border'], p['--bg-primary'], 0.4);
  return out;
}

const SERIF = [
  'Alice',
  'Antic Didone',
  'Arvo',
  'Baskervville',
  'Besley',
  'Bitter',
  'Cardo',
  'Crimson Text',
  'EB Garamond',
  'Esteban',
  'Fenix',
  'Fraunces',
  'Gelasio',
  'Gilda Display',
  'Literata',
  'Lora',
  'Lustria',
  'Manuale',
  'Merriweather',
  'Montaga',
  'Noto Serif',
  'Ovo',
  'Piazzolla',
  'Playfair',
  'Poly',
  'Prata',
  'Rufina',
  'Scope One',
  'Spectral',
  'Tinos',
  'Unna',
];
const SANS = [
  'Acme',
  'Actor',
  'Antic',
  'Anybody',
  'Archivo',
  'Arimo',
  'Arsenal',
  'Blinker',
  'Carme',
  'Chivo',
  'Coda',
  'Didact Gothic',
  'Figtree',
  'Instrument Sans',
  'Inter',
  'Jost',
  'Karla',
  'Lato',
  'Magra',
  'Mako',
  'Manrope',
  'Marmelad',
  'Metrophobic',
  'Montserrat',
  'Mulish',
  'Murecho',
  'Nobile',
  'Numans',
  'Nunito',
  'Nunito Sans',
  'Overpass',
  'Pathway Extreme',
  'Public Sans',
  'Raleway',
  'Rethink Sans',
  'Roboto',
  'Rubik',
  'Shanti',
  'Sofia Sans',
  'Telex',
  'Tenor Sans',
  'Ubuntu',
  'Varela',
];

export const DEFAULT_FONT = 'instrument-sans';
export const DISPLAY_STACK = "'Krona One', sans-serif";
const fontId = (label) => label.toLowerCase().replace(/ /g, '-');
const entry = (label, generic) => ({
  id: fontId(label),
  label,
  stack:
    fontId(label) === DEFAULT_FONT
      ? "'Instrument Sans', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif"
      : `'${label}', ${generic}`,
});
export const THEME_FONTS = [...SERIF.map((l) => entry(l, 'serif')), ...SANS.map((l) => entry(l, 'sans-serif'))].sort(
  (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
);
const BY_ID = new Map(THEME_FONTS.map((f) => [f.id, f]));
export const findFont = (id) => BY_ID.get(id) ?? null;

// The two font tokens for a font id: headings keep the display face unless a font was chosen.
export function fontTokens(id) {
  const font = findFont(id);
  const chosen = font && font.id !== DEFAULT_FONT;
  const body = (font ?? BY_ID.get(DEFAULT_FONT)).stack;
  return { '--app-font': body, '--app-font-display': chosen ? font.stack : DISPLAY_STACK };
}
