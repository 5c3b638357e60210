import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { transformSync } from 'esbuild';
import { SCREENS } from '../src/page.js';
import { makePage } from '../test-support/page.js';
import { SRC, sources } from '../test-support/sources.js';

const INDEX = new URL('../index.html', import.meta.url).pathname;

// Module -> the modules of ui/src it imports (or re-exports from), by path relative to ui/src.
function importGraph() {
  const graph = new Map();
  for (const file of sources()) {
    const text = readFileSync(file, 'utf8');
    const targets = [...text.matchAll(/^\s*(?:import|export)\s[^;]*?\bfrom\s+'(\.{1,2}\/[^']+\.js)'/gms)].map((m) =>
      relative(SRC, resolve(dirname(file), m[1])),
    );
    graph.set(relative(SRC, file), targets);
  }
  return graph;
}

// The strongly connected groups of more than one module (or a module importing itself).
function circles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next);
    next += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const group = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(group.sort().join(' → '));
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

const folderOf = (path) => (path.includes('/') ? path.split('/')[0] : null);

// The kit stands alone, the spine on the kit, each screen on both and its own folder; only the
// page's wiring knows the screens, and only by their entry modules.
function allowed(from, to) {
  const source = folderOf(from);
  const target = folderOf(to);
  if (target === 'kit') return true;
  if (source === 'kit') return false;
  if (target === 'spine') return true;
  if (source === 'spine') return false;
  if (source === null) return to === 'page.js' || to.endsWith('/index.js');
  return source === target;
}

test("the page's modules import one way", async (t) => {
  const graph = importGraph();
  await t.test('no module reaches itself through its imports', () => {
    assert.ok(graph.get('page.js').includes('tasks/index.js'), 'the imports are read');
    assert.deepEqual(circles(graph), []);
  });
  await t.test('kit, then spine, then each screen in its own folder; the wiring on top', () => {
    const wrong = [...graph].flatMap(([from, targets]) =>
      targets.filter((to) => !allowed(from, to)).map((to) => `${from} → ${to}`),
    );
    assert.deepEqual(wrong, []);
  });
  await t.test('the check sees a circle when there is one', () => {
    const sample = new Map([
      ['a.js', ['b.js']],
      ['b.js', ['c.js']],
      ['c.js', ['a.js']],
      ['d.js', ['a.js']],
    ]);
    assert.deepEqual(circles(sample), ['a.js → b.js → c.js']);
  });
});

// The string literals of a module as written, its comments left out.
function literals(text) {
  const code = transformSync(text, { loader: 'js' }).code;
  return [...code.matchAll(/"((?:[^"\\\n]|\\.)*)"|`((?:[^`\\]|\\.)*)`/g)].map((m) => m[1] ?? m[2]);
}

// What names a screen: its name, its panels, its navigator items (words of a literal, so an element id
// such as "sidebar-item-tidelist" counts), its actions and the native commands it sends (whole
// literals).
function screenNames() {
  const full = makePage();
  const floorOnly = makePage({ screens: [] });
  const ids = new Set([...SCREENS.map((s) => s.name), ...full.app.panels.keys()]);
  for (const [, id] of readFileSync(INDEX, 'utf8').matchAll(/data-nav-id="([^"]+)"/g)) ids.add(id);
  const whole = new Set([...full.app.actions.keys()].filter((name) => !floorOnly.app.actions.has(name)));
  full.close();
  floorOnly.close();
  for (const file of sources()) {
    const folder = relative(SRC, file).split('/')[0];
    if (folder === 'kit' || folder === 'spine' || !relative(SRC, file).includes('/')) continue;
    const text = readFileSync(file, 'utf8');
    for (const [, cmd] of text.matchAll(/(?:invoke\(\w+, |\b(?:command|cancel): )'([a-z][\w:|]*)'/g)) whole.add(cmd);
  }
  return { ids, whole };
}

// The floor's own names that hold a screen's word: the navigator menu's elements and the navigator's
// stored height, under the names earlier releases gave them.
const FLOOR_OWN = new Set(['modal-nav-settings', 'nav-settings-list', 'vnq_desktop_chat_nav_height']);
// The service's addresses name no screen.
const isAddress = (text) => /^https?:\/\//.test(text) || /^[\w-]+(\.[\w-]+)+$/.test(text);

function namedScreens(rel, text, { ids, whole }) {
  const found = [];
  for (const lit of literals(text)) {
    if (FLOOR_OWN.has(lit) || isAddress(lit)) continue;
    if (whole.has(lit)) found.push(`${rel}: "${lit}"`);
    else if (lit.split(/[^A-Za-z0-9]+/).some((word) => ids.has(word))) found.push(`${rel}: "${lit}"`);
  }
  return found;
}

test('the spine names no screen', async (t) => {
  const names = screenNames();
  await t.test('no screen, panel, navigator item, action or command of a screen in spine/', () => {
    assert.ok(names.ids.has('tidelist') && names.whole.has('list_inbox_items'), "the screens' names are read");
    const found = sources()
      .filter((file) => relative(SRC, file).startsWith('spine/'))
      .flatMap((file) => namedScreens(relative(SRC, file), readFileSync(file, 'utf8'), names));
    assert.deepEqual(found, []);
  });
  await t.test('the check sees each kind of name', () => {
    const sample = [
      "switchPanel(app, 'stash');",
      "show(byId('sidebar-item-computer'), false);",
      '// a comment may say tasks',
      "invoke(app, 'get_watched_folders');",
      "el.setAttribute('data-action', 'quickChatNew');",
      "const base = 'https://tasks.example.com/';",
      "byId('modal-nav-settings');",
    ].join('\n');
    assert.deepEqual(namedScreens('x.js', sample, names), [
      'x.js: "stash"',
      'x.js: "sidebar-item-computer"',
      'x.js: "get_watched_folders"',
      'x.js: "quickChatNew"',
    ]);
  });
});
