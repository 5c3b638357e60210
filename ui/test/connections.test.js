import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { matchingToolkits, activeAccounts } from '../src/connections/connections.js';
import { switchPanel } from '../src/spine/frame.js';
import { registerListeners } from '../src/spine/events.js';
import { makePage, flush, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
// The element's text with a blank between the texts of neighbouring elements.
function text(el) {
  if (!el) return '';
  const parts = [];
  const walk = (n) => {
    if (n.nodeType === 3) parts.push(n.textContent);
    else for (const c of n.childNodes) walk(c);
  };
  walk(el);
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

const github = {
  slug: 'github',
  name: 'GitHub',
  logo: 'https://logos.example/gh.png',
  is_connected: true,
  connected_accounts: [
    { id: 'ca1', status: 'ACTIVE', display_label: 'work' },
    { id: 'ca2', status: 'EXPIRED' },
  ],
};
const gmail = {
  slug: 'gmail',
  name: 'Gmail',
  logo: 'javascript:alert(1)',
  is_connected: false,
  connected_accounts: [],
};
const nameless = { slug: 'gitlab-x', is_connected: false };

async function appsPage({ toolkits = [github, gmail, nameless], panel = 'connectApps', signedIn = true } = {}) {
  page = makePage();
  if (signedIn) signIn(page.app);
  page.bridge.on('list_composio_toolkits', toolkits);
  page.bridge.on('plugin:deep-link|get_current', null);
  await registerListeners(page.app);
  await page.app.screens.connections.loadToolkits();
  switchPanel(page.app, panel);
  await flush();
  return page;
}

async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}

test('connections: search and accounts', () => {
  const kits = [github, gmail, nameless, { slug: 'slack', name: 'Slack' }];
  const cases = [
    ['', 4],
    ['GIT', 2],
    ['  mail ', 1],
    ['zzz', 0],
  ];
  for (const [q, n] of cases) assert.equal(matchingToolkits(kits, q).length, n, q);
  assert.deepEqual(
    matchingToolkits(kits, 'GIT').map((t) => t.slug),
    ['github', 'gitlab-x'],
  );
  const accounts = [
    [{ connected_accounts: [{ status: '' }, { status: 'active' }, { status: 'PENDING' }, {}] }, 3],
    [{ connected_accounts: 'x' }, 0],
    [{}, 0],
  ];
  for (const [kit, n] of accounts) assert.equal(activeAccounts(kit).length, n);
});

test('connections: screens', async (t) => {
  await it(t, 'the sidebar lists connected apps; its trash disconnects without opening the detail', async () => {
    const { doc, bridge, app } = await appsPage({ panel: 'inbox' });
    const box = doc.getElementById('sidebar-connected-apps');
    assert.deepEqual(
      Array.from(box.querySelectorAll('.nav-label'), (e) => e.textContent),
      ['GitHub'],
    );
    assert.equal(box.querySelector('.app-disconnect').getAttribute('title'), 'Disconnect GitHub');
    await click(box.querySelector('.app-disconnect'));
    assert.equal(app.state.panel, 'inbox');
    assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Disconnect GitHub');
    assert.equal(
      doc.getElementById('modal-confirm-msg').textContent,
      'Are you sure you want to disconnect GitHub? Your agents will lose access to it.',
    );
    bridge.on('list_composio_toolkits', []);
    await click(doc.getElementById('modal-confirm-btn'));
    assert.deepEqual(bridge.callsOf('disconnect_composio_app')[0].args, { connectedAccountId: 'ca1' });
    assert.deepEqual(toasts(doc), ['GitHub disconnected']);
    assert.equal(box.children.length, 0);
  });

  await it(t, 'the "+" in the section head opens Connect Apps', async () => {
    const { doc, app } = await appsPage({ panel: 'inbox' });
    await click(doc.querySelector('.sidebar-apps .sidebar-section-head button'));
    assert.equal(app.state.panel, 'connectApps');
    assert.ok(doc.getElementById('composio-grid'));
  });

  await it(t, 'of two loads the newest is drawn, whichever answers last', async () => {
    const { doc, bridge, app } = await appsPage();
    const replies = [];
    bridge.on('list_composio_toolkits', () => new Promise((r) => replies.push(r)));
    const first = app.screens.connections.loadToolkits();
    const second = app.screens.connections.loadToolkits();
    replies[1]([gmail]);
    await second;
    replies[0]([github, gmail]);
    await first;
    await flush();
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.app-card'), (c) => text(c)),
      ['Gmail Connect'],
    );
    assert.deepEqual(doc.getElementById('sidebar-connected-apps').children.length, 0);
  });

  await it(t, 'the grid: cards, badges, filtering, empty texts; only web logos become images', async () => {
    const { doc, app } = await appsPage();
    const cards = () => Array.from(doc.querySelectorAll('.app-card'), (c) => text(c));
    assert.deepEqual(cards(), ['GitHub Connected', 'Gmail Connect', 'gitlab-x Connect']);
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.app-card img'), (i) => i.getAttribute('src')),
      ['https://logos.example/gh.png'],
    );
    const search = doc.getElementById('composio-search');
    search.value = 'GIT';
    search.dispatchEvent(new app.win.Event('input', { bubbles: true }));
    assert.deepEqual(cards(), ['GitHub Connected', 'gitlab-x Connect']);
    assert.equal(doc.getElementById('composio-search'), search, 'only the grid is redrawn');
    search.value = 'nothing';
    search.dispatchEvent(new app.win.Event('input', { bubbles: true }));
    assert.equal(text(doc.getElementById('composio-grid')), 'No apps match your search');
    page.close();
    const empty = await appsPage({ toolkits: fail('HTTP 500') });
    assert.equal(text(empty.doc.getElementById('composio-grid')), 'App connections not available');
    assert.ok(empty.logs.some(([lvl]) => lvl === 'warn'));
  });

  await it(t, 'refreshing with the grid open shows Loading… and then the grid again', async () => {
    const { doc, bridge } = await appsPage();
    let release;
    bridge.on(
      'list_composio_toolkits',
      () =>
        new Promise((r) => {
          release = r;
        }),
    );
    doc.querySelector('[data-action="loadComposioToolkits"]').click();
    switchPanel(page.app, 'connectApps');
    assert.equal(text(doc.getElementById('composio-grid')), 'Loading…');
    release([gmail]);
    await flush();
    assert.equal(doc.querySelectorAll('.app-card').length, 1);
  });

  await it(t, 'the detail: accounts with labels and tags; an expired-only app reads Not connected', async () => {
    const three = {
      slug: 'notion',
      name: 'Notion',
      is_connected: true,
      connected_accounts: [{ id: 'n1' }, { id: 'n2', status: 'active' }, { id: 'n3', status: 'ACTIVE' }],
    };
    const expired = {
      slug: 'jira',
      name: 'Jira',
      is_connected: true,
      connected_accounts: [{ id: 'j1', status: 'EXPIRED' }],
    };
    const { doc } = await appsPage({ toolkits: [github, three, expired] });
    const open = (slug) =>
      click(Array.from(doc.querySelectorAll('.app-card')).find((c) => c.getAttribute('data-slug') === slug));
    await open('github');
    assert.equal(page.app.state.panel, 'connectAppDetail');
    assert.equal(text(doc.querySelector('.app-accounts-label')), 'Connected Accounts (1)');
    assert.equal(text(doc.querySelector('.app-detail-head .btn-primary')), 'Connect another');
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.app-account'), (r) => text(r)),
      ['work ACTIVE Disconnect'],
    );
    await click(doc.querySelector('[title="Back"]'));
    await open('notion');
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.app-account-label'), (e) => e.textContent),
      ['Notion account 1', 'Notion account 2', 'Notion account 3'],
    );
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.app-account .agent-tag'), (e) => [e.textContent, e.classList.contains('done')]),
      [
        ['ACTIVE', true],
        ['active', false],
        ['ACTIVE', true],
      ],
    );
    switchPanel(page.app, 'connectApps');
    await open('jira');
    assert.ok(text(doc.querySelector('.connect-app-detail')).includes('Not connected Connect Jira'));
    page.app.state.connections.selectedSlug = 'gone';
    switchPanel(page.app, 'connectAppDetail');
    assert.equal(text(doc.querySelector('.connect-app-detail')), 'App not found.');
    page.app.state.connections.selectedSlug = null;
    switchPanel(page.app, 'connectAppDetail');
    assert.equal(text(doc.querySelector('.connect-app-detail')), 'No app selected.');
  });

  await it(t, 'connect opens the returned address; failures and no session toast', async () => {
    const cases = [
      [true, 'https://connect.example/x', ['Opening browser to connect…'], ['https://connect.example/x']],
      [
        true,
        fail('No redirect URL returned'),
        ['Opening browser to connect…', 'Failed to connect: No redirect URL returned'],
        [],
      ],
      [false, 'https://connect.example/x', ['Please sign in first'], []],
    ];
    for (const [signedIn, reply, expected, opened] of cases) {
      const { doc, bridge } = await appsPage({ signedIn });
      bridge.on('connect_composio_app', reply);
      if (!signedIn) page.app.screens.connections.connectApp('gmail');
      else await click(doc.querySelector('.app-card [data-action="connectApp"]'));
      await flush();
      assert.deepEqual(toasts(doc), expected);
      assert.deepEqual(
        bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        opened,
      );
      if (opened.length) {
        assert.deepEqual(bridge.callsOf('connect_composio_app')[0].args, { toolkitSlug: 'gmail' });
        assert.equal(page.app.state.panel, 'connectApps', 'the card button does not open the detail');
        assert.deepEqual(bridge.callsOf('track_analytics').at(-1).args, {
          eventName: 'desktop_app_connect_started',
          properties: { toolkit: 'gmail' },
        });
      }
      page.close();
      page = null;
    }
  });

  await it(t, 'the connected link toasts and reloads the list', async () => {
    const cases = [
      ['norvane://composio/connected?toolkit=github', 'github connected successfully!'],
      ['quellmarch://composio/connected', 'App connected successfully!'],
      ['norvane://composio/connected?toolkit=', 'App connected successfully!'],
    ];
    for (const [link, toast] of cases) {
      const { doc, bridge } = await appsPage();
      const loads = bridge.callsOf('list_composio_toolkits').length;
      bridge.emit('deep-link://new-url', [link]);
      await flush();
      assert.deepEqual(toasts(doc), [toast]);
      assert.equal(bridge.callsOf('list_composio_toolkits').length, loads + 1);
      page.close();
      page = null;
    }
  });

  await it(t, 'rename: prompt prefilled, cancel does nothing, the trimmed text is sent', async () => {
    const { doc, bridge, win } = await appsPage();
    switchPanel(page.app, 'connectApps');
    await click(doc.querySelector('.app-card[data-slug="github"]'));
    const answers = [null, '  Personal  ', ''];
    const prompts = [];
    win.prompt = (title, value) => {
      prompts.push([title, value]);
      return answers.shift();
    };
    for (let i = 0; i < 3; i++) await click(doc.querySelector('[data-action="renameAppConnection"]'));
    assert.deepEqual(prompts[0], ['Rename GitHub', 'work']);
    assert.deepEqual(
      bridge.callsOf('rename_composio_app').map((c) => c.args.displayName),
      ['Personal', ''],
    );
    assert.deepEqual(toasts(doc), ['Connection name saved', 'Connection name saved']);
    assert.equal(page.app.state.panel, 'connectAppDetail');
    bridge.on('rename_composio_app', fail('nope'));
    win.prompt = () => 'x';
    await click(doc.querySelector('[data-action="renameAppConnection"]'));
    assert.equal(toasts(doc).at(-1), 'Failed to rename: nope');
  });

  await it(t, 'disconnecting from the detail goes back to the grid; a failure stays', async () => {
    const { doc, bridge } = await appsPage();
    await click(doc.querySelector('.app-card[data-slug="github"]'));
    bridge.once('disconnect_composio_app', fail('busy'));
    await click(doc.querySelector('.app-account [data-action="disconnectApp"]'));
    await click(doc.getElementById('modal-confirm-btn'));
    assert.deepEqual(toasts(doc), ['Failed to disconnect: busy']);
    assert.equal(page.app.state.panel, 'connectAppDetail');
    await click(doc.querySelector('.app-account [data-action="disconnectApp"]'));
    await click(doc.getElementById('modal-confirm-btn'));
    assert.equal(page.app.state.panel, 'connectApps');
    assert.ok(visible(doc.getElementById('composio-grid')));
  });
});
