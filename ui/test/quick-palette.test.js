import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { createLog } from '../src/kit/log.js';
import {
  SHORTCUTS,
  showQuickInvoke,
  hideQuickInvoke,
  showOmnisearch,
  hideOmnisearch,
  promptInputMonitoringOnce,
} from '../src/quick/quick.js';
import { board } from '../src/tasks/state.js';
import { makePage, flush, signIn, visible, advance, NOW, pageTest } from '../test-support/page.js';
import { fail, deferred } from '../test-support/fake-bridge.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);
const key = async (el, k, extra = {}) => {
  el.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));
  await flush();
};

function quickPage() {
  page = makePage();
  signIn(page.app);
  return page;
}

test('quick task overlay', async (t) => {
  await it(t, 'the native shortcut opens it with an empty field; Enter sends the quick-task payload', async () => {
    quickPage();
    page.bridge.on('submit_to_inbox', { ok: true, id: 'i1' });
    page.bridge.on('list_inbox_items', []);
    showQuickInvoke(page.app);
    advance(mock.timers, 100);
    const input = byId('quick-invoke-input');
    input.value = 'left over';
    hideQuickInvoke(page.app);
    showQuickInvoke(page.app);
    advance(mock.timers, 100);
    assert.equal(input.value, '', 'the second opening starts empty');
    input.value = '  book a room  ';
    await key(input, 'Enter', { shiftKey: true });
    assert.equal(page.bridge.callsOf('submit_to_inbox').length, 0, 'Shift+Enter is a newline');
    await key(input, 'Enter');
    assert.ok(!visible(byId('quick-invoke-overlay')));
    assert.deepEqual(page.bridge.callsOf('submit_to_inbox')[0].args.payload, {
      source_url: null,
      page_title: null,
      selected_text: 'book a room',
      intent: 'desktop-quick-task',
      payload: { text: 'book a room', source: 'desktop-app' },
      tags: ['desktop', 'quick-task'],
      notes: null,
    });
    assert.deepEqual(toasts(), ['Task sent to agent']);
  });

  await it(t, 'a failed send from the overlay is dropped without a message; empty text sends nothing', async () => {
    quickPage();
    page.bridge.on('submit_to_inbox', fail('Not authenticated — call save_api_key first'));
    showQuickInvoke(page.app);
    advance(mock.timers, 100);
    page.doc.querySelector('[data-action="submitQuickInvoke"]').click();
    await flush();
    assert.equal(page.bridge.callsOf('submit_to_inbox').length, 0);
    byId('quick-invoke-input').value = 'x';
    page.doc.querySelector('[data-action="submitQuickInvoke"]').click();
    await flush();
    assert.equal(page.bridge.callsOf('submit_to_inbox').length, 1);
    assert.deepEqual(toasts(), []);
  });
});

const R = (id, type, label, sublabel) => ({ id, type, label, sublabel });
const searches = () => page.bridge.callsOf('quick_chat_request').map((c) => c.args.args.path);

test('search palette', async (t) => {
  await it(
    t,
    'opening searches the empty text; no results and no query reads "No matches." without create choices',
    async () => {
      quickPage();
      page.bridge.on('quick_chat_request', { status: 200, json: { results: [] } });
      showOmnisearch(page.app);
      assert.equal(text(byId('omnisearch-list')), 'Searching…');
      advance(mock.timers, 200);
      await flush();
      assert.deepEqual(searches(), ['/app/quick-chat/mentions?types=task,page,file,conversation,stash,prompt&q=']);
      assert.equal(text(byId('omnisearch-list')), 'No matches.');
      assert.equal(page.doc.querySelectorAll('[data-action="omniCreate"]').length, 0);
    },
  );

  await it(t, 'typing is debounced to one request; the query is percent-encoded; create choices follow', async () => {
    quickPage();
    page.bridge.on('quick_chat_request', { status: 200, json: { results: [] } });
    showOmnisearch(page.app);
    const input = byId('omnisearch-input');
    for (const v of ['b', 'bu', 'budget (q1)']) {
      input.value = v;
      input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
      advance(mock.timers, 100);
    }
    advance(mock.timers, 200);
    await flush();
    assert.deepEqual(searches(), [
      '/app/quick-chat/mentions?types=task,page,file,conversation,stash,prompt&q=budget%20%28q1%29',
    ]);
    assert.ok(visible(byId('omnisearch-clear')));
    assert.ok(text(byId('omnisearch-list')).startsWith('No results for budget (q1)'));
    assert.deepEqual(
      Array.from(page.doc.querySelectorAll('[data-action="omniCreate"]'), (b) => b.textContent),
      ['New Chat', 'New Task', 'New Page', 'New Project', 'New Runbook'],
    );
  });

  await it(t, 'rows show icon tag, label or Untitled, and sublabel; arrows wrap; Enter opens', async () => {
    quickPage();
    const results = [
      R('t1', 'task', 'Fix bug'),
      R('p1', 'page', '', 'Notes'),
      R('c1', 'conversation', 'Chat A'),
      R('x', 'weird', 'Odd'),
    ];
    page.bridge.on('quick_chat_request', ({ args }) =>
      args.path === '/app/quick-chat/prompt-library/q1'
        ? { status: 200, json: { ok: true, prompt: { id: 'q1', prompt: 'Say hello to the team' } } }
        : { status: 200, json: { results } },
    );
    showOmnisearch(page.app);
    advance(mock.timers, 200);
    await flush();
    const rows = () => Array.from(page.doc.querySelectorAll('.omni-row'));
    assert.deepEqual(
      rows().map((r) => [text(r.querySelector('.omni-label')), r.querySelector('.omni-tag').textContent]),
      [
        ['Fix bug', 'Task'],
        ['Untitled', 'Page'],
        ['Chat A', 'Chat'],
        ['Odd', 'Task'],
      ],
    );
    assert.equal(text(rows()[1].querySelector('.omni-sublabel')), 'Notes');
    const input = byId('omnisearch-input');
    const active = () => rows().findIndex((r) => r.classList.contains('active'));
    await key(input, 'ArrowUp');
    assert.equal(active(), 3);
    await key(input, 'ArrowDown');
    assert.equal(active(), 0);
    await key(input, 'ArrowUp');
    await key(input, 'ArrowUp');
    assert.equal(active(), 2);
    await key(input, 'Enter');
    assert.ok(!visible(byId('omnisearch-overlay')));
    assert.equal(page.app.state.panel, 'quickChat');
    assert.equal(page.app.state.chat.conversationId, 'c1', 'the chat resumes the chosen conversation');
  });

  await it(
    t,
    'only the newest reply is drawn; a reply after closing is dropped; failures read "Could not search."',
    async () => {
      quickPage();
      const slow = deferred();
      page.bridge.once('quick_chat_request', () => slow.promise, {
        status: 200,
        json: { results: [R('n', 'task', 'Newest')] },
      });
      showOmnisearch(page.app);
      advance(mock.timers, 200);
      const input = byId('omnisearch-input');
      input.value = 'new';
      input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
      advance(mock.timers, 200);
      await flush();
      slow.resolve({ status: 200, json: { results: [R('o', 'task', 'Old')] } });
      await flush();
      assert.deepEqual(
        Array.from(page.doc.querySelectorAll('.omni-label'), (e) => e.textContent),
        ['Newest'],
      );

      const late = deferred();
      page.bridge.once('quick_chat_request', () => late.promise);
      hideOmnisearch(page.app);
      showOmnisearch(page.app);
      advance(mock.timers, 200);
      hideOmnisearch(page.app);
      late.resolve({ status: 200, json: { results: [R('l', 'task', 'Late')] } });
      await flush();
      assert.equal(byId('omnisearch-list').children.length, 0);

      page.bridge.on('quick_chat_request', { status: 500, json: { error: 'down' } });
      showOmnisearch(page.app);
      advance(mock.timers, 200);
      await flush();
      assert.equal(text(byId('omnisearch-list')), 'Could not search.');
      assert.ok(visible(byId('omnisearch-overlay')));
    },
  );

  await it(t, 'Escape closes the palette through the page keys', async () => {
    quickPage();
    page.bridge.on('quick_chat_request', { status: 200, json: { results: [] } });
    showOmnisearch(page.app);
    await key(page.doc.body, 'Escape');
    assert.ok(!visible(byId('omnisearch-overlay')));
  });
});

// The palette with one search reply, typed query and drawn list; services for the screens it opens.
async function paletteWith(results, query = '') {
  quickPage();
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [] },
    'GET /app/tasks/meta': { agents: [], members: [], tags: [] },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/AB23-CD45': { task: task('AB23-CD45', { title: 'Fix the bug' }) },
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  page.bridge.on('quick_chat_request', ({ args }) =>
    args.path === '/app/quick-chat/prompt-library/q1'
      ? { status: 200, json: { ok: true, prompt: { id: 'q1', prompt: 'Say hello to the team' } } }
      : { status: 200, json: { results } },
  );
  page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
  page.bridge.on('pages_request', ({ args }) =>
    args.method === 'POST'
      ? { status: 200, json: { page: { id: 'p9', title: args.body.title, content: '' } } }
      : { status: 200, json: { page: { id: 'p1', title: 'Notes', content: 'x' }, pages: [] } },
  );
  page.bridge.on('runbooks_request', { status: 200, json: { runbooks: [] } });
  page.bridge.on('stash_request', ({ args }) => ({
    status: 200,
    json:
      args.path === '/app/stash/s1'
        ? { item: { id: 's1', title: 'Link', url: 'https://example.com/a' } }
        : { items: [] },
  }));
  showOmnisearch(page.app);
  const input = byId('omnisearch-input');
  input.value = query;
  input.dispatchEvent(new page.win.Event('input', { bubbles: true }));
  advance(mock.timers, 200);
  await flush();
  return { input, svc };
}

const sentMessages = () => page.bridge.callsOf('quick_chat_stream').map((c) => c.args.body.message);

test('search palette: a choice reaches the screen that owns it', async (t) => {
  const results = [
    R('AB23-CD45', 'task', 'Fix the bug'),
    R('p1', 'page', 'Notes'),
    R('f1', 'file', 'report.pdf'),
    R('s1', 'stash', 'Link'),
    R('q1', 'prompt', 'Greeting'),
  ];
  const chosen = [
    [
      'a task opens in the task editor',
      0,
      () => {
        assert.equal(page.app.state.panel, 'tasks');
        assert.equal(byId('task-title').value, 'Fix the bug');
        assert.equal(board(page.app).openTaskId, 'AB23-CD45');
      },
    ],
    [
      'a page opens with the list collapsed',
      1,
      () => {
        assert.equal(page.app.state.panel, 'pages');
        assert.ok(page.bridge.callsOf('pages_request').some((c) => c.args.args.path === '/app/pages/p1'));
        assert.equal(page.app.state.pages.listCollapsed, true);
      },
    ],
    [
      'a file opens under its label',
      2,
      () => {
        assert.deepEqual(
          page.bridge.callsOf('open_kitebin_file').map((c) => c.args),
          [{ id: 'f1', filename: 'report.pdf' }],
        );
      },
    ],
    [
      'a stash item opens in the Stash detail 140 ms later',
      3,
      async () => {
        assert.equal(page.app.state.panel, 'stash');
        advance(mock.timers, 200);
        await flush();
        assert.equal(text(page.doc.querySelector('.stash-detail-title')), 'Link');
        assert.ok(page.bridge.callsOf('stash_request').some((c) => c.args.args.path === '/app/stash/s1'));
      },
    ],
    [
      'a library prompt is fetched and put in the chat composer',
      4,
      () => {
        assert.equal(page.app.state.panel, 'quickChat');
        assert.equal(byId('qc-input').textContent, 'Say hello to the team');
        assert.deepEqual(toasts(), ['Prompt inserted']);
        assert.deepEqual(sentMessages(), [], 'inserting never sends');
      },
    ],
  ];
  for (const [name, index, check] of chosen) {
    await it(t, name, async () => {
      await paletteWith(results);
      page.doc.querySelectorAll('.omni-row')[index].click();
      await flush();
      assert.ok(!visible(byId('omnisearch-overlay')));
      await check();
    });
  }

  const created = [
    [
      'New Task opens the editor with the query as its title',
      'task',
      () => {
        assert.equal(page.app.state.panel, 'tasks');
        assert.equal(byId('task-title').value, 'budget');
        assert.equal(page.doc.activeElement, byId('task-title'));
      },
    ],
    [
      'New Page creates a page titled with the query',
      'page',
      () => {
        assert.deepEqual(
          page.bridge.callsOf('pages_request').find((c) => c.args.args.method === 'POST').args.args.body,
          { title: 'budget', content: '' },
        );
      },
    ],
    [
      'New Runbook opens the new-runbook form with the query as its name',
      'runbook',
      () => {
        advance(mock.timers, 10);
        assert.equal(page.app.state.panel, 'runbooks');
        assert.equal(text(page.doc.querySelector('.rb-dialog h3')), 'New runbook');
        assert.equal(byId('rb-f-name').value, 'budget');
      },
    ],
    [
      'New Chat sends the query in a new chat',
      'chat',
      () => {
        assert.equal(page.app.state.panel, 'quickChat');
        assert.deepEqual(sentMessages(), ['budget']);
        assert.equal(page.app.state.chat.conversationId, null);
      },
    ],
    [
      'New Project opens the new-project form with the query as its name',
      'project',
      async () => {
        await flush();
        assert.equal(page.app.state.panel, 'projects');
        assert.equal(text(page.doc.querySelector('#projects-dialog h3')), 'New project');
        assert.equal(byId('projects-form-name').value, 'budget');
        assert.equal(page.doc.activeElement, byId('projects-form-name'));
      },
    ],
  ];
  for (const [name, type, check] of created) {
    await it(t, name, async () => {
      await paletteWith([], '  budget ');
      page.doc.querySelector(`[data-action="omniCreate"][data-type="${type}"]`).click();
      await flush();
      await check();
    });
  }

  await it(t, 'Enter with a query and nothing highlighted sends the query in a new chat', async () => {
    const { input } = await paletteWith([], 'budget');
    await key(input, 'Enter');
    assert.equal(page.app.state.panel, 'quickChat');
    assert.deepEqual(sentMessages(), ['budget']);
  });
});

test('shortcuts screen and the Input Monitoring prompt', async (t) => {
  await it(t, "the table rows in order, in the platform's own keys; the macOS note only on macOS", async () => {
    const linux = [
      'Double-tap Ctrl  (global — works anywhere on screen)',
      'Super+Shift+C  (global — works anywhere on screen)',
      'Enter in Quick Task input',
      'Ctrl+2',
      'Ctrl+1',
      'Ctrl+O',
      'Ctrl+,',
      'Ctrl+Shift+Q',
      'N',
      'S',
      '?',
    ];
    const cases = [
      ['linux', false, linux, 'Search (Ctrl+K)'],
      ['macos', true, SHORTCUTS.map(([, k]) => k), 'Search (⌘K)'],
    ];
    for (const [platform, note, keys, searchTitle] of cases) {
      quickPage();
      page.bridge.on('get_app_info', {
        version: '0.60.2',
        platform,
        arch: 'aarch64',
        base_url: 'http://127.0.0.1:1',
        agent_unread: 0,
      });
      page.bridge.on('load_saved_session', null);
      await page.app.session.bootstrapApp();
      switchPanel(page.app, 'shortcuts');
      await flush();
      const rows = Array.from(page.doc.querySelectorAll('.shortcuts-table tbody tr'), (r) =>
        Array.from(r.cells, (c) => c.textContent),
      );
      assert.deepEqual(
        rows.map(([a]) => a),
        SHORTCUTS.map(([a]) => a),
      );
      assert.deepEqual(
        rows.map(([, k]) => k),
        keys,
        platform,
      );
      assert.equal(page.doc.getElementById('omnisearch-btn').title, searchTitle);
      assert.equal(!!page.doc.querySelector('[data-action="openInputMonitoringSettings"]'), note, platform);
      page.close();
      page = null;
    }
  });

  await it(t, "a settings pane that cannot open is one console line with the page's prefix once", async () => {
    page = makePage();
    const lines = [];
    page.app.log = createLog({ warn: (line) => lines.push(line) });
    page.bridge.on('open_input_monitoring_settings', { fail: 'There is no Input Monitoring pane here' });
    page.app.actions.get('openInputMonitoringSettings')(page.app);
    await flush();
    assert.deepEqual(lines, ['[QM] Could not open Input Monitoring settings: There is no Input Monitoring pane here']);
  });

  await it(t, 'the prompt is offered once per installation, 1.5 s after showing the app, on macOS only', async () => {
    const cases = [
      ['macos', {}, true],
      ['macos', { inputMonitoringPromptShown: '1' }, false],
      ['linux', {}, false],
    ];
    for (const [platform, storage, prompted] of cases) {
      page = makePage({ storage });
      page.app.state.appInfo = { platform };
      promptInputMonitoringOnce(page.app);
      advance(mock.timers, 1400);
      assert.ok(!visible(byId('modal-confirm')));
      advance(mock.timers, 200);
      assert.equal(visible(byId('modal-confirm')), prompted, `${platform} ${JSON.stringify(storage)}`);
      if (prompted) {
        assert.equal(text(byId('modal-confirm-title')), 'Enable the Quick Chat shortcut');
        assert.equal(page.app.storage.get('inputMonitoringPromptShown'), '1');
        byId('modal-confirm-btn').click();
        await flush();
        assert.equal(page.bridge.callsOf('open_input_monitoring_settings').length, 1);
      }
      page.close();
      page = null;
    }
  });
});
