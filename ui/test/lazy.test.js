import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SCREENS } from '../src/page.js';
import { DOORS } from '../src/doors.js';
import { LOAD } from '../src/spine/lazy.js';
import { registerPanel, switchPanel } from '../src/spine/frame.js';
import { registerActions } from '../src/spine/actions.js';
import { onKey, onNativeEvent, handleKey } from '../src/spine/events.js';
import { onSession } from '../src/spine/session.js';
import { startPage } from '../src/spine/wiring.js';
import { makePage, flush, visible, NOW, pageTest } from '../test-support/page.js';
import { SRC, sources } from '../test-support/sources.js';

const INDEX = new URL('../index.html', import.meta.url).pathname;
const it = pageTest;

const record = () => ({
  v: 3,
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  accessTokenExpiresAt: NOW + 3_600_000,
  refreshTokenExpiresAt: NOW + 30 * 86_400_000,
  user: { email: 'ada@example.com' },
});

// What one screen's record registers on a floor of its own.
function registeredBy(screen) {
  const floor = makePage({ screens: [] });
  const page = makePage({ screens: [screen] });
  const { app } = page;
  const own = (keys, floorKeys) => {
    const floorOwn = new Set(floorKeys);
    return [...keys].filter((k) => !floorOwn.has(k)).sort();
  };
  const got = {
    panels: own(app.panels.keys(), floor.app.panels.keys()),
    actions: own(app.actions.keys(), floor.app.actions.keys()),
    events: [...new Set(app.slots.native.map((n) => n.event))].sort(),
    links: app.slots.deepLinks.map((d) => d.route).sort(),
    session: app.slots.session.length > 0,
    members: Object.keys(app.screens[screen.name]).sort(),
    nav: Object.fromEntries(app.slots.navItems),
  };
  floor.close();
  page.close();
  return got;
}

test('doors', async (t) => {
  await t.test('the doors stand in the order of the screens', () => {
    assert.deepEqual(
      DOORS.map((d) => d.name),
      SCREENS.map((s) => s.name),
    );
  });

  // A door that promises less than its screen does leaves an event unheard, a link untaken, a panel
  // undrawn or a session step unrun until something else loads the screen.
  for (const door of DOORS) {
    await t.test(`${door.name}: the door names what its screen registers`, async () => {
      const screen = await door.load();
      assert.equal(
        screen,
        SCREENS.find((s) => s.name === door.name),
        'the door loads the screen in SCREENS',
      );
      assert.equal(screen.uses, door.uses);
      const got = registeredBy(screen);
      assert.deepEqual([...(door.panels ?? [])].sort(), got.panels, 'panels');
      assert.deepEqual([...(door.events ?? [])].sort(), got.events, 'native events');
      assert.deepEqual([...(door.links ?? [])].sort(), got.links, 'deep-link routes');
      assert.equal(!!door.session, got.session, 'takes session steps');
      assert.deepEqual(Object.keys(door.members ?? {}).sort(), got.members, 'interface members');
      for (const name of door.actions ?? []) assert.ok(got.actions.includes(name), `registers ${name}`);
      for (const [id, rules] of Object.entries(door.nav ?? {})) assert.deepEqual(got.nav[id], rules, `nav ${id}`);
    });
  }

  // A screen loaded only when shown must offer the actions others draw before it is there.
  await t.test(
    "an action of a screen that is not loaded with the session is in its door when another's markup names it",
    async () => {
      const owners = new Map();
      for (const door of DOORS)
        for (const name of registeredBy(await door.load()).actions)
          owners.set(name, [...(owners.get(name) ?? []), door]);
      const missing = [];
      for (const file of [...sources(), INDEX]) {
        const rel = file.startsWith(SRC) ? file.slice(SRC.length) : 'index.html';
        const folder = rel.includes('/') ? rel.split('/')[0] : null;
        const text = readFileSync(file, 'utf8');
        for (const [, name] of text.matchAll(/data-(?:action|on-[a-z]+)="([A-Za-z][\w-]*)"/g)) {
          const doors = owners.get(name) ?? [];
          if (!doors.length || doors.some((d) => d.name === folder || d.session || d.actions?.includes(name))) continue;
          missing.push(`${rel}: ${name} (${doors.map((d) => d.name).join(', ')})`);
        }
      }
      assert.deepEqual(missing, []);
    },
  );
});

// Small screens behind doors, for the loader itself: each records what ran.
function fixtures() {
  const ran = [];
  const loads = [];
  const screen = (name, install) => ({ name, uses: {}, install });
  const door = (name, rest, install) => ({
    name,
    uses: {},
    load: async () => {
      loads.push(name);
      return screen(name, install);
    },
    ...rest,
  });
  const doors = [
    door('first', { panels: ['first'], members: { isOpen: false, open: LOAD } }, (app) => {
      registerPanel(app, 'first', { render: () => '<p id="first-drawn">first</p>' });
      onKey(app, 'escape', () => {
        ran.push('first escape');
        return false;
      });
      return { isOpen: () => true, open: (x) => `opened ${x}` };
    }),
    door('second', { events: ['second-ping'], session: true }, (app) => {
      onKey(app, 'escape', () => {
        ran.push('second escape');
        return true;
      });
      onNativeEvent(app, 'second-ping', (p) => ran.push(`ping ${p}`));
      onSession(app, { info: (info) => ran.push(`info ${info.version}`), start: () => ran.push('start') });
      return {};
    }),
    door('third', { actions: ['thirdGo'] }, (app) => {
      registerActions(app, { thirdGo: (_app, el) => ran.push(`go ${el.id}`) });
      return {};
    }),
  ];
  return { ran, loads, doors };
}

const escape = (app) => handleKey(app, { key: 'Escape', preventDefault() {}, target: app.doc.body });

test('screens behind doors', async (t) => {
  await it(t, 'the sign-in screen loads no screen', async () => {
    const loads = [];
    const doors = DOORS.map((d) => ({ ...d, load: () => (loads.push(d.name), d.load()) }));
    const { app, doc, logs } = makePage({ screens: doors });
    startPage(app);
    await app.session.start();
    await flush();
    assert.ok(visible(doc.getElementById('auth-screen')));
    assert.deepEqual(loads, []);
    assert.deepEqual(
      logs.filter(([level]) => level === 'error'),
      [],
    );
  });

  await it(t, 'a restored session loads the screens that take its steps first, then opens on Chats', async () => {
    const loads = [];
    const doors = DOORS.map((d) => ({ ...d, load: () => (loads.push(d.name), d.load()) }));
    const page = makePage({ screens: doors });
    const { app, doc, bridge, logs } = page;
    bridge.on('load_saved_session', record()).on('list_team_agents', []).on('list_inbox_items', []);
    startPage(app);
    await app.session.start();
    await flush();
    const session = DOORS.filter((d) => d.session).map((d) => d.name);
    assert.deepEqual(
      loads.filter((name) => !session.includes(name)),
      ['templates'],
      "only the session's screens, and the templates the chat composer asks for as it is drawn",
    );
    assert.deepEqual(loads.filter((name) => session.includes(name)).sort(), session.sort());
    assert.ok(bridge.callsOf('list_team_agents').length > 0, "the agents' first read ran");
    assert.ok(visible(doc.getElementById('app-screen')));
    assert.ok(doc.querySelector('#main-content #qc-messages'), 'the Chats screen is drawn');
    assert.equal(doc.getElementById('omnisearch-btn').title, 'Search (Ctrl+K)', 'a late screen took the info step');

    // A screen shown for the first time loads, then draws.
    switchPanel(app, 'pages');
    await flush();
    assert.ok(loads.includes('pages'));
    assert.ok(doc.querySelector('#main-content .pages-root'), 'the Pages screen is drawn');
    assert.deepEqual(
      logs.filter(([level]) => level === 'error'),
      [],
    );
  });

  await it(t, 'a panel draws once its code is in, unless the user has gone on', async () => {
    const { doors, loads } = fixtures();
    const { app, doc } = makePage({ screens: doors });
    switchPanel(app, 'first');
    assert.equal(doc.getElementById('first-drawn'), null);
    await flush();
    assert.ok(doc.getElementById('first-drawn'));
    assert.deepEqual(loads, ['first']);
  });

  await it(t, "keys run in the screens' order whatever order their code loaded in", async () => {
    const { doors, ran } = fixtures();
    const { app } = makePage({ screens: doors });
    await app.session.prepare(); // loads "second" only
    switchPanel(app, 'first');
    await flush();
    escape(app);
    assert.deepEqual(
      ran.filter((r) => r.endsWith('escape')),
      ['first escape', 'second escape'],
    );
  });

  await it(t, 'an interface member answers without loading, or loads and then answers', async () => {
    const { doors, loads } = fixtures();
    const { app } = makePage({ screens: doors });
    assert.equal(app.screens.first.isOpen(), false);
    assert.deepEqual(loads, []);
    assert.equal(await app.screens.first.open('x'), 'opened x');
    assert.equal(app.screens.first.isOpen(), true, 'the real interface once loaded');
  });

  await it(t, 'events that come before the code reach it in order, once each; a late screen catches up', async () => {
    const { doors, ran, loads } = fixtures();
    const { app, bridge } = makePage({ screens: doors });
    startPage(app);
    await flush();
    bridge.emit('second-ping', 1);
    bridge.emit('second-ping', 2);
    await flush();
    bridge.emit('second-ping', 3);
    await flush();
    assert.deepEqual(loads, ['second']);
    assert.deepEqual(
      ran.filter((r) => r.startsWith('ping')),
      ['ping 1', 'ping 2', 'ping 3'],
    );
  });

  await it(t, 'a screen loaded after the session started takes the steps it missed', async () => {
    const { doors, ran } = fixtures();
    const page = makePage({ screens: doors.map((d) => ({ ...d, session: false })) });
    const { app, bridge } = page;
    bridge.on('load_saved_session', record());
    await app.session.start();
    await flush();
    assert.deepEqual(ran, []);
    startPage(app);
    await flush();
    bridge.emit('second-ping', 1);
    await flush();
    assert.deepEqual(ran.sort(), ['info 0.60.2', 'ping 1', 'start']);
  });

  await it(t, 'an action named before its screen is loaded loads it and runs', async () => {
    const { doors, ran } = fixtures();
    const { app, doc } = makePage({ screens: doors });
    const button = doc.createElement('button');
    button.id = 'go-button';
    button.setAttribute('data-action', 'thirdGo');
    doc.body.appendChild(button);
    button.click();
    await flush();
    assert.deepEqual(ran, ['go go-button']);
  });
});
