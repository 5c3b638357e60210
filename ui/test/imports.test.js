import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { SRC, sources } from '../test-support/sources.js';

// Module -> the modules of ui/src it imports (or re-exports from), by path relative to ui/src.
function importGraph() {
  const graph = new Map();
  for (const file of sources()) {
    const text = readFileSync(file, 'utf8');
    const targets = [...text.matchAll(/^\s*(?:import|export)\s[^;]*?\bfrom\s+'(\.{1,2}\/[^']+\.js)'/gms)]
      .map((m) => relative(SRC, resolve(dirname(file), m[1])));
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

test('the page\'s modules import one way', async (t) => {
  const graph = importGraph();
  await t.test('no module reaches itself through its imports', () => {
    assert.ok(graph.get('page.js').includes('tasks/index.js'), 'the imports are read');
    assert.deepEqual(circles(graph), []);
  });
  await t.test('kit, then spine, then each screen in its own folder; the wiring on top', () => {
    const wrong = [...graph].flatMap(([from, targets]) => targets.filter((to) => !allowed(from, to)).map((to) => `${from} → ${to}`));
    assert.deepEqual(wrong, []);
  });
  await t.test('the check sees a circle when there is one', () => {
    const sample = new Map([['a.js', ['b.js']], ['b.js', ['c.js']], ['c.js', ['a.js']], ['d.js', ['a.js']]]);
    assert.deepEqual(circles(sample), ['a.js → b.js → c.js']);
  });
});
