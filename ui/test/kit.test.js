import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { escapeHtml, friendlyError } from '../src/kit/text.js';
import { formatRelativeTime, shortAgo } from '../src/kit/time.js';
import { openExternalUrl } from '../src/kit/bridge.js';
import { createStorage } from '../src/kit/storage.js';
import { showToast } from '../src/kit/toast.js';
import { openGenericConfirm, executeConfirmAction } from '../src/spine/frame.js';
import { renderMarkdown } from '../src/kit/markdown.js';
import { makePage, flush, advance } from '../test-support/page.js';

test('escapeHtml keeps outside text out of markup', async (t) => {
  const cases = [
    ['empty', '', ''],
    ['absent', undefined, ''],
    ['null', null, ''],
    ['tags', '<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['file name with a double quote', 'a"b.txt', 'a&quot;b.txt'],
    ['apostrophe and ampersand', "x');alert(1);('&", 'x&#39;);alert(1);(&#39;&amp;'],
    ['number', 42, '42'],
  ];
  for (const [name, input, want] of cases) {
    await t.test(name, () => assert.equal(escapeHtml(input), want));
  }
  await t.test('an escaped value stays inside its quoted attribute', () => {
    const { doc, close } = makePage({ install: false });
    const div = doc.createElement('div');
    div.innerHTML = `<span title="${escapeHtml('x" onmouseover="alert(1)')}"></span>`;
    const span = div.firstElementChild;
    assert.equal(span.getAttribute('title'), 'x" onmouseover="alert(1)');
    assert.equal(span.getAttribute('onmouseover'), null);
    close();
  });
});

test('formatRelativeTime', async (t) => {
  const now = Date.UTC(2026, 11, 21, 12, 0, 0);
  const ago = (ms) => new Date(now - ms).toISOString();
  const cases = [
    ['empty', '', ''],
    ['a future time', ago(-5 * 60_000), 'just now'],
    ['59 seconds', ago(59_000), 'just now'],
    ['one minute', ago(60_000), '1m ago'],
    ['59.9 minutes round down', ago(3_599_000), '59m ago'],
    ['90 minutes', ago(90 * 60_000), '1h ago'],
    ['23 hours', ago(23 * 3_600_000), '23h ago'],
    ['30 hours', ago(30 * 3_600_000), 'yesterday'],
  ];
  for (const [name, iso, want] of cases) {
    await t.test(name, () => assert.equal(formatRelativeTime(iso, now), want));
  }
  await t.test('older than two days shows the short date', () => {
    assert.equal(formatRelativeTime('2026-03-04T10:00:00Z', now, 'en-US'), 'Mar 4');
  });
  await t.test('the short form keeps counting', () => {
    const times = [
      [30, 'just now'],
      [120, '2m ago'],
      [7200, '2h ago'],
      [3 * 86400, '3d ago'],
      [14 * 86400, '2w ago'],
      [40 * 86400, '1mo ago'],
      [800 * 86400, '2y ago'],
    ];
    for (const [s, want] of times) assert.equal(shortAgo(ago(s * 1000), now), want, String(s));
    assert.equal(shortAgo('nope', now), '');
  });
});

test('friendlyError', async (t) => {
  const cases = [
    ['not signed in', new Error('not_authenticated'), 'Your session expired — please sign in again.'],
    [
      'a network failure',
      new Error('Network error: connection refused'),
      'Network error — check your connection and try again.',
    ],
    ['a missing thing', 'HTTP 404', 'Not found — it may have been removed.'],
    ['a refusal holding 403', { message: 'HTTP 403' }, 'You don’t have permission to do that.'],
    ['401 wins over 404', 'HTTP 401 on /404', 'Your session expired — please sign in again.'],
    ['anything else', new Error('boom'), 'Something went wrong. Please try again.'],
  ];
  for (const [name, failure, want] of cases) {
    await t.test(name, () => assert.equal(friendlyError(failure), want));
  }
  await t.test('a fallback replaces the generic sentence', () =>
    assert.equal(friendlyError('boom', 'Could not save.'), 'Could not save.'),
  );
});

test('openExternalUrl opens only web and mail links', async (t) => {
  const cases = [
    ['https', 'https://norvane.app/x', true],
    ['http in capitals', 'HTTP://example.com', true],
    ['mailto', 'mailto:ada@example.com', true],
    ['file', 'file:///etc/passwd', false],
    ['javascript', 'javascript:alert(1)', false],
    ['a custom scheme', 'norvane://auth/callback?code=1', false],
    ['a bare path', '/usr/bin/xterm', false],
    ['empty', '', false],
  ];
  for (const [name, url, opens] of cases) {
    await t.test(name, async () => {
      const { app, bridge, close } = makePage();
      await openExternalUrl(app, url);
      assert.deepEqual(
        bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        opens ? [url] : [],
      );
      close();
    });
  }
  await t.test('a failing opener is ignored', async () => {
    const { app, bridge, close } = makePage();
    bridge.on('plugin:shell|open', { fail: 'no handler' });
    assert.equal(await openExternalUrl(app, 'https://x.test'), false);
    close();
  });
});

test('web storage wrapper tolerates a storage that throws', () => {
  const throwing = {
    get localStorage() {
      throw new Error('SecurityError');
    },
  };
  const s = createStorage(throwing);
  assert.equal(s.get('k'), null);
  assert.equal(s.set('k', 'v'), false);
  assert.equal(s.remove('k'), false);
  assert.equal(s.getJSON('k'), undefined);
  assert.equal(s.readable(), false);
});

test('toasts', async (t) => {
  await t.test('four toasts stand together and leave in order, 3.5 s after each appeared', () => {
    mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 0 });
    const { app, doc, close } = makePage();
    for (let i = 0; i < 4; i++) {
      showToast(app, `t${i}`, 'success');
      mock.timers.tick(100);
    }
    const texts = () => Array.from(doc.querySelectorAll('#notif-container .notif-text'), (e) => e.textContent);
    const faded = () => Array.from(doc.querySelectorAll('#notif-container .notif'), (e) => e.style.opacity === '0');
    assert.deepEqual(texts(), ['t0', 't1', 't2', 't3']);
    advance(mock.timers, 3100);
    assert.deepEqual(faded(), [true, false, false, false]);
    advance(mock.timers, 300);
    assert.deepEqual(texts(), ['t1', 't2', 't3']);
    advance(mock.timers, 200);
    assert.deepEqual(texts(), ['t3']);
    advance(mock.timers, 100);
    assert.deepEqual(texts(), []);
    close();
    mock.timers.reset();
  });
  await t.test('text is shown as text, with the level mark', () => {
    const { app, doc, close } = makePage();
    const el = showToast(app, '<b>x</b>', 'weird');
    assert.equal(el.querySelector('.notif-text').textContent, '<b>x</b>');
    assert.equal(el.querySelector('.notif-mark').textContent, '›');
    assert.equal(doc.querySelectorAll('b').length, 0);
    close();
  });
  await t.test('a clickable toast runs its action and goes', () => {
    const { app, close } = makePage();
    let clicked = 0;
    const el = showToast(app, 'go', 'info', { onClick: () => clicked++ });
    assert.equal(el.getAttribute('role'), 'button');
    el.click();
    assert.equal(clicked, 1);
    assert.equal(el.isConnected, false);
    close();
  });
});

test('generic confirm: only the last opened action runs, once', async () => {
  const { app, doc, close } = makePage();
  const ran = [];
  openGenericConfirm(app, 'First', 'one', () => ran.push('first'));
  openGenericConfirm(app, 'Second', 'two', () => ran.push('second'));
  assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Second');
  doc.getElementById('modal-confirm-btn').click();
  await flush();
  executeConfirmAction(app);
  assert.deepEqual(ran, ['second']);
  assert.ok(!doc.getElementById('modal-confirm').open);
  close();
});

test('dialog builder', async (t) => {
  const { openDialog } = await import('../src/kit/dialog.js');
  await t.test('title and body as text; a button runs and closes; the backdrop and ✕ close', async () => {
    const { app, doc, close } = makePage();
    let closed = 0;
    const ran = [];
    const d = openDialog(app, {
      title: '<i>Rename</i>',
      body: '<b>body</b>',
      buttons: [{ label: 'Save', kind: 'primary', onClick: () => ran.push('save') }],
      onClose: () => closed++,
    });
    assert.equal(d.panel.querySelector('h3').textContent, '<i>Rename</i>');
    assert.equal(d.content.querySelectorAll('b').length, 0);
    d.panel.querySelector('.btn-primary').click();
    await flush();
    assert.deepEqual(ran, ['save']);
    assert.equal(d.overlay.isConnected, false);
    const e = openDialog(app, { title: 'x', onClose: () => closed++ });
    e.panel.click();
    assert.equal(e.overlay.isConnected, true, 'a click on the panel keeps it');
    e.overlay.click();
    assert.equal(e.overlay.isConnected, false);
    const f = openDialog(app, { title: 'y', onClose: () => closed++ });
    f.panel.querySelector('.modal-close').click();
    assert.equal(closed, 3);
    assert.equal(doc.querySelectorAll('.nv-dialog[open]').length, 0);
    close();
  });
  await t.test('a button answering true keeps the dialog open', async () => {
    const { app, close } = makePage();
    const d = openDialog(app, { title: 'x', buttons: [{ label: 'Check', onClick: () => true }] });
    d.panel.querySelector('.btn').click();
    await flush();
    assert.equal(d.overlay.isConnected, true);
    close();
  });
  await t.test('Escape inside a dialog, or its cancel event, closes that dialog and reaches no page key', async () => {
    const { app, doc, win, close } = makePage();
    const keys = [];
    doc.addEventListener('keydown', (e) => keys.push(e.key));
    const d = openDialog(app, { title: 'x', body: 'y', buttons: [{ label: 'OK' }] });
    assert.equal(d.overlay.tagName, 'DIALOG');
    assert.equal(d.overlay.open, true);
    d.panel
      .querySelector('.btn')
      .dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    assert.equal(d.overlay.isConnected, false);
    assert.deepEqual(keys, []);
    const e = openDialog(app, { title: 'z' });
    e.overlay.dispatchEvent(new win.Event('cancel', { cancelable: true }));
    assert.equal(e.overlay.isConnected, false);
    close();
  });
});

test('copying text', async (t) => {
  const { copyText } = await import('../src/kit/clipboard.js');
  const cases = [
    ['the clipboard takes it', { writeText: async () => {} }, () => false, true, []],
    [
      'a refused clipboard falls back to the copy command',
      {
        writeText: async () => {
          throw new Error('denied');
        },
      },
      () => true,
      true,
      [['copy', 'AB23-CD45']],
    ],
    ['no clipboard and no copy command', undefined, () => false, false, [['copy', 'AB23-CD45']]],
  ];
  for (const [name, clipboard, copyCommand, want, commands] of cases) {
    await t.test(name, async () => {
      const { app, win, doc, close } = makePage();
      const written = [];
      Object.defineProperty(win.navigator, 'clipboard', {
        configurable: true,
        value: clipboard && {
          writeText: (v) => {
            written.push(v);
            return clipboard.writeText(v);
          },
        },
      });
      const selected = [];
      doc.execCommand = (cmd) => {
        selected.push([cmd, doc.querySelector('textarea[readonly]')?.value]);
        return copyCommand();
      };
      assert.equal(await copyText(app, 'AB23-CD45'), want);
      if (clipboard) assert.deepEqual(written, ['AB23-CD45']);
      assert.deepEqual(selected, commands, 'the copy command copies the hidden field holding the text');
      assert.equal(doc.querySelectorAll('textarea[readonly]').length, 0, 'the hidden field is gone');
      close();
    });
  }
});

test('PKCE: the S256 challenge of RFC 7636 and fresh random values', async () => {
  const { codeChallenge, makePkce } = await import('../src/spine/pkce.js');
  const { webcrypto } = await import('node:crypto');
  assert.equal(
    await codeChallenge(webcrypto, 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk'),
    'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
  );
  const a = await makePkce(webcrypto);
  const b = await makePkce(webcrypto);
  assert.match(a.codeVerifier, /^[0-9a-f]{64}$/);
  assert.match(a.state, /^[0-9a-f]{32}$/);
  assert.equal(a.codeChallenge, await codeChallenge(webcrypto, a.codeVerifier));
  assert.notEqual(a.codeVerifier, b.codeVerifier);
  assert.notEqual(a.state, b.state);
});

// The sanitiser itself is tested on the real web view (tests/e2e/page-sanitise.test.mjs); this DOM is
// one it cannot sanitise in, which the renderer notices, so Markdown here is plain text.
test('Markdown where the sanitiser does not work', () => {
  const win = new Window();
  const app = { win, doc: win.document };
  const dom = (html) => {
    const box = win.document.createElement('div');
    box.innerHTML = html;
    return box;
  };
  const cases = [
    [
      'markup stays text',
      '<script>alert(1)</script><img src=x onerror=alert(1)> **hi**',
      {},
      (b) =>
        !b.querySelector('script, img') &&
        b.textContent === '<script>alert(1)</script><img src=x onerror=alert(1)> **hi**',
    ],
    [
      'tokens become chips with their label',
      'Fix @[Task: AB23-CD45 Login] now',
      { chips: true },
      (b) =>
        b.querySelector('.mention-chip')?.textContent === 'AB23-CD45 Login' &&
        b.textContent === 'Fix AB23-CD45 Login now',
    ],
    [
      'a token label cannot carry markup',
      '@[Page: <b onmouseover=x>"q</b>]',
      { chips: true },
      (b) =>
        !b.querySelector('b, [onmouseover]') && b.querySelector('.mention-chip').title === '<b onmouseover=x>"q</b>',
    ],
    [
      'one line for a preview',
      'line **one**\nline two',
      { inline: true },
      (b) => b.textContent === 'line **one** line two',
    ],
  ];
  for (const [name, text, options, ok] of cases) assert.ok(ok(dom(renderMarkdown(app, text, options))), name);
  win.happyDOM.abort();
});
