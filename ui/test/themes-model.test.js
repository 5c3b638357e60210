import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizeColor,
  mixColors,
  isLight,
  deriveCustomVars,
  pageTokens,
  THEME_FONTS,
  findFont,
  fontTokens,
} from '../src/themes/model.js';
import {
  applyTheme,
  cycleTheme,
  saveTheme,
  selectPreset,
  editColor,
  discardTheme,
  loadThemeFromService,
  applyCachedAppearance,
  MODE_KEY,
  CONFIG_KEY,
} from '../src/themes/themes.js';
import { themeState } from '../src/themes/state.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';

test('themes: colour arithmetic', () => {
  const norm = [
    ['#ABC', '#aabbcc'],
    ['aabbcc', '#aabbcc'],
    [' #A1B2C3 ', '#a1b2c3'],
    ['12345', null],
    ['#ggg', null],
    ['', null],
    ['red', null],
  ];
  for (const [input, out] of norm) assert.equal(normalizeColor(input), out, input);
  const mixes = [
    ['#000000', '#ffffff', 0.5, '#808080'],
    ['#ff0000', '#0000ff', 0, '#ff0000'],
    ['#ff0000', '#0000ff', 1, '#0000ff'],
    ['zz', '#ffffff', 1, '#ffffff'],
  ];
  for (const [a, b, f, out] of mixes) assert.equal(mixColors(a, b, f), out, `${a} ${b} ${f}`);
  assert.deepEqual([isLight('#f0f0f0'), isLight('#101010'), isLight('#fff')], [true, false, true]);
});

test('themes: a custom palette derives its other tokens and status colours', () => {
  const base = {
    '--bg-secondary': '#202020',
    '--text-primary': '#ffffff',
    '--accent': '#336699',
    '--border': '#444444',
  };
  const cases = [
    ['#f0f0f0', '#16a34a'],
    ['#101010', '#22c55e'],
  ];
  for (const [bg, success] of cases) {
    const vars = deriveCustomVars({ ...base, '--bg-primary': bg });
    assert.equal(vars['--success'], success, bg);
    assert.equal(vars['--warning'], '#f59e0b');
    assert.equal(vars['--error'], '#ef4444');
    assert.equal(Object.keys(vars).length, 11);
    assert.equal(vars['--bg-tertiary'], mixColors('#202020', '#ffffff', 0.06));
    assert.equal(vars['--accent-hover'], mixColors('#336699', '#000000', 0.15));
  }
  const over = deriveCustomVars({ ...base, '--bg-primary': '#000000' }, { '--accent-hover': '#123456' });
  assert.equal(over['--accent-hover'], '#123456');
  const tokens = pageTokens({ '--bg-primary': '#000000', '--border': '#ffffff', '--warning': '#111111' });
  assert.deepEqual(tokens, {
    '--bg': '#000000',
    '--border': '#ffffff',
    '--warn': '#111111',
    '--border-light': '#999999',
  });
});

test('themes: the base fonts', () => {
  assert.equal(THEME_FONTS.length, 74);
  const ids = THEME_FONTS.map((f) => f.id);
  assert.deepEqual(ids, [...ids].sort());
  assert.equal(findFont('lora').stack, "'Lora', serif");
  assert.equal(findFont('nunito-sans').stack, "'Nunito Sans', sans-serif");
  const cases = [
    ['lora', "'Lora', serif", "'Lora', serif"],
    ['instrument-sans', findFont('instrument-sans').stack, "'Krona One', sans-serif"],
    ['nope', findFont('instrument-sans').stack, "'Krona One', sans-serif"],
    ['', findFont('instrument-sans').stack, "'Krona One', sans-serif"],
  ];
  for (const [id, body, display] of cases)
    assert.deepEqual(fontTokens(id), { '--app-font': body, '--app-font-display': display }, id);
});

const PRESETS = {
  presets: {
    light: { '--bg-primary': '#ffffff', '--text-primary': '#111111' },
    dark: { '--bg-primary': '#000000', '--text-primary': '#eeeeee' },
    ocean: {
      '--bg-primary': '#001122',
      '--bg-secondary': '#112233',
      '--bg-tertiary': '#223344',
      '--text-primary': '#ddeeff',
      '--text-secondary': '#99aabb',
      '--border': '#334455',
      '--accent': '#00aaff',
    },
  },
  order: [
    { id: 'auto', label: 'System (Auto)' },
    { id: 'ocean', label: 'Ocean' },
  ],
  allFontsHref: 'https://fonts.example.com/all.css',
};

let page;
const it = pageTest;

function themePage({ storage = {}, saved = null } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  page.bridge.on('theme_request', ({ args }) => {
    if (args.path === '/app/theme/presets') return { status: 200, json: PRESETS };
    if (args.path === '/app/settings/theme' && args.method === 'GET')
      return { status: 200, json: { theme_config: saved } };
    return { status: 200, json: {} };
  });
  return page;
}
const posts = () =>
  page.bridge
    .callsOf('theme_request')
    .filter((c) => c.args.args.method === 'POST')
    .map((c) => c.args.args.body);
const prop = (token) => page.doc.documentElement.style.getPropertyValue(token);
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);

test('themes: applying, cycling and saving', async (t) => {
  await it(
    t,
    'a stored mode other than the three reads as auto; cycling goes auto → light → dark → auto and saves',
    async () => {
      themePage({ storage: { [MODE_KEY]: 'purple' } });
      const seen = [];
      for (let i = 0; i < 4; i++) {
        await cycleTheme(page.app);
        seen.push([
          page.app.storage.get(MODE_KEY),
          page.doc.documentElement.getAttribute('data-theme'),
          page.doc.getElementById('theme-toggle').getAttribute('aria-label'),
        ]);
      }
      assert.deepEqual(seen, [
        ['light', 'light', 'Theme: Light'],
        ['dark', 'dark', 'Theme: Dark'],
        ['auto', 'auto', 'Theme: Auto'],
        ['light', 'light', 'Theme: Light'],
      ]);
      assert.deepEqual(posts(), [{ preset: 'light' }, { preset: 'dark' }, { preset: 'auto' }, { preset: 'light' }]);
      assert.equal(page.doc.getElementById('theme-toggle').title, 'Theme: Light — click to change');
    },
  );

  await it(t, 'a named preset sets the page tokens and the derived ones; a mode removes them again', async () => {
    themePage();
    await loadThemeFromService(page.app);
    applyTheme(page.app, { preset: 'ocean' });
    assert.equal(prop('--bg'), '#001122');
    assert.equal(prop('--surface-3'), mixColors('#223344', '#ddeeff', 0.08));
    assert.equal(prop('--border-light'), mixColors('#334455', '#001122', 0.4));
    applyTheme(page.app, { preset: 'dark' });
    assert.deepEqual([prop('--bg'), prop('--surface-3')], ['', '']);
    assert.equal(page.doc.documentElement.getAttribute('data-theme'), 'dark');
  });

  await it(t, 'a colour value carrying rule syntax never reaches the stylesheet', async () => {
    themePage();
    applyTheme(page.app, {
      preset: 'custom',
      vars: { '--bg-primary': 'red;} body{display:none', '--accent': '#123456' },
    });
    assert.equal(prop('--bg'), '');
    assert.equal(prop('--accent'), '#123456');
  });

  await it(
    t,
    'loading from the service applies and caches the saved preset with its palette, and adds the fonts sheet once',
    async () => {
      themePage({ saved: { preset: 'ocean', base_font: 'lora' } });
      await loadThemeFromService(page.app);
      await loadThemeFromService(page.app);
      assert.equal(prop('--bg'), '#001122');
      assert.equal(prop('--app-font-display'), "'Lora', serif");
      assert.deepEqual(JSON.parse(page.app.storage.get(CONFIG_KEY)), {
        preset: 'ocean',
        vars: PRESETS.presets.ocean,
        base_font: 'lora',
      });
      assert.equal(page.doc.querySelectorAll('#nv-all-fonts').length, 1);
      assert.equal(page.doc.getElementById('nv-all-fonts').getAttribute('href'), PRESETS.allFontsHref);
    },
  );

  await it(t, 'a theme chosen from the header while the saved one is on its way stays', async () => {
    themePage({ saved: { preset: 'ocean' } });
    let answer;
    page.bridge.on('theme_request', ({ args }) => {
      if (args.path === '/app/theme/presets') return { status: 200, json: PRESETS };
      if (args.method === 'GET')
        return new Promise((r) => {
          answer = r;
        });
      return { status: 200, json: {} };
    });
    const loading = loadThemeFromService(page.app);
    await flush();
    await cycleTheme(page.app);
    answer({ status: 200, json: { theme_config: { preset: 'ocean' } } });
    await loading;
    assert.deepEqual(
      [page.app.storage.get(MODE_KEY), page.doc.documentElement.getAttribute('data-theme'), prop('--bg')],
      ['light', 'light', ''],
    );
    assert.equal(JSON.parse(page.app.storage.get(CONFIG_KEY)).preset, 'light');
  });

  await it(t, 'a cached named preset stays shown and cached until the service answers', async () => {
    const cached = JSON.stringify({ preset: 'ocean', vars: PRESETS.presets.ocean, base_font: 'lora' });
    themePage({
      storage: { [CONFIG_KEY]: cached, [MODE_KEY]: 'light' },
      saved: { preset: 'ocean', base_font: 'lora' },
    });
    const answers = { presets: { status: 503, json: {} }, saved: { status: 503, json: {} } };
    page.bridge.on('theme_request', ({ args }) => {
      if (args.path === '/app/theme/presets') return answers.presets;
      return answers.saved;
    });
    applyCachedAppearance(page.app);
    assert.equal(prop('--bg'), '#001122', 'before the presets have arrived');
    assert.equal(prop('--surface-3'), mixColors('#223344', '#ddeeff', 0.08));
    await loadThemeFromService(page.app);
    assert.equal(prop('--bg'), '#001122', 'offline');
    assert.equal(page.app.storage.get(CONFIG_KEY), cached);
    // The saved theme read, the presets not: the cached palette of that preset still applies.
    answers.saved = { status: 200, json: { theme_config: { preset: 'ocean', base_font: 'lora' } } };
    await loadThemeFromService(page.app);
    assert.equal(prop('--bg'), '#001122', 'presets missing');
    assert.deepEqual(JSON.parse(page.app.storage.get(CONFIG_KEY)), JSON.parse(cached));
    // Once answered, a later failed read keeps the theme last read.
    answers.saved = { status: 503, json: {} };
    answers.presets = { status: 200, json: PRESETS };
    await loadThemeFromService(page.app);
    assert.equal(themeState(page.app).preset, 'ocean');
    assert.equal(prop('--bg'), '#001122');
  });

  await it(t, 'save sends preset, vars only for custom, base_font only when not the default', async () => {
    themePage();
    await loadThemeFromService(page.app);
    selectPreset(page.app, 'ocean');
    await saveTheme(page.app);
    themeState(page.app).font = 'lora';
    selectPreset(page.app, 'dark');
    await saveTheme(page.app);
    themeState(page.app).font = 'instrument-sans';
    selectPreset(page.app, 'custom');
    await saveTheme(page.app);
    assert.deepEqual(posts(), [
      { preset: 'ocean' },
      { preset: 'dark', base_font: 'lora' },
      { preset: 'custom', vars: PRESETS.presets.dark },
    ]);
    assert.equal(page.app.storage.get(MODE_KEY), 'dark');
    assert.deepEqual(toasts().slice(-1), ['Theme saved']);
  });

  await it(t, 'a failed save warns and keeps the edited look; discard returns to the saved theme', async () => {
    themePage({ saved: { preset: 'ocean' } });
    await loadThemeFromService(page.app);
    switchPanel(page.app, 'settings');
    await flush();
    page.bridge.on('theme_request', { status: 500, json: { error: 'boom' } });
    editColor(page.app, '--bg-primary', '#F0F0F0');
    await saveTheme(page.app);
    assert.deepEqual(toasts().slice(-1), ['Could not save theme']);
    assert.equal(themeState(page.app).preset, 'custom');
    assert.equal(prop('--bg'), '#f0f0f0');
    assert.equal(prop('--success'), '#16a34a');
    discardTheme(page.app);
    assert.equal(prop('--bg'), '#001122');
    assert.equal(page.doc.getElementById('theme-preset-select').value, 'ocean');
    editColor(page.app, '--accent', 'not a colour');
    assert.equal(themeState(page.app).preset, 'ocean');
  });
});

test('themes: the font picker', async (t) => {
  await it(t, 'filters, moves with the keys, chooses, and is saved only with Save', async () => {
    themePage();
    switchPanel(page.app, 'settings');
    await flush();
    const { doc } = page;
    const btn = doc.getElementById('font-picker-btn');
    assert.equal(btn.textContent, 'Instrument Sans');
    btn.click();
    await flush();
    assert.ok(!doc.getElementById('font-picker-menu').classList.contains('hidden'));
    const search = doc.getElementById('font-picker-search');
    const type = async (v) => {
      search.value = v;
      search.dispatchEvent(new page.win.Event('input', { bubbles: true }));
      await flush();
    };
    await type('zzz');
    assert.equal(doc.getElementById('font-picker-list').textContent, 'No fonts match.');
    await type(' RA ');
    const labels = Array.from(doc.querySelectorAll('.font-picker-item'), (e) => e.textContent);
    assert.deepEqual(labels, [
      'EB Garamond',
      'Fraunces',
      'Literata',
      'Lora',
      'Magra',
      'Montserrat',
      'Prata',
      'Raleway',
      'Spectral',
    ]);
    const key = async (k) => {
      search.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true }));
      await flush();
    };
    assert.equal(doc.querySelector('.font-picker-item.active').textContent, 'EB Garamond');
    await key('ArrowUp');
    assert.equal(doc.querySelector('.font-picker-item.active').textContent, 'Spectral');
    for (let i = 0; i < 4; i++) await key('ArrowDown');
    assert.equal(doc.querySelector('.font-picker-item.active').textContent, 'Lora');
    await key('Enter');
    assert.ok(doc.getElementById('font-picker-menu').classList.contains('hidden'));
    assert.equal(btn.textContent, 'Lora');
    assert.equal(prop('--app-font-display'), "'Lora', serif");
    assert.deepEqual(posts(), []);
    doc.querySelector('[data-action="nvDesktopThemeSave"]').click();
    await flush();
    assert.deepEqual(posts(), [{ preset: 'auto', base_font: 'lora' }]);
  });
});
