import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NAV_MODE_KEY } from '../src/spine/navigator.js';
import { orderedIds, readNavPrefs, NAV_PREFS_KEY } from '../src/spine/nav-menu.js';
import { clampWidth, clampNavHeight, clampTabTop, NAV_HEIGHT_KEY, WIDTH_KEY } from '../src/spine/sidebar.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, signIn } from '../test-support/page.js';

test('navigator clamping', async (t) => {
  const widths = [
    ['a stored 9999 is 460', 9999, 460],
    ['below the minimum', 50, 180],
    ['inside the range', 300, 300],
  ];
  for (const [name, w, want] of widths) await t.test(`width: ${name}`, () => assert.equal(clampWidth(w), want));

  const heights = [
    ['none', null, 700, null],
    ['not a number', NaN, 700, null],
    ['zero', 0, 700, null],
    ['negative', -5, 700, null],
    ['under the minimum', 80, 700, 120],
    ['above the sidebar allowance', 900, 700, 460],
    ['a short sidebar still allows 120', 400, 300, 120],
    ['rounded', 200.6, 700, 201],
  ];
  for (const [name, h, sidebar, want] of heights)
    await t.test(`height: ${name}`, () => assert.equal(clampNavHeight(h, sidebar), want));

  const tops = [
    ['inside', 300, 600, 44, 300],
    ['above the top margin', 2, 600, 44, 8],
    ['past the bottom', 590, 600, 44, 548],
    ['a body shorter than the tab keeps 8', 50, 40, 44, 8],
  ];
  for (const [name, top, body, tab, want] of tops)
    await t.test(`edge tab: ${name}`, () => assert.equal(clampTabTop(top, body, tab), want));
});

test('navigator order and visibility', async (t) => {
  await t.test('the user order first, unknown and repeated ids skipped, the rest after', () => {
    assert.deepEqual(orderedIds(['a', 'b', 'c', 'd'], ['c', 'x', 'a', 'c']), ['c', 'a', 'b', 'd']);
    assert.deepEqual(orderedIds(['a', 'b'], []), ['a', 'b']);
  });

  await t.test('unreadable preferences read as empty', () => {
    for (const raw of ['{bad', '[1,2]', '"x"', JSON.stringify({ order: 'x', hidden: null })]) {
      const { app, close } = makePage({ storage: { [NAV_PREFS_KEY]: raw } });
      assert.deepEqual(readNavPrefs(app), { order: [], hidden: [], revealed: [] });
      close();
    }
  });

  function shown(doc) {
    return Array.from(doc.querySelectorAll('#sidebar-nav-items [data-nav-id]'))
      .filter((el) => !el.classList.contains('hidden'))
      .map((el) => el.getAttribute('data-nav-id'));
  }

  await t.test('Agents shows once the first agent loads; Inbox stays hidden by default', () => {
    const { app, doc, close } = makePage();
    signIn(app);
    app.session.showAppScreen();
    assert.ok(!shown(doc).includes('agents'));
    assert.ok(!shown(doc).includes('inbox'));
    app.state.agents.list = [{ id: 'a1' }];
    app.nav.applyNavMenu();
    assert.ok(shown(doc).includes('agents'));
    assert.deepEqual(shown(doc), [
      'chats',
      'projects',
      'tasks',
      'runbooks',
      'pages',
      'agents',
      'mailboxes',
      'files',
      'upload',
      'watched',
    ]);
    close();
  });

  await t.test(
    'hiding Agents with agents stores it in hidden; revealing it without agents stores it in revealed',
    () => {
      const { app, doc, win, close } = makePage();
      signIn(app);
      app.state.agents.list = [{ id: 'a1' }];
      app.session.showAppScreen();
      app.nav.openMenu();
      const eye = (id) => doc.querySelector(`#nav-settings-list .nav-set-row[data-nav-id="${id}"] .nav-set-eye`);
      eye('agents').click();
      assert.deepEqual(JSON.parse(win.localStorage.getItem(NAV_PREFS_KEY)).hidden, ['agents']);
      app.state.agents.list = [];
      app.nav.openMenu();
      eye('agents').click();
      eye('inbox').click();
      const prefs = JSON.parse(win.localStorage.getItem(NAV_PREFS_KEY));
      assert.deepEqual(prefs.revealed, ['agents', 'inbox']);
      assert.deepEqual(prefs.hidden, []);
      assert.ok(shown(doc).includes('inbox'));
      close();
    },
  );

  await t.test('a stored order is applied and reset puts the default back', () => {
    const { app, doc, win, close } = makePage({
      storage: { [NAV_PREFS_KEY]: JSON.stringify({ order: ['files', 'chats'], hidden: ['tasks'], revealed: [] }) },
    });
    signIn(app);
    app.session.showAppScreen();
    assert.deepEqual(shown(doc).slice(0, 3), ['files', 'chats', 'projects']);
    assert.ok(!shown(doc).includes('tasks'));
    app.nav.reset();
    assert.deepEqual(JSON.parse(win.localStorage.getItem(NAV_PREFS_KEY)), { order: [], hidden: [], revealed: [] });
    assert.deepEqual(shown(doc).slice(0, 3), ['chats', 'projects', 'tasks']);
    close();
  });

  await t.test('switching to stash switches the navigator to Explore and stores it', () => {
    const { app, doc, win, close } = makePage();
    signIn(app);
    app.session.showAppScreen();
    switchPanel(app, 'stash');
    assert.equal(win.localStorage.getItem(NAV_MODE_KEY), 'explore');
    assert.deepEqual(shown(doc), ['stash']);
    assert.ok(doc.querySelector('[data-action="mode-explore"]').classList.contains('active'));
    doc.querySelector('[data-action="mode-create"]').click();
    assert.equal(app.state.panel, 'quickChat');
    assert.equal(win.localStorage.getItem(NAV_MODE_KEY), 'create');
    close();
  });

  await t.test('with Stash hidden and no feed, Explore has no items: the toggle hides and the mode is Create', () => {
    const { app, doc, close } = makePage({
      storage: { [NAV_PREFS_KEY]: JSON.stringify({ hidden: ['stash'] }), [NAV_MODE_KEY]: 'explore' },
    });
    signIn(app);
    app.session.showAppScreen();
    assert.ok(doc.getElementById('sidebar-mode-toggle').classList.contains('hidden'));
    assert.equal(app.nav.mode, 'create');
    assert.ok(shown(doc).includes('chats'));
    assert.equal(doc.documentElement.getAttribute('data-nav-mode'), null);
    close();
  });

  await t.test('stored sizes: width 9999 applies as 460, a navigator height of 80 is removed', () => {
    const { app, doc, win, close } = makePage({ storage: { [WIDTH_KEY]: '9999', [NAV_HEIGHT_KEY]: '80' } });
    signIn(app);
    app.session.showAppScreen();
    assert.equal(doc.getElementById('app-sidebar').style.width, '460px');
    assert.equal(win.localStorage.getItem(NAV_HEIGHT_KEY), null);
    close();
  });

  await t.test('collapse is stored and the edge tab opens the sidebar again', () => {
    const { app, doc, win, close } = makePage();
    signIn(app);
    app.session.showAppScreen();
    doc.getElementById('app-sidebar-toggle').click();
    assert.ok(doc.getElementById('app-body').classList.contains('sidebar-collapsed'));
    assert.equal(win.localStorage.getItem('nv_app_sidebar_collapsed'), '1');
    doc.getElementById('app-nav-tab').click();
    assert.ok(!doc.getElementById('app-body').classList.contains('sidebar-collapsed'));
    assert.equal(win.localStorage.getItem('nv_app_sidebar_collapsed'), '0');
    close();
  });

  await t.test('dragging the edge tab by 3 px counts as a click; by 20 px it moves and swallows the click', () => {
    const { app, doc, win, close } = makePage();
    signIn(app);
    app.session.showAppScreen();
    const body = doc.getElementById('app-body');
    const tab = doc.getElementById('app-nav-tab');
    const drag = (dy) => {
      body.classList.add('sidebar-collapsed');
      tab.dispatchEvent(new win.PointerEvent('pointerdown', { bubbles: true, button: 0, clientY: 100 }));
      tab.dispatchEvent(new win.PointerEvent('pointermove', { bubbles: true, clientY: 100 + dy }));
      tab.dispatchEvent(new win.PointerEvent('pointerup', { bubbles: true, clientY: 100 + dy }));
      tab.dispatchEvent(new win.MouseEvent('click', { bubbles: true }));
    };
    drag(3);
    assert.ok(!body.classList.contains('sidebar-collapsed'));
    assert.equal(win.localStorage.getItem('nv_app_nav_tab_top'), null);
    drag(20);
    assert.ok(body.classList.contains('sidebar-collapsed'));
    assert.notEqual(win.localStorage.getItem('nv_app_nav_tab_top'), null);
    close();
  });
});
