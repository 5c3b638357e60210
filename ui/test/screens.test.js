import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { SCREENS } from '../src/page.js';
import { missingMembers, notBuiltScreen } from '../src/spine/screens.js';
import { startPage } from '../src/spine/wiring.js';
import { createPageState } from '../src/spine/state.js';
import { makePage, flush } from '../test-support/page.js';
import { SRC, sources } from '../test-support/sources.js';

const INDEX = new URL('../index.html', import.meta.url).pathname;

test('screen interfaces', async (t) => {
  await t.test("each entry module exports its screen's record and nothing else", async () => {
    const folders = readdirSync(SRC).filter((name) => existsSync(`${SRC}${name}/index.js`));
    assert.ok(folders.includes('chat') && folders.length === SCREENS.length, 'every screen has its entry module');
    const wrong = [];
    for (const folder of folders) {
      const exported = await import(`${SRC}${folder}/index.js`);
      const names = Object.keys(exported);
      if (names.length !== 1 || exported[folder]?.name !== folder)
        wrong.push(`${folder}/index.js: ${names.join(', ')}`);
    }
    assert.deepEqual(wrong, []);
  });

  await t.test('every member a screen uses is supplied by its owner', () => {
    const page = makePage();
    assert.deepEqual(missingMembers(page.app), []);
    page.close();
  });

  await t.test('start-up says which member is missing when an owner drops one', async () => {
    const withoutOpenPage = SCREENS.map((s) =>
      s.name !== 'pages'
        ? s
        : {
            ...s,
            install(app) {
              const { openPage, ...rest } = s.install(app);
              return rest;
            },
          },
    );
    const page = makePage({ screens: withoutOpenPage });
    startPage(page.app);
    await flush();
    const errors = page.logs.filter(
      ([level, text]) => level === 'error' && text.startsWith('Screen interface incomplete'),
    );
    assert.deepEqual(
      errors.map(([, text]) => text),
      [
        'Screen interface incomplete: chat uses pages.openPage, which is not supplied',
        'Screen interface incomplete: quick uses pages.openPage, which is not supplied',
        'Screen interface incomplete: projects uses pages.openPage, which is not supplied',
      ],
    );
    page.close();
  });

  await t.test('a screen calls another only through members it declares', () => {
    const uses = Object.fromEntries(SCREENS.map((s) => [s.name, s.uses ?? {}]));
    const undeclared = [];
    for (const file of sources()) {
      const rel = file.slice(SRC.length);
      const folder = rel.includes('/') ? rel.split('/')[0] : null;
      const text = readFileSync(file, 'utf8');
      if (rel === 'spine/screens.js') continue;
      if (/\{[^}]*\bscreens\b[^}]*\}\s*=\s*app\b/.test(text)) undeclared.push(`${rel}: screens taken apart from app`);
      for (const m of text.matchAll(/\bapp\.screens\b(\.(\w+)\.(\w+))?/g)) {
        const [, call, owner, member] = m;
        if (!call) undeclared.push(`${rel}: screens used other than as app.screens.<screen>.<member>`);
        else if (!uses[folder]?.[owner]?.includes(member))
          undeclared.push(`${rel}: ${owner}.${member} is not in ${folder}'s uses`);
      }
    }
    assert.deepEqual(undeclared, []);
  });

  await t.test("a screen reaches only its own state and the floor's", () => {
    const floor = new Set(Object.keys(createPageState()));
    const wrong = [];
    for (const file of sources()) {
      const rel = file.slice(SRC.length);
      const folder = rel.includes('/') ? rel.split('/')[0] : null;
      const own = folder === 'kit' || folder === 'spine' ? null : folder;
      const text = readFileSync(file, 'utf8');
      if (/\{[^}]*\bstate\b[^}]*\}\s*=\s*app\b/.test(text)) wrong.push(`${rel}: state taken apart from app`);
      for (const [use, key] of text.matchAll(/\bapp\.state\b(?:\.(\w+))?/g)) {
        if (!key) wrong.push(`${rel}: ${use} taken whole`);
        else if (!floor.has(key) && key !== own) wrong.push(`${rel}: ${use}`);
      }
    }
    assert.deepEqual(wrong, []);
  });

  // The order of onKey's handlers (the screens' install order) decides who gets a key first; a
  // listener of a screen's own on the document would hear it outside that order.
  await t.test("a screen hears the document's keys only through onKey", () => {
    const own = [];
    for (const file of sources()) {
      const rel = file.slice(SRC.length);
      const folder = rel.includes('/') ? rel.split('/')[0] : null;
      if (!folder || folder === 'kit' || folder === 'spine') continue;
      if (/\bdoc\.addEventListener\(\s*'key(?:down|up)'/.test(readFileSync(file, 'utf8'))) own.push(rel);
    }
    assert.deepEqual(own, []);
  });

  await t.test('every action the markup names is registered', () => {
    const page = makePage();
    const unknown = [];
    for (const file of [...sources(), INDEX]) {
      const text = readFileSync(file, 'utf8');
      const named = [
        ...text.matchAll(/data-(?:action|on-(?:keydown|input|change|pointerdown|dblclick|submit))="([A-Za-z][\w-]*)"/g),
        ...text.matchAll(/setAttribute\('data-(?:action|on-\w+)', '([\w-]+)'\)/g),
      ];
      for (const [, name] of named)
        if (!page.app.actions.has(name)) unknown.push(`${file.slice(SRC.length - 4)}: ${name}`);
    }
    assert.deepEqual(unknown, []);
    page.close();
  });

  await t.test('a screen that is not built yet answers every member with a toast', async () => {
    const page = makePage({ screens: [...SCREENS, notBuiltScreen('later', 'Later', ['open', 'pick'])] });
    page.app.screens.later.open({});
    page.app.screens.later.pick();
    assert.deepEqual(
      Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent),
      ['Later — coming soon.', 'Later — coming soon.'],
    );
    page.close();
  });
});
