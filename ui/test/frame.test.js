import { test } from 'node:test';
import assert from 'node:assert/strict';
import { getStartupPanel, setStartupPanel, switchPanel, registerPanel } from '../src/spine/frame.js';
import { makePage, flush } from '../test-support/page.js';

test('start-up panel', async (t) => {
  const cases = [
    ['nothing stored', {}, 'quickChat'],
    ['a stored option', { nv_startup_panel: 'files' }, 'files'],
    ['Agent Inbox', { nv_startup_panel: 'inbox' }, 'inbox'],
    ['a panel that is not an option', { nv_startup_panel: 'settings' }, 'quickChat'],
    ['garbage', { nv_startup_panel: '<x>' }, 'quickChat'],
    [
      'Explore mode wins over the stored option',
      { nv_startup_panel: 'tasks', vnq_desktop_nav_mode: 'explore' },
      'stash',
    ],
    ['Create mode keeps the option', { nv_startup_panel: 'pages', vnq_desktop_nav_mode: 'create' }, 'pages'],
  ];
  for (const [name, storage, want] of cases) {
    await t.test(name, () => {
      const { app, close } = makePage({ storage });
      assert.equal(getStartupPanel(app), want);
      close();
    });
  }
  await t.test('a storage that throws reads as the default', () => {
    const { app, close } = makePage();
    Object.defineProperty(app.win, 'localStorage', {
      get() {
        throw new Error('SecurityError');
      },
    });
    assert.equal(getStartupPanel(app), 'quickChat');
    close();
  });
  await t.test('setting an option stores it and says so; stash stores nothing and says nothing', () => {
    const { app, win, doc, close } = makePage();
    setStartupPanel(app, 'stash');
    assert.equal(win.localStorage.getItem('nv_startup_panel'), null);
    assert.equal(doc.querySelectorAll('.notif').length, 0);
    setStartupPanel(app, 'tasks');
    assert.equal(win.localStorage.getItem('nv_startup_panel'), 'tasks');
    assert.equal(doc.querySelector('.notif-text').textContent, 'Startup screen updated');
    close();
  });
});

test('switchPanel', async (t) => {
  await t.test('an unknown panel shows "Coming soon." and marks no sidebar item', () => {
    const { app, doc, close } = makePage();
    switchPanel(app, 'nowhere');
    assert.equal(doc.getElementById('main-content').textContent.trim(), 'Coming soon.');
    assert.equal(doc.querySelectorAll('.sidebar-item.active').length, 0);
    close();
  });
  await t.test('a switch reports where it came from; the same panel again only redraws', async () => {
    const { app, bridge, doc, close } = makePage();
    switchPanel(app, 'inbox');
    switchPanel(app, 'inbox');
    switchPanel(app, 'files');
    await flush();
    const events = bridge.callsOf('track_analytics').map((c) => c.args);
    assert.deepEqual(events, [
      { eventName: 'desktop_panel_switched', properties: { panel: 'inbox', from: 'agents' } },
      { eventName: 'desktop_panel_switched', properties: { panel: 'files', from: 'inbox' } },
    ]);
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.sidebar-item.active'), (e) => e.getAttribute('data-panel')),
      ['files'],
    );
    close();
  });
  await t.test('a new screen opens at its top; a redraw of the same one keeps its place', () => {
    const { app, doc, close } = makePage();
    const main = doc.getElementById('main-content');
    switchPanel(app, 'settings');
    main.scrollTop = 202;
    switchPanel(app, 'settings');
    assert.equal(main.scrollTop, 202);
    switchPanel(app, 'mcp');
    assert.equal(main.scrollTop, 0);
    close();
  });
  await t.test('clicking a sidebar item switches to its panel', async () => {
    const { app, doc, close } = makePage();
    doc.querySelector('.sidebar-item[data-panel="inbox"]').click();
    await flush();
    assert.equal(app.state.panel, 'inbox');
    assert.match(doc.getElementById('main-content').textContent, /Agent Inbox/);
    close();
  });
  await t.test('a failing teardown does not stop the switch', () => {
    const { app, close } = makePage();
    registerPanel(app, 'failing', {
      render: () => '<p>x</p>',
      leave: () => {
        throw new Error('boom');
      },
    });
    switchPanel(app, 'failing');
    switchPanel(app, 'inbox');
    assert.equal(app.state.panel, 'inbox');
    close();
  });
});
