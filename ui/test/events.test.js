import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deepLinkRoute, routeDeepLink, registerListeners, handleKey } from '../src/spine/events.js';
import { openGenericConfirm, closeModal } from '../src/spine/frame.js';
import { makePage, flush, signIn, visible } from '../test-support/page.js';
import { taskStream } from '../src/tasks/live.js';

// What the page shows after an event: the confirm dialog's title and message, the toasts, the panel,
// the native commands sent and the sign-in error line, as far as each is there.
function seen(p) {
  const confirm = p.doc.getElementById('modal-confirm');
  const error = p.doc.getElementById('auth-error');
  return {
    confirm: visible(confirm) ? p.doc.getElementById('modal-confirm-msg').textContent : null,
    toasts: Array.from(p.doc.querySelectorAll('.notif-text'), (e) => e.textContent),
    authError: visible(error) ? error.textContent : null,
  };
}
const nothing = { confirm: null, toasts: [], authError: null };
const askedToUpload = (...paths) => ({
  ...nothing,
  confirm: `Something requested that ${paths.length === 1 ? 'this file' : `these ${paths.length} files`} be uploaded to your Files storage:\n\n${paths.map((x) => `• ${x}`).join('\n')}\n\nOnly continue if you started this yourself.`,
});
const NO_PENDING = 'Login failed: Error: No pending desktop auth session found. Start login again.';

test('deep-link routes', async (t) => {
  const cases = [
    [
      'sign-in under norvane',
      'norvane://auth/callback?code=1&state=2&challenge_id=3',
      { ...nothing, authError: NO_PENDING },
    ],
    [
      'sign-in under quellmarch',
      'quellmarch://auth/callback?code=1&state=2&challenge_id=3',
      { ...nothing, authError: NO_PENDING },
    ],
    ['upload', 'norvane://kitebin/upload?paths=%2Ftmp%2Fa|%2Ftmp%2Fb', askedToUpload('/tmp/a', '/tmp/b')],
    [
      'app connected',
      'quellmarch://composio/connected?toolkit=gmail',
      { ...nothing, toasts: ['gmail connected successfully!'] },
    ],
    ['unknown route', 'norvane://settings', nothing],
    ['another scheme', 'https://auth/callback?code=1', nothing],
    ['scheme in capitals is another scheme', 'NORVANE://kitebin/upload?paths=a', nothing],
    ['not a string', 42, nothing],
  ];
  for (const [name, link, want] of cases) {
    await t.test(name, async () => {
      const p = makePage();
      await routeDeepLink(p.app, link);
      await flush();
      assert.deepEqual(seen(p), want);
      p.close();
    });
  }
  await t.test('the route is what follows the scheme', () => {
    assert.equal(deepLinkRoute('norvane://kitebin/upload?x'), 'kitebin/upload?x');
    assert.equal(deepLinkRoute('quellmarch://auth/callback'), 'auth/callback');
    assert.equal(deepLinkRoute('mailto:x'), null);
  });
});

test('native listeners', async (t) => {
  async function listening() {
    const p = makePage();
    signIn(p.app);
    p.bridge.on('plugin:deep-link|get_current', ['norvane://kitebin/upload?paths=%2Flaunched']);
    p.bridge.on('upload_to_kitebin', { files: [], errors: [] });
    await registerListeners(p.app);
    return p;
  }

  await t.test('launch links, new links and forwarded links all reach the router', async () => {
    const p = await listening();
    assert.deepEqual(seen(p), askedToUpload('/launched'));
    p.bridge.emit('deep-link://new-url', ['quellmarch://composio/connected?toolkit=x']);
    p.bridge.emit('qm-deep-link-forwarded', ['norvane://kitebin/upload?paths=%2Fforwarded']);
    p.bridge.emit('qm-deep-link-forwarded', 'not a list');
    await flush();
    assert.deepEqual(seen(p), { ...askedToUpload('/forwarded'), toasts: ['x connected successfully!'] });
    p.close();
  });

  const uploads = (p) => p.bridge.callsOf('upload_to_kitebin').map((c) => c.args.paths);
  const payloads = [
    [
      'upload links go to the upload flow whatever their scheme',
      'qm-kitebin-deep-link',
      ['https://x/kitebin/upload?paths=%2Fa'],
      (p) => assert.deepEqual(seen(p), askedToUpload('/a')),
    ],
    [
      'command-line paths are confirmed',
      'qm-kitebin-cli-upload',
      ['/tmp/a'],
      (p) => assert.deepEqual(seen(p), askedToUpload('/tmp/a')),
    ],
    ['an empty command-line list is ignored', 'qm-kitebin-cli-upload', [], (p) => assert.deepEqual(seen(p), nothing)],
    [
      'a watched file without a path is ignored',
      'folder-watcher-file-detected',
      { filename: 'x' },
      (p) => assert.deepEqual(uploads(p), []),
    ],
    [
      'a watched file is uploaded at once',
      'folder-watcher-file-detected',
      { path: '/w/a.txt', filename: 'a.txt' },
      (p) => {
        assert.deepEqual(uploads(p), [['/w/a.txt']]);
        assert.equal(seen(p).toasts[0], 'Auto-uploading a.txt…');
      },
    ],
    [
      'upload progress without a payload is ignored',
      'kitebin-upload-progress',
      null,
      (p) => assert.deepEqual(seen(p), nothing),
    ],
    [
      'the global shortcut opens the quick task',
      'quick-invoke',
      null,
      (p) => assert.ok(visible(p.doc.getElementById('quick-invoke-overlay'))),
    ],
    [
      'a task stream that is ready resets its back-off',
      'tasks-change',
      { request_id: 'r', event: 'ready', data: {} },
      (p) => assert.equal(taskStream(p.app).state.backoffMs, 1000),
    ],
    [
      'a tidelist notification click opens the item',
      'macos-notification-click',
      { kind: 'tidelist', id: '7', type: 'task_run', task_code: 'T-1', runbook_id: '', conversation_id: '' },
      (p) => {
        assert.equal(p.app.state.panel, 'tasks');
        assert.ok(p.bridge.callsOf('tidelist_request').some((c) => c.args.args.path === '/app/tidelist/7/read'));
      },
    ],
    [
      'another notification click needs nothing more',
      'macos-notification-click',
      { kind: '', id: 'n1' },
      (p) => assert.equal(p.app.state.panel, 'agents'),
    ],
  ];
  for (const [name, event, payload, check] of payloads) {
    await t.test(name, async () => {
      const p = await listening();
      try {
        closeModal(p.app, 'modal-confirm');
        taskStream(p.app).state.backoffMs = 8000;
        p.bridge.emit(event, payload);
        await flush();
        check(p);
      } finally {
        p.close();
      }
    });
  }

  await t.test('a dropped file is uploaded only on the upload panel', async () => {
    const p = await listening();
    p.app.state.panel = 'files';
    p.bridge.emit('drag-drop', { paths: ['/tmp/a'] });
    await flush();
    assert.deepEqual(uploads(p), []);
    p.app.state.panel = 'upload';
    p.bridge.emit('drag-drop', { paths: ['/tmp/a'] });
    p.bridge.emit('drag-drop', { paths: [] });
    await flush();
    assert.deepEqual(uploads(p), [['/tmp/a']]);
    p.close();
  });

  await t.test('the double tap shows the chat only while signed in', async () => {
    const p = makePage();
    await registerListeners(p.app);
    p.bridge.emit('navigate-to-quick-chat', null);
    assert.ok(p.doc.getElementById('app-screen').classList.contains('hidden'));
    signIn(p.app);
    p.bridge.emit('navigate-to-quick-chat', null);
    assert.ok(!p.doc.getElementById('app-screen').classList.contains('hidden'));
    assert.equal(p.app.state.panel, 'quickChat');
    p.close();
  });

  await t.test(
    'a failed registration of the links, the double tap and the shortcut says so; the rest stays silent',
    async () => {
      const { app, bridge, logs, close } = makePage();
      bridge.listen = (event) => Promise.reject(new Error(`no ${event}`));
      await registerListeners(app);
      assert.deepEqual(
        logs.filter(([lvl]) => lvl === 'error').map(([, text]) => text),
        [
          'deep-link listener registration failed:',
          'forwarded deep-link listener registration failed:',
          'navigate-to-quick-chat listener registration failed:',
          'quick-invoke listener registration failed:',
        ],
      );
      close();
    },
  );
});

test('document-wide keys', async (t) => {
  function press(p, init, target) {
    const e = new p.win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    (target ?? p.doc.body).dispatchEvent(e);
    return e;
  }
  const shown = (p, id) => visible(p.doc.getElementById(id));
  await t.test('C starts a new chat, but types a "c" in a text field', () => {
    const p = makePage();
    p.app.state.panel = 'inbox';
    const input = p.doc.createElement('textarea');
    p.doc.body.appendChild(input);
    assert.equal(press(p, { key: 'c' }, input).defaultPrevented, false);
    assert.equal(p.app.state.panel, 'inbox');
    assert.equal(press(p, { key: 'C' }).defaultPrevented, true);
    assert.equal(p.app.state.panel, 'quickChat');
    p.close();
  });
  const blocked = [
    ['the confirm dialog', (p) => openGenericConfirm(p.app, 'Sure?', 'Really?', () => {})],
    ['the quick task', (p) => press(p, { key: 'C', ctrlKey: true, shiftKey: true })],
    [
      'the task editor',
      async (p) => {
        p.bridge.on('tasks_request', { status: 200, json: { agents: [], members: [], tags: [], tasks: [] } });
        await p.app.screens.tasks.newTask();
      },
    ],
  ];
  for (const [name, open] of blocked) {
    await t.test(`C does nothing while ${name} is open`, async () => {
      const p = makePage();
      p.app.state.panel = 'inbox';
      await open(p);
      press(p, { key: 'c' });
      assert.equal(p.app.state.panel, 'inbox');
      p.close();
    });
  }
  const keys = [
    ['Ctrl+K opens search', { key: 'k', ctrlKey: true }, (p) => assert.ok(shown(p, 'omnisearch-overlay'))],
    [
      'Meta+Shift+C opens the quick task',
      { key: 'C', metaKey: true, shiftKey: true },
      (p) => assert.ok(shown(p, 'quick-invoke-overlay')),
    ],
    ['Ctrl+1 shows Files', { key: '1', ctrlKey: true }, (p) => assert.equal(p.app.state.panel, 'files')],
    [
      'Ctrl+2 shows Agents even when its item is hidden',
      { key: '2', ctrlKey: true },
      (p) => assert.equal(p.app.state.panel, 'agents'),
    ],
    ['Ctrl+, shows Settings', { key: ',', ctrlKey: true }, (p) => assert.equal(p.app.state.panel, 'settings')],
    [
      'Ctrl+O opens the file picker',
      { key: 'o', ctrlKey: true },
      (p) => assert.equal(p.bridge.callsOf('plugin:dialog|open').length, 1),
    ],
  ];
  for (const [name, init, check] of keys) {
    await t.test(name, () => {
      const p = makePage();
      p.app.state.panel = 'inbox';
      assert.equal(press(p, init).defaultPrevented, true);
      check(p);
      p.close();
    });
  }
  await t.test('Escape closes search first, then the quick task', () => {
    const p = makePage();
    press(p, { key: 'C', ctrlKey: true, shiftKey: true });
    press(p, { key: 'k', ctrlKey: true });
    assert.equal(press(p, { key: 'Escape' }).defaultPrevented, true);
    assert.ok(!shown(p, 'omnisearch-overlay'));
    assert.ok(shown(p, 'quick-invoke-overlay'));
    press(p, { key: 'Escape' });
    assert.ok(!shown(p, 'quick-invoke-overlay'));
    p.close();
  });
  await t.test('keys with a modifier work inside text fields too', () => {
    const p = makePage();
    const input = p.doc.createElement('input');
    p.doc.body.appendChild(input);
    assert.equal(handleKey(p.app, { key: ',', ctrlKey: true, target: input, preventDefault() {} }), true);
    assert.equal(p.app.state.panel, 'settings');
    p.close();
  });
});

test('document-wide clicks', async (t) => {
  await t.test(
    'no link in rendered text leaves the page: web and mail to the browser, fragments in place',
    async () => {
      const p = makePage();
      const main = p.doc.getElementById('main-content');
      // As rendered Markdown draws them (the sanitiser's own policy is checked on the real web view).
      main.innerHTML = [
        ['doc', 'https://example.com/doc'],
        ['mail', 'mailto:ada@example.com'],
        ['rel', 'tasks/42'],
        ['root', '/settings'],
        ['frag', '#notes'],
        ['file', 'file:///etc/passwd'],
        ['query', '?page=2'],
        ['custom', 'norvane-app://app/chat'],
      ]
        .map(([name, href]) => `<a href="${href}" rel="noopener noreferrer">${name}</a>`)
        .join(' ');
      const target = p.doc.createElement('h3');
      target.id = 'notes';
      let scrolled = 0;
      target.scrollIntoView = () => {
        scrolled += 1;
      };
      main.append(target);
      const clicks = [];
      for (const a of main.querySelectorAll('a')) {
        const e = new p.win.MouseEvent('click', { bubbles: true, cancelable: true });
        a.dispatchEvent(e);
        clicks.push([a.textContent, e.defaultPrevented]);
      }
      await flush();
      assert.deepEqual(
        clicks.filter(([, prevented]) => !prevented),
        [],
        'every click stays in the page',
      );
      assert.deepEqual(
        p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        ['https://example.com/doc', 'mailto:ada@example.com'],
      );
      assert.equal(scrolled, 1);
      p.close();
    },
  );
  await t.test("the header is the shell's window drag region", () => {
    const p = makePage();
    assert.ok(p.doc.querySelector('.app-header').hasAttribute('data-norvane-drag-region'));
    p.close();
  });
});
