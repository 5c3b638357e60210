import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { uploadLinkPaths, confirmMessage, handleKitebinUploadLink, uploadPaths } from '../src/files/upload.js';
import { switchPanel } from '../src/spine/frame.js';
import { registerListeners } from '../src/spine/events.js';
import { NOTIF_PREFS_KEY } from '../src/spine/notif-prefs.js';
import { makePage, flush, signIn, visible, NOW, pageTest, advance } from '../test-support/page.js';
import { fail, deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
// Every toast shown so far, in order, also those that a later step of the same upload replaced.
let shown = [];
function recordToasts(doc) {
  shown = [];
  new doc.defaultView.MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes)
        if (n.classList?.contains('notif')) shown.push(n.querySelector('.notif-text').textContent);
    }
  }).observe(doc.body, { childList: true, subtree: true });
}

// A page with the native listeners registered, signed in unless told otherwise, on the given panel.
async function uploadPage({ panel = 'upload', signedIn = true, storage = {} } = {}) {
  page = makePage({ storage });
  recordToasts(page.doc);
  if (signedIn) signIn(page.app);
  page.app.state.appInfo = { version: '0.60.2', platform: 'linux', arch: 'x86_64' };
  page.bridge.on('list_kitebin_files', { files: [], total: 0 });
  page.bridge.on('upload_to_kitebin', (a) => ({ ok: true, uploaded: a.paths.map((p) => ({ path: p })), failed: [] }));
  page.bridge.on('plugin:deep-link|get_current', null);
  await registerListeners(page.app);
  switchPanel(page.app, panel);
  await flush();
  return page;
}

const uploads = () => page.bridge.callsOf('upload_to_kitebin').map((c) => c.args.paths);

test('upload links and the confirmation text', () => {
  const links = [
    [
      'norvane://kitebin/upload?paths=%2FUsers%2Fme%2Fa.pdf%7C%2FUsers%2Fme%2Fb.pdf',
      ['/Users/me/a.pdf', '/Users/me/b.pdf'],
    ],
    [
      'quellmarch://kitebin/upload?paths=%2FUsers%2Fme%2Fa.pdf%2C%2FUsers%2Fme%2Fb.pdf',
      ['/Users/me/a.pdf', '/Users/me/b.pdf'],
    ],
    ['norvane://kitebin/upload?paths=%2Fa%2Cb.txt', ['/a', 'b.txt']],
    ['norvane://kitebin/upload?paths=%2Fa%2Cb%7C%2Fc', ['/a,b', '/c']],
    ['norvane://kitebin/upload?paths=%2Fmy+file.txt', ['/my file.txt']],
    ['norvane://kitebin/upload?paths=%7C%7C%2Fx%7C', ['/x']],
    ['norvane://kitebin/upload?paths=', []],
    ['norvane://kitebin/upload', []],
    ['norvane://kitebin/upload?paths=%2F%C3%A9t%C3%A9%20.txt', ['/été .txt']],
  ];
  for (const [link, paths] of links) assert.deepEqual(uploadLinkPaths(link), paths, link);
  assert.throws(() => uploadLinkPaths('not a url'));

  assert.equal(
    confirmMessage(['/Users/me/a.pdf', '/Users/me/b.pdf']),
    'Something requested that these 2 files be uploaded to your Files storage:\n\n• /Users/me/a.pdf\n• /Users/me/b.pdf\n\nOnly continue if you started this yourself.',
  );
  assert.ok(confirmMessage(['/one']).startsWith('Something requested that this file be uploaded'));
  const twelve = Array.from({ length: 12 }, (_, i) => `/p${i}`);
  const msg = confirmMessage(twelve);
  assert.equal(msg.split('\n').filter((l) => l.startsWith('• ')).length, 10);
  assert.ok(msg.includes('• /p9\n…and 2 more\n\nOnly continue'));
});

test('upload roads', async (t) => {
  await it(t, 'an upload link asks first and uploads every path after confirming', async () => {
    const { doc, bridge } = await uploadPage({ panel: 'files' });
    const twelve = Array.from({ length: 12 }, (_, i) => `/p${i}`);
    bridge.emit('deep-link://new-url', [`norvane://kitebin/upload?paths=${encodeURIComponent(twelve.join('|'))}`]);
    await flush();
    assert.ok(visible(doc.getElementById('modal-confirm')));
    assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Upload to Files?');
    assert.equal(uploads().length, 0);
    doc.getElementById('modal-confirm-btn').click();
    await flush();
    assert.deepEqual(uploads(), [twelve]);
  });

  await it(
    t,
    'command-line paths and forwarded links wait for the confirmation; cancelling uploads nothing',
    async () => {
      const { doc, bridge } = await uploadPage({ panel: 'files' });
      bridge.emit('qm-kitebin-cli-upload', ['/a.txt', '', '/b.txt']);
      await flush();
      assert.equal(doc.getElementById('modal-confirm-msg').textContent.includes('these 2 files'), true);
      doc.querySelector('#modal-confirm [data-action="closeModal"]').click();
      bridge.emit('qm-kitebin-deep-link', ['norvane://kitebin/upload?paths=%2Fc.txt']);
      await flush();
      assert.ok(doc.getElementById('modal-confirm-msg').textContent.includes('• /c.txt'));
      assert.equal(uploads().length, 0);
    },
  );

  await it(t, 'a malformed link writes a console line only', async () => {
    const { doc, logs, app } = await uploadPage();
    handleKitebinUploadLink(app, '::bad');
    await flush();
    assert.ok(logs.some(([lvl, l]) => lvl === 'error' && l === 'Failed to parse kitebin deep link:'));
    assert.equal(visible(doc.getElementById('modal-confirm')), false);
    assert.deepEqual(toasts(doc), []);
  });

  await it(t, 'a window drop uploads only while the Upload screen is shown', async () => {
    const { bridge, app } = await uploadPage({ panel: 'files' });
    bridge.emit('drag-drop', { paths: ['/x.png'] });
    await flush();
    assert.equal(uploads().length, 0);
    switchPanel(app, 'upload');
    bridge.emit('drag-drop', { paths: ['/x.png', '/y.png'] });
    bridge.emit('drag-drop', { paths: [] });
    await flush();
    assert.deepEqual(uploads(), [['/x.png', '/y.png']]);
  });

  await it(t, 'a watched file uploads without a dialog and leaves the current screen alone', async () => {
    const { doc, bridge, app, logs } = await uploadPage({ panel: 'quickChat' });
    const before = doc.getElementById('main-content').innerHTML;
    bridge.emit('folder-watcher-file-detected', { filename: 'scan.pdf', path: '/w/scan.pdf' });
    await flush();
    assert.deepEqual(uploads(), [['/w/scan.pdf']]);
    assert.equal(visible(doc.getElementById('modal-confirm')), false);
    assert.equal(app.state.panel, 'quickChat');
    assert.equal(doc.getElementById('main-content').innerHTML, before);
    assert.deepEqual(shown, ['Auto-uploading scan.pdf…', 'Sending 1 file to Files…', '1 file uploaded to Files']);
    assert.deepEqual(
      toasts(doc),
      ['Auto-uploading scan.pdf…', '1 file uploaded to Files'],
      'the steps of the upload share one toast',
    );
    assert.ok(logs.some(([, l]) => l === 'Folder watcher detected new file:'));
  });

  await it(t, 'the picker: cancel is silent, one path or many upload, a failure toasts', async () => {
    const cases = [
      [null, [], []],
      ['/one.txt', [['/one.txt']], ['Sending 1 file to Files…', '1 file uploaded to Files']],
      [['/a', '/b'], [['/a', '/b']], ['Sending 2 files to Files…', '2 files uploaded to Files']],
      [fail('no portal'), [], ['Could not open file picker: no portal']],
    ];
    for (const [answer, expected, expectedToasts] of cases) {
      const { doc, bridge } = await uploadPage();
      bridge.on('plugin:dialog|open', answer);
      doc.getElementById('drop-zone-upload').click();
      await flush();
      assert.deepEqual(bridge.callsOf('plugin:dialog|open')[0].args, {
        options: { multiple: true, title: 'Choose files to upload to Files' },
      });
      assert.deepEqual(uploads(), expected, JSON.stringify(answer));
      assert.deepEqual(shown, expectedToasts);
      page.close();
      page = null;
    }
  });

  await it(t, 'the outcome decides the toast, the analytics and the redraw', async () => {
    const cases = [
      // [reply, toast, analytics count or null]
      [{ ok: true, uploaded: [{}, {}], failed: [] }, ['success', '2 files uploaded to Files'], 2],
      [{ ok: true, uploaded: [], failed: [] }, ['success', '0 files uploaded to Files'], 3],
      [
        { ok: false, uploaded: [{}, {}], failed: [{ path: '/c', error: 'too big' }] },
        ['warn', '2 uploaded, 1 failed'],
        null,
      ],
      [
        { ok: false, uploaded: [], failed: [{ path: '/a', error: 'not_authenticated' }] },
        ['error', 'Upload failed: not_authenticated'],
        null,
      ],
      [{ ok: false, uploaded: [], failed: [] }, ['error', 'Upload failed: unknown error'], null],
      [fail('not_authenticated'), ['error', 'Session expired — please sign in again'], null],
      [fail('Network error: refused'), ['error', 'Upload failed: Network error: refused'], null],
    ];
    for (const [reply, [level, toast], count] of cases) {
      const { doc, bridge, app } = await uploadPage({ panel: 'files' });
      bridge.on('upload_to_kitebin', reply);
      const loads = bridge.callsOf('list_kitebin_files').length;
      await uploadPaths(app, ['/a', '/b', '/c']);
      await flush();
      const last = doc.querySelectorAll('.notif');
      const lastToast = last[last.length - 1];
      assert.equal(lastToast.querySelector('.notif-text').textContent, toast, JSON.stringify(reply));
      assert.ok(lastToast.classList.contains(level));
      const tracked = bridge.callsOf('track_analytics').filter((c) => c.args.eventName === 'desktop_kitebin_upload');
      assert.deepEqual(
        tracked.map((c) => c.args.properties.count),
        count === null ? [] : [count],
      );
      const redrawn = bridge.callsOf('list_kitebin_files').length > loads;
      assert.equal(redrawn, !('fail' in reply), 'the Files list reloads after an answer');
      page.close();
      page = null;
    }
  });

  await it(t, 'three files, one failing: every step is shown in one toast, the failure in its own', async () => {
    const { doc, bridge, app } = await uploadPage();
    bridge.on('upload_to_kitebin', (a) => {
      a.paths.forEach((p, index) => {
        const filename = p.slice(1);
        bridge.emit('kitebin-upload-progress', { filename, status: 'started', index, total: 3 });
        const failed = filename === 'b.pdf';
        bridge.emit('kitebin-upload-progress', {
          filename,
          status: failed ? 'failed' : 'completed',
          index,
          total: 3,
          error: failed ? 'too big' : null,
        });
      });
      return {
        ok: false,
        uploaded: [{ path: '/a.pdf' }, { path: '/c.pdf' }],
        failed: [{ path: '/b.pdf', error: 'too big' }],
      };
    });
    await uploadPaths(app, ['/a.pdf', '/b.pdf', '/c.pdf']);
    await flush();
    assert.deepEqual(shown, [
      'Sending 3 files to Files…',
      'Uploading a.pdf (1/3)...',
      'Uploaded a.pdf',
      'Uploading b.pdf (2/3)...',
      'Failed: b.pdf - too big',
      'Uploading c.pdf (3/3)...',
      'Uploaded c.pdf',
      '2 uploaded, 1 failed',
    ]);
    assert.deepEqual(toasts(doc), ['2 uploaded, 1 failed', 'Failed: b.pdf - too big']);
  });

  await it(t, 'without a session nothing is sent', async () => {
    const { doc, app } = await uploadPage({ signedIn: false });
    await uploadPaths(app, ['/a']);
    assert.deepEqual(toasts(doc), ['Please sign in first to upload files']);
    assert.equal(uploads().length, 0);
  });

  await it(t, 'progress events become toasts and notifications as the preferences ask', async () => {
    const started = { filename: 'a.pdf', status: 'started', index: 1, total: 3 };
    const done = { filename: 'a.pdf', status: 'completed', index: 1, total: 3 };
    const failed = { filename: '', status: 'failed', index: 2, total: 3, error: '' };
    const cases = [
      [
        {},
        [started, done, failed, { status: 'queued' }],
        ['Uploading a.pdf (2/3)...', 'Uploaded a.pdf', 'Failed:  - unknown error'],
        [],
      ],
      [
        { desktopEnabled: true, inAppToasts: false },
        [started, done, failed],
        [],
        [
          ['Upload completed', 'a.pdf'],
          ['Upload failed', 'File: unknown error'],
        ],
      ],
      [{ desktopEnabled: true, uploadResults: false }, [done], ['Uploaded a.pdf'], []],
      [{ desktopEnabled: true }, [{ ...done, filename: '' }], ['Uploaded '], [['Upload completed', 'File uploaded']]],
    ];
    for (const [prefs, events, expectedToasts, notes] of cases) {
      const { doc, bridge } = await uploadPage({ storage: { [NOTIF_PREFS_KEY]: JSON.stringify(prefs) } });
      bridge.on('macos_notification_permission', { status: 'granted' });
      for (const e of events) bridge.emit('kitebin-upload-progress', e);
      bridge.emit('kitebin-upload-progress', null);
      await flush();
      assert.deepEqual(shown, expectedToasts, JSON.stringify(prefs));
      assert.deepEqual(
        bridge.callsOf('macos_send_notification').map((c) => [c.args.title, c.args.body]),
        notes,
      );
      page.close();
      page = null;
    }
  });
});

// Uploads that wait until the test lets them finish, as a slow service makes them; each file's
// progress events come as the native side sends them.
function heldUploads(bridge) {
  const held = [];
  let running = 0;
  const seen = { most: 0 };
  bridge.on('upload_to_kitebin', (a) => {
    running += 1;
    seen.most = Math.max(seen.most, running);
    const d = deferred();
    held.push({ paths: a.paths, d });
    return d.promise.finally(() => {
      running -= 1;
    });
  });
  // Lets the oldest upload finish; `failing` paths fail, `broken` makes the command itself fail.
  const finish = async ({ failing = [], broken = null } = {}) => {
    const { paths, d } = held.shift();
    if (broken) d.reject(new Error(broken));
    else {
      paths.forEach((path, index) => {
        const filename = path.split('/').pop();
        const failed = failing.includes(path);
        bridge.emit('kitebin-upload-progress', { path, filename, status: 'started', index, total: paths.length });
        bridge.emit('kitebin-upload-progress', {
          path,
          filename,
          status: failed ? 'failed' : 'completed',
          index,
          total: paths.length,
          error: failed ? 'too big' : null,
        });
      });
      const failed = paths.filter((p) => failing.includes(p)).map((path) => ({ path, error: 'too big' }));
      d.resolve({
        ok: failed.length === 0,
        uploaded: paths.filter((p) => !failing.includes(p)).map((path) => ({ path })),
        failed,
      });
    }
    await flush();
  };
  return { held, seen, finish };
}

const detect = (bridge, path) => bridge.emit('folder-watcher-file-detected', { filename: path.split('/').pop(), path });
const tracked = (bridge) =>
  bridge
    .callsOf('track_analytics')
    .filter((c) => c.args.eventName === 'desktop_kitebin_upload')
    .map((c) => c.args.properties.count);
const notified = (bridge) => bridge.callsOf('macos_send_notification').map((c) => [c.args.title, c.args.body]);

test('watched folder bursts', async (t) => {
  await it(t, 'a burst goes up a few files at a time, each once, with one running toast and one result', async () => {
    const { doc, bridge } = await uploadPage({
      panel: 'files',
      storage: { [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true }) },
    });
    bridge.on('macos_notification_permission', { status: 'granted' });
    const { held, seen, finish } = heldUploads(bridge);
    const loads = bridge.callsOf('list_kitebin_files').length;
    const paths = Array.from({ length: 1000 }, (_, i) => `/w/f${i}.txt`);
    for (const path of paths) detect(bridge, path);
    for (const path of paths.slice(0, 100)) detect(bridge, path); // reported again while waiting or going up
    await flush();
    assert.equal(held.length, 3, 'three uploads at a time');
    let rounds = 0;
    while (held.length) {
      await finish();
      if (++rounds % 5 === 0) advance(mock.timers, 300);
    }
    assert.ok(!shown.includes('1,000 files uploaded to Files'), 'the burst waits a moment for more files');
    advance(mock.timers, 1000);
    detect(bridge, '/w/late.txt'); // still part of it
    await flush();
    await finish();
    advance(mock.timers, 2000);
    await flush();
    paths.push('/w/late.txt');
    const sent = uploads().flat();
    assert.equal(sent.length, 1001, 'every file once');
    assert.deepEqual([...new Set(sent)].sort(), [...paths].sort());
    assert.equal(seen.most, 3);
    assert.equal(
      shown.filter((x) => x.startsWith('Auto-uploading')).length,
      1,
      'one toast for the burst, not one per file',
    );
    assert.deepEqual(
      shown.filter((x) => /^(Uploading f|Uploaded f)/.test(x)),
      [],
      'no toast per file',
    );
    const running = shown.filter((x) => x.startsWith('Uploading 1,00'));
    assert.ok(
      running.length >= 2 && running.length < 100,
      `the running toast is drawn now and then: ${running.length}`,
    );
    assert.equal(shown.at(-1), '1,001 files uploaded to Files');
    assert.deepEqual(
      toasts(doc).filter((x) => x.startsWith('Uploading')),
      [],
      'the running toast gives way to the result',
    );
    assert.deepEqual(tracked(bridge), [1001]);
    assert.deepEqual(notified(bridge), [['Upload completed', '1,001 files uploaded to Files']]);
    assert.equal(bridge.callsOf('list_kitebin_files').length, loads + 1, 'the list is drawn again once');

    detect(bridge, paths[0]); // made again after the burst: a new file
    await flush();
    await finish();
    assert.deepEqual(uploads().at(-1), [paths[0]]);
  });

  await it(t, 'a burst with failures sums them up in one result', async () => {
    const { bridge } = await uploadPage({ storage: { [NOTIF_PREFS_KEY]: JSON.stringify({ desktopEnabled: true }) } });
    bridge.on('macos_notification_permission', { status: 'granted' });
    const { held, finish } = heldUploads(bridge);
    for (let i = 0; i < 6; i++) detect(bridge, `/w/${i}.bin`);
    await flush();
    await finish({ failing: ['/w/0.bin'] });
    await finish({ broken: 'Network error: refused' });
    while (held.length) await finish();
    advance(mock.timers, 2000);
    await flush();
    assert.equal(shown.at(-1), '4 uploaded, 2 failed');
    assert.deepEqual(
      shown.filter((x) => x.startsWith('Failed:')),
      [],
    );
    assert.deepEqual(tracked(bridge), []);
    assert.deepEqual(notified(bridge), [['Upload failed', '4 uploaded, 2 failed']]);
  });

  await it(t, 'a session that ended stops the burst with one message', async () => {
    const { bridge } = await uploadPage();
    const { held, finish } = heldUploads(bridge);
    for (let i = 0; i < 50; i++) detect(bridge, `/w/${i}`);
    await flush();
    await finish({ broken: 'not_authenticated' });
    while (held.length) {
      await finish(); // the uploads already under way end meanwhile
      advance(mock.timers, 300);
    }
    advance(mock.timers, 2000);
    await flush();
    assert.equal(shown.filter((x) => x === 'Session expired — please sign in again').length, 1);
    assert.ok(uploads().length < 10, 'the waiting files are not sent');
    advance(mock.timers, 5000);
    assert.deepEqual(
      toasts(page.doc).filter((x) => x.startsWith('Uploading')),
      [],
      'no running toast is left standing',
    );
  });

  await it(t, 'signed out, a run of files warns once', async () => {
    const { bridge } = await uploadPage({ signedIn: false });
    for (let i = 0; i < 100; i++) detect(bridge, `/w/${i}`);
    await flush();
    assert.deepEqual(shown, ['Auto-uploading 0…', 'Please sign in first to upload files']);
    assert.equal(uploads().length, 0);
  });
});

test('watched folders screen', async (t) => {
  const rows = (doc) => Array.from(doc.querySelectorAll('.watched-path'), (e) => e.textContent);

  await it(t, 'adding twice shows the toast twice and one row; cancelling changes nothing', async () => {
    const { doc, bridge, app } = await uploadPage({ panel: 'watched' });
    assert.equal(doc.getElementById('watched-list').textContent.trim(), 'No folders watched yet');
    bridge.on('plugin:dialog|open', '/home/me/Drop');
    bridge.on('watch_folder', 'Now watching: /home/me/Drop');
    for (let i = 0; i < 2; i++) {
      doc.querySelector('[data-action="addWatchedFolder"]').click();
      await flush();
    }
    assert.deepEqual(bridge.callsOf('plugin:dialog|open')[0].args, {
      options: { directory: true, multiple: false, title: 'Choose folder to watch' },
    });
    assert.deepEqual(bridge.callsOf('watch_folder')[0].args, { req: { path: '/home/me/Drop', recursive: true } });
    assert.deepEqual(toasts(doc), ['Folder watching started', 'Folder watching started']);
    assert.deepEqual(rows(doc), ['/home/me/Drop']);
    assert.deepEqual(app.state.files.watchedFolders, ['/home/me/Drop']);
    bridge.on('plugin:dialog|open', null);
    doc.querySelector('[data-action="addWatchedFolder"]').click();
    await flush();
    assert.equal(bridge.callsOf('watch_folder').length, 2);
    assert.equal(toasts(doc).length, 2);
  });

  await it(t, 'failures of the dialog or the command leave the list', async () => {
    const cases = [
      [fail('portal gone'), null, 'Could not add folder: portal gone'],
      ['/gone', fail('Path does not exist: /gone'), 'Could not add folder: Path does not exist: /gone'],
    ];
    for (const [dialog, watch, toast] of cases) {
      const { doc, bridge, app } = await uploadPage({ panel: 'watched' });
      bridge.on('plugin:dialog|open', dialog);
      bridge.on('watch_folder', watch);
      doc.querySelector('[data-action="addWatchedFolder"]').click();
      await flush();
      assert.deepEqual(toasts(doc), [toast]);
      assert.deepEqual(app.state.files.watchedFolders, []);
      page.close();
      page = null;
    }
  });

  await it(t, 'each Remove button removes its own path, whatever characters it holds', async () => {
    page = makePage();
    signIn(page.app);
    const odd = [`/home/me/it's "here"`, '/home/me/<b>\\back</b>', '/home/me/plain'];
    page.app.state.files.watchedFolders = [...odd];
    page.bridge.on('unwatch_folder', 'Stopped');
    switchPanel(page.app, 'watched');
    const { doc, bridge } = page;
    assert.deepEqual(rows(doc), odd);
    assert.equal(doc.querySelector('.watched-list b'), null);
    for (const path of [odd[1], odd[0], odd[2]]) {
      const btn = Array.from(doc.querySelectorAll('[data-action="removeWatchedFolder"]')).find(
        (b) => b.closest('.watched-row').querySelector('.watched-path').textContent === path,
      );
      btn.click();
      await flush();
      assert.equal(bridge.callsOf('unwatch_folder').at(-1).args.path, path);
    }
    assert.equal(doc.getElementById('watched-list').textContent.trim(), 'No folders watched yet');
    assert.deepEqual(toasts(doc), ['Folder removed', 'Folder removed', 'Folder removed']);
  });

  await it(t, 'a failed removal keeps the row', async () => {
    page = makePage();
    signIn(page.app);
    page.app.state.files.watchedFolders = ['/a'];
    page.bridge.on('unwatch_folder', fail('busy'));
    switchPanel(page.app, 'watched');
    page.doc.querySelector('[data-action="removeWatchedFolder"]').click();
    await flush();
    assert.deepEqual(toasts(page.doc), ['Failed: busy']);
    assert.deepEqual(rows(page.doc), ['/a']);
  });
});
