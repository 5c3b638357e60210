import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { typeText, headersOfRows } from '../src/mcp/mcp.js';
import { makePage, flush, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);

function mcpPage(routes = {}) {
  page = makePage();
  signIn(page.app);
  page.bridge.on('mcp_servers_request', ({ args }) => {
    const r = routes[`${args.method} ${args.path}`];
    if (typeof r === 'function') return r(args);
    return r ?? { status: 200, json: { servers: [] } };
  });
  return page;
}
const sent = (method, path) =>
  page.bridge
    .callsOf('mcp_servers_request')
    .filter((c) => c.args.args.method === method && c.args.args.path === path)
    .map((c) => c.args.args);
async function open() {
  switchPanel(page.app, 'mcpServers');
  await flush();
}
const click = async (el) => {
  assert.ok(el, 'element exists');
  el.click();
  await flush();
};
const input = (el, value) => {
  el.value = value;
  el.dispatchEvent(new page.win.Event('input', { bubbles: true }));
};

test('mcp: pure helpers', () => {
  const types = [
    [null, 'any'],
    ['x', 'any'],
    [{ type: ['string', 'null'] }, 'string | null'],
    [{ type: 'array', items: { type: 'number' } }, 'array<number>'],
    [{ type: 'array' }, 'array<any>'],
    [{ enum: ['a'] }, 'enum'],
    [{ type: 'string' }, 'string'],
    [{ properties: {} }, 'object'],
    [{}, 'any'],
  ];
  for (const [schema, out] of types) assert.equal(typeText(schema), out, JSON.stringify(schema));
  assert.deepEqual(
    headersOfRows([
      { name: ' Authorization ', value: ' a ' },
      { name: '', value: 'x' },
      { name: 'Authorization', value: 'b' },
    ]),
    { Authorization: 'b' },
  );
});

test('mcp: the server list', async (t) => {
  await it(t, 'rows show state, tools, headers, OAuth and errors, with the fitting buttons', async () => {
    const servers = [
      {
        id: 's1',
        name: 'One',
        url: 'https://one',
        enabled: true,
        lastStatus: 'ok',
        toolCount: 1,
        hasHeaders: true,
        headerNames: ['Authorization', 'X-Key'],
      },
      {
        id: 's2',
        name: 'Zero',
        url: 'https://zero',
        enabled: false,
        lastStatus: 'error',
        lastError: 'refused',
        toolCount: 0,
      },
      {
        id: 's3',
        name: '<b>None</b>',
        url: 'https://none',
        enabled: true,
        toolCount: null,
        authType: 'oauth',
        oauthStatus: 'needs_reauth',
      },
    ];
    mcpPage({ 'GET /app/mcp-servers/list': { status: 200, json: { servers } } });
    await open();
    const rows = Array.from(page.doc.querySelectorAll('.mcp-server'));
    const seen = rows.map((r) => [
      text(r.querySelector('.mcp-mark')),
      text(r.querySelector('.mcp-details')),
      Array.from(r.querySelectorAll('.mcp-buttons button'), (b) => b.textContent),
    ]);
    assert.deepEqual(seen, [
      ['● Connected', '1 tool · 🔑 Authorization, X-Key', ['Tools', 'Configure', 'Test', 'Disable', 'Delete']],
      ['● Error', '0 tools · refused', ['Configure', 'Test', 'Enable', 'Delete']],
      ['○ Untested', '🔒 OAuth — reconnect needed', ['Connect', 'Configure', 'Test', 'Disable', 'Delete']],
    ]);
    assert.equal(rows[2].querySelector('strong').textContent, '<b>None</b>');
  });

  await it(t, 'empty and failed lists', async () => {
    for (const [reply, shown] of [
      [{ status: 200, json: {} }, 'No MCP servers yet. Add one above.'],
      [{ status: 500, json: { error: 'down' } }, 'Could not load servers: down'],
    ]) {
      mcpPage({ 'GET /app/mcp-servers/list': reply });
      await open();
      assert.equal(text(byId('mcp-server-list')), shown);
      page.close();
      page = null;
    }
  });

  await it(t, 'of two reloads the newest is drawn, whichever answers last', async () => {
    const answers = [];
    mcpPage({ 'GET /app/mcp-servers/list': () => new Promise((r) => answers.push(r)) });
    await open();
    const again = page.app.actions.get('mcpLoadServers')(page.app);
    await flush();
    answers[1]({ status: 200, json: { servers: [{ id: 'n', name: 'Newest', url: 'https://n', enabled: true }] } });
    await again;
    answers[0]({ status: 200, json: { servers: [] } });
    await flush();
    assert.deepEqual(Array.from(page.doc.querySelectorAll('.mcp-server strong'), text), ['Newest']);
    assert.deepEqual(
      page.app.state.mcp.servers.map((x) => x.id),
      ['n'],
    );
  });

  await it(t, 'OAuth Connect says to go on in the browser only when the browser opened', async () => {
    const servers = [
      { id: 'o', name: 'Calendar', url: 'https://o', enabled: true, authType: 'oauth', oauthStatus: 'none' },
    ];
    const cases = [
      [null, 'Opening your browser to connect. Sign in there if prompted, then click Connect.'],
      [fail('no browser'), 'Could not open your browser to connect.'],
    ];
    for (const [opened, toast] of cases) {
      mcpPage({ 'GET /app/mcp-servers/list': { status: 200, json: { servers } } });
      page.bridge.on('plugin:shell|open', opened);
      await open();
      await click(page.doc.querySelector('[data-action="mcpOauthConnect"]'));
      assert.deepEqual(
        page.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        ['https://norvane.app/app/mcp-servers'],
      );
      assert.deepEqual(toasts(), [toast]);
      page.close();
      page = null;
    }
  });

  await it(t, 'test, toggle and delete send their requests and report', async () => {
    const servers = [{ id: 'a/b', name: 'Svc', url: 'https://s', enabled: true, lastStatus: 'ok', toolCount: 2 }];
    const cases = [
      [{ status: 200, json: { ok: true, toolCount: 3 } }, 'Connected — 3 tools found.'],
      [{ status: 200, json: { ok: false } }, 'Connection failed: unknown error'],
      [{ status: 502, json: {} }, 'HTTP 502'],
    ];
    for (const [reply, toast] of cases) {
      mcpPage({
        'GET /app/mcp-servers/list': { status: 200, json: { servers } },
        'POST /app/mcp-servers/a%2Fb/test': reply,
        'PATCH /app/mcp-servers/a%2Fb': { status: 200, json: {} },
        'DELETE /app/mcp-servers/a%2Fb': { status: 200, json: {} },
      });
      await open();
      await click(page.doc.querySelector('[data-action="mcpTest"]'));
      assert.deepEqual(toasts(), [toast]);
      assert.equal(sent('POST', '/app/mcp-servers/a%2Fb/test')[0].body, undefined);
      assert.equal(page.doc.querySelector('[data-action="mcpTest"]').textContent, 'Test');
      page.close();
      page = null;
    }
    mcpPage({
      'GET /app/mcp-servers/list': { status: 200, json: { servers } },
      'DELETE /app/mcp-servers/a%2Fb': { status: 200, json: {} },
      'PATCH /app/mcp-servers/a%2Fb': { status: 400, json: { error: 'nope' } },
    });
    await open();
    await click(page.doc.querySelector('[data-action="mcpToggle"]'));
    assert.deepEqual(
      sent('PATCH', '/app/mcp-servers/a%2Fb').map((a) => a.body),
      [{ enabled: false }],
    );
    assert.deepEqual(toasts(), ['nope']);
    await click(page.doc.querySelector('[data-action="mcpDelete"]'));
    assert.equal(
      text(byId('modal-confirm-msg')),
      'Remove "Svc"? Its tools will no longer be available in chat. This cannot be undone.',
    );
    await click(byId('modal-confirm-btn'));
    assert.equal(sent('DELETE', '/app/mcp-servers/a%2Fb').length, 1);
    assert.deepEqual(toasts().slice(-1), ['Server deleted.']);
  });
});

test('mcp: adding servers', async (t) => {
  await it(t, 'preview lists ready, skipped, warnings and AI correction; add sends the previewed servers', async () => {
    const found = [{ name: 'Docs', url: 'https://docs', headers: { Authorization: 'x' } }];
    mcpPage({
      'POST /app/mcp-servers/sanitize': {
        status: 200,
        json: {
          servers: found,
          dropped: [{ name: 'local', reason: 'stdio not supported' }],
          warnings: ['renamed a key'],
          usedLlm: true,
        },
      },
      'POST /app/mcp-servers': { status: 200, json: { created: [{}], note: 'Test it next.' } },
    });
    await open();
    await click(byId('mcp-preview-btn'));
    assert.deepEqual(toasts(), ['Paste a configuration first.']);
    byId('mcp-config-input').value = '  {"mcpServers":{}}  ';
    await click(byId('mcp-preview-btn'));
    assert.deepEqual(
      sent('POST', '/app/mcp-servers/sanitize').map((a) => a.body),
      [{ config: '{"mcpServers":{}}' }],
    );
    assert.equal(
      text(byId('mcp-preview')),
      '1 server ready:Docs — https://docs (headers: Authorization)Skipped:local — stdio not supportedrenamed a keyAuto-corrected with AI.',
    );
    assert.ok(visible(byId('mcp-add-config-btn')));
    await click(byId('mcp-add-config-btn'));
    assert.deepEqual(
      sent('POST', '/app/mcp-servers').map((a) => a.body),
      [{ servers: found }],
    );
    assert.deepEqual(toasts().slice(-2), ['Added 1 server.', 'Test it next.']);
    assert.ok(!visible(byId('mcp-add-config-btn')));
    assert.equal(byId('mcp-config-input').value, '');
  });

  await it(t, 'a preview with nothing usable says so and offers no add', async () => {
    mcpPage({ 'POST /app/mcp-servers/sanitize': { status: 200, json: {} } });
    await open();
    byId('mcp-config-input').value = 'junk';
    await click(byId('mcp-preview-btn'));
    assert.equal(text(byId('mcp-preview')), 'No valid servers found.');
    assert.ok(!visible(byId('mcp-add-config-btn')));
  });

  await it(t, 'the manual form: required fields, header rows, JSON headers and a dropped server', async () => {
    const replies = [
      { status: 200, json: { created: [], dropped: [{ reason: 'Only https URLs are supported.' }] } },
      { status: 200, json: { created: [{}] } },
    ];
    mcpPage({ 'POST /app/mcp-servers': () => replies.shift() });
    await open();
    await click(byId('mcp-add-manual-btn'));
    assert.deepEqual(toasts(), ['Name and URL are required.']);
    byId('mcp-name').value = ' Svc ';
    byId('mcp-url').value = 'http://svc';
    await click(page.doc.querySelector('[data-action="mcpHeadersAddRow"]'));
    const fields = () => Array.from(page.doc.querySelectorAll('.mcp-header-row input'));
    input(fields()[0], 'Authorization');
    input(fields()[1], 'one');
    input(fields()[2], 'Authorization');
    input(fields()[3], ' two ');
    await click(byId('mcp-add-manual-btn'));
    assert.deepEqual(sent('POST', '/app/mcp-servers')[0].body, {
      name: 'Svc',
      url: 'http://svc',
      headers: { Authorization: 'two' },
    });
    assert.deepEqual(toasts().slice(-1), ['Only https URLs are supported.']);
    await click(byId('mcp-mode-json'));
    assert.equal(byId('mcp-headers-json').value, '{\n  "Authorization": "two"\n}');
    byId('mcp-headers-json').value = '{bad';
    await click(byId('mcp-add-manual-btn'));
    assert.deepEqual(toasts().slice(-1), ['Headers must be valid JSON.']);
    await click(byId('mcp-mode-fields'));
    assert.equal(text(byId('mcp-headers-hint')), "Couldn't parse JSON — starting from empty fields.");
    assert.deepEqual(
      fields().map((f) => f.value),
      ['', ''],
    );
    await click(byId('mcp-mode-json'));
    byId('mcp-headers-json').value = '{"X-Key": "k", "Empty": null}';
    await click(byId('mcp-mode-fields'));
    assert.deepEqual(
      fields().map((f) => f.value),
      ['X-Key', 'k', 'Empty', ''],
    );
    byId('mcp-url').value = 'https://svc';
    await click(byId('mcp-add-manual-btn'));
    assert.deepEqual(sent('POST', '/app/mcp-servers')[1].body, {
      name: 'Svc',
      url: 'https://svc',
      headers: { 'X-Key': 'k', Empty: '' },
    });
    assert.deepEqual(toasts().slice(-1), ['Server added.']);
    assert.deepEqual([byId('mcp-name').value, fields().length], ['', 2]);
  });
});

test('mcp: configuration and tools dialogs', async (t) => {
  const servers = [{ id: 's1', name: 'Svc', url: 'https://s', enabled: true, toolCount: 2 }];
  await it(
    t,
    'the editor shows the configuration and saves only known keys; arrays and bad JSON are refused',
    async () => {
      mcpPage({
        'GET /app/mcp-servers/list': { status: 200, json: { servers } },
        'GET /app/mcp-servers/s1/config': {
          status: 200,
          json: { config: { name: 'Svc', url: 'https://s', transport: 'http', headers: { A: '1' } } },
        },
        'PATCH /app/mcp-servers/s1': { status: 200, json: {} },
      });
      await open();
      await click(page.doc.querySelector('[data-action="mcpOpenConfig"]'));
      const editor = page.doc.querySelector('.mcp-config-editor');
      assert.deepEqual(JSON.parse(editor.value), {
        name: 'Svc',
        url: 'https://s',
        transport: 'http',
        headers: { A: '1' },
      });
      const save = () =>
        click(
          Array.from(page.doc.querySelectorAll('#modal-mcp-config .modal-foot .btn')).find(
            (b) => b.textContent === 'Save configuration',
          ),
        );
      for (const [value, toast] of [
        ['[1]', 'Configuration must be a JSON object.'],
        ['{x', null],
      ]) {
        editor.value = value;
        await save();
        if (toast) assert.deepEqual(toasts().slice(-1), [toast]);
        else assert.ok(toasts().slice(-1)[0].startsWith('Invalid JSON — '));
      }
      editor.value = '{"name":"New","url":"https://n","authType":"oauth","transport":null}';
      await save();
      assert.deepEqual(
        sent('PATCH', '/app/mcp-servers/s1').map((a) => a.body),
        [{ name: 'New', url: 'https://n' }],
      );
      assert.equal(byId('modal-mcp-config'), null);
      assert.deepEqual(toasts().slice(-1), ['Configuration saved.']);
    },
  );

  await it(t, 'the tools dialog: cards with params, required marks, types and options', async () => {
    const tools = [
      {
        name: 'search',
        description: 'Find docs',
        inputSchema: {
          properties: { q: { type: 'string', description: 'Query' }, mode: { enum: ['fast', 'deep'] } },
          required: ['q'],
        },
      },
      { name: 'ping', inputSchema: {} },
    ];
    mcpPage({
      'GET /app/mcp-servers/list': { status: 200, json: { servers } },
      'GET /app/mcp-servers/s1/tools': { status: 200, json: { tools } },
    });
    await open();
    await click(page.doc.querySelector('[data-action="mcpViewTools"]'));
    const dialog = byId('modal-mcp-tools');
    assert.equal(text(dialog.querySelector('h3')), 'Svc — tools');
    assert.equal(text(dialog.querySelector('.mcp-tools-sub')), '2 tools');
    const cards = Array.from(dialog.querySelectorAll('.mcp-tool'), text);
    assert.equal(cards[0], 'search 2 params Find docsq required string Query mode enum options: fast, deep');
    assert.equal(cards[1], 'ping 0 params No parameters.');
  });
});
