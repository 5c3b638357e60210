import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deepLinkRoute, routeDeepLink, registerListeners, handleKey } from '../src/spine/events.js';
import { makePage, flush, signIn } from '../test-support/page.js';

function recordingHooks(app) {
  const seen = [];
  for (const name of ['handleKitebinUploadLink', 'handleComposioConnectedLink', 'confirmUploadPaths', 'uploadPaths',
    'onWatchedFileDetected', 'onUploadProgress', 'showQuickInvoke', 'hideQuickInvoke', 'showOmnisearch', 'quickChatNew',
    'onTasksChange', 'openTidelistItem']) {
    app.hooks[name] = (...args) => seen.push([name, ...args]);
  }
  app.session.handleAuthCallback = (link) => seen.push(['handleAuthCallback', link]);
  return seen;
}

test('deep-link routes', async (t) => {
  const cases = [
    ['sign-in under norvane', 'norvane://auth/callback?code=1&state=2&challenge_id=3', 'handleAuthCallback'],
    ['sign-in under quellmarch', 'quellmarch://auth/callback?code=1', 'handleAuthCallback'],
    ['upload', 'norvane://kitebin/upload?paths=%2Ftmp%2Fa|%2Ftmp%2Fb', 'handleKitebinUploadLink'],
    ['app connected', 'quellmarch://composio/connected?toolkit=gmail', 'handleComposioConnectedLink'],
    ['unknown route', 'norvane://settings', null],
    ['another scheme', 'https://auth/callback?code=1', null],
    ['scheme in capitals is another scheme', 'NORVANE://auth/callback', null],
    ['not a string', 42, null],
  ];
  for (const [name, link, receiver] of cases) {
    await t.test(name, () => {
      const { app, close } = makePage();
      const seen = recordingHooks(app);
      routeDeepLink(app, link);
      assert.deepEqual(seen, receiver ? [[receiver, String(link)]] : []);
      close();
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
    const seen = recordingHooks(p.app);
    p.bridge.on('plugin:deep-link|get_current', ['norvane://auth/callback?code=L&state=S&challenge_id=C']);
    await registerListeners(p.app);
    return { ...p, seen };
  }

  await t.test('launch links, new links and forwarded links all reach the router', async () => {
    const { bridge, seen, close } = await listening();
    bridge.emit('deep-link://new-url', ['norvane://kitebin/upload?paths=a', 'quellmarch://composio/connected?toolkit=x']);
    bridge.emit('qm-deep-link-forwarded', ['norvane://auth/callback?code=F']);
    bridge.emit('qm-deep-link-forwarded', 'not a list');
    assert.deepEqual(seen.map((s) => s[0]), ['handleAuthCallback', 'handleKitebinUploadLink', 'handleComposioConnectedLink', 'handleAuthCallback']);
    close();
  });

  const payloads = [
    ['upload links go to the upload flow whatever their scheme', 'qm-kitebin-deep-link', ['https://x/kitebin/upload'], [['handleKitebinUploadLink', 'https://x/kitebin/upload']]],
    ['command-line paths are confirmed', 'qm-kitebin-cli-upload', ['/tmp/a'], [['confirmUploadPaths', ['/tmp/a']]]],
    ['an empty command-line list is ignored', 'qm-kitebin-cli-upload', [], []],
    ['a watched file without a path is ignored', 'folder-watcher-file-detected', { filename: 'x' }, []],
    ['a watched file goes to its handler', 'folder-watcher-file-detected', { path: '/w/a.txt', filename: 'a.txt' }, [['onWatchedFileDetected', { path: '/w/a.txt', filename: 'a.txt' }]]],
    ['upload progress without a payload is ignored', 'kitebin-upload-progress', null, []],
    ['the global shortcut opens the quick task', 'quick-invoke', null, [['showQuickInvoke']]],
    ['stream events go to their screen', 'tasks-change', { request_id: 'r', event: 'message', data: {} }, [['onTasksChange', { request_id: 'r', event: 'message', data: {} }]]],
    ['a tidelist notification click opens the item', 'macos-notification-click', { kind: 'tidelist', id: '7', type: 'task_run', task_code: 'T-1', runbook_id: '', conversation_id: '' },
      [['openTidelistItem', { id: '7', type: 'task_run', task_code: 'T-1', runbook_id: '', conversation_id: '' }]]],
    ['another notification click needs nothing more', 'macos-notification-click', { kind: '', id: 'n1' }, []],
  ];
  for (const [name, event, payload, want] of payloads) {
    await t.test(name, async () => {
      const { bridge, seen, close } = await listening();
      seen.length = 0;
      bridge.emit(event, payload);
      assert.deepEqual(seen, want);
      close();
    });
  }

  await t.test('a dropped file is uploaded only on the upload panel', async () => {
    const { app, bridge, seen, close } = await listening();
    seen.length = 0;
    app.state.panel = 'files';
    bridge.emit('drag-drop', { paths: ['/tmp/a'] });
    assert.deepEqual(seen, []);
    app.state.panel = 'upload';
    bridge.emit('drag-drop', { paths: ['/tmp/a'] });
    bridge.emit('drag-drop', { paths: [] });
    assert.deepEqual(seen, [['uploadPaths', ['/tmp/a']]]);
    close();
  });

  await t.test('the double tap shows the chat only while signed in', async () => {
    const { app, bridge, doc, close } = await listening();
    bridge.emit('navigate-to-quick-chat', null);
    assert.ok(doc.getElementById('app-screen').classList.contains('hidden'));
    signIn(app);
    bridge.emit('navigate-to-quick-chat', null);
    assert.ok(!doc.getElementById('app-screen').classList.contains('hidden'));
    assert.equal(app.state.panel, 'quickChat');
    close();
  });

  await t.test('a failed registration of the first four says so; the rest stays silent', async () => {
    const { app, bridge, logs, close } = makePage();
    bridge.listen = (event) => Promise.reject(new Error(`no ${event}`));
    await registerListeners(app);
    assert.deepEqual(
      logs.filter(([lvl]) => lvl === 'error').map(([, text]) => text),
      ['quick-invoke listener registration failed:', 'navigate-to-quick-chat listener registration failed:', 'deep-link listener registration failed:', 'forwarded deep-link listener registration failed:'],
    );
    close();
  });
});

test('document-wide keys', async (t) => {
  function press(p, init, target) {
    const e = new p.win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    (target ?? p.doc.body).dispatchEvent(e);
    return e;
  }
  await t.test('C starts a new chat, but types a "c" in a text field', () => {
    const p = makePage();
    const seen = recordingHooks(p.app);
    const input = p.doc.createElement('textarea');
    p.doc.body.appendChild(input);
    assert.equal(press(p, { key: 'c' }, input).defaultPrevented, false);
    assert.deepEqual(seen, []);
    assert.equal(press(p, { key: 'C' }).defaultPrevented, true);
    assert.deepEqual(seen, [['quickChatNew']]);
    p.close();
  });
  await t.test('C does nothing while the confirm dialog is open', () => {
    const p = makePage();
    const seen = recordingHooks(p.app);
    p.doc.getElementById('modal-confirm').classList.remove('hidden');
    press(p, { key: 'c' });
    assert.deepEqual(seen, []);
    p.close();
  });
  const modified = [
    ['Ctrl+K opens search', { key: 'k', ctrlKey: true }, ['showOmnisearch'], null],
    ['Meta+Shift+C opens the quick task', { key: 'C', metaKey: true, shiftKey: true }, ['showQuickInvoke'], null],
    ['Ctrl+1 shows Files', { key: '1', ctrlKey: true }, [], 'files'],
    ['Ctrl+2 shows Agents even when its item is hidden', { key: '2', ctrlKey: true }, [], 'agents'],
    ['Ctrl+, shows Settings', { key: ',', ctrlKey: true }, [], 'settings'],
    ['Escape hides the quick task', { key: 'Escape' }, ['hideQuickInvoke'], null],
  ];
  for (const [name, init, hooks, panel] of modified) {
    await t.test(name, () => {
      const p = makePage();
      const seen = recordingHooks(p.app);
      p.app.state.panel = 'inbox';
      const e = press(p, init);
      assert.equal(e.defaultPrevented, true);
      assert.deepEqual(seen.map((s) => s[0]), hooks);
      if (panel) assert.equal(p.app.state.panel, panel);
      p.close();
    });
  }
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
  await t.test('a web link opens in the browser and the page stays', async () => {
    const p = makePage();
    const main = p.doc.getElementById('main-content');
    main.innerHTML = '<p>See <a href="https://example.com/doc">the doc</a> and <a href="#local">here</a></p>';
    const a = main.querySelector('a');
    const e = new p.win.MouseEvent('click', { bubbles: true, cancelable: true });
    a.dispatchEvent(e);
    await flush();
    assert.equal(e.defaultPrevented, true);
    assert.deepEqual(p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path), ['https://example.com/doc']);
    p.close();
  });
  await t.test('the header is the shell\'s window drag region', () => {
    const p = makePage();
    assert.ok(p.doc.querySelector('.app-header').hasAttribute('data-norvane-drag-region'));
    p.close();
  });
});
