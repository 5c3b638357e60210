import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { truncateMiddle } from '../src/files/files.js';
import { readPageSize } from '../src/files/state.js';
import { mimeIconClass } from '../src/kit/file-icons.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { fail, deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

function entry(i, extra = {}) {
  return {
    id: `f${i}`,
    filename: `file-${i}.txt`,
    mime_type: 'text/plain',
    file_size_formatted: '1 KB',
    created_at: '2026-12-21T11:00:00Z',
    is_public: false,
    ...extra,
  };
}

// A signed-in page showing the Files screen, the list command answering `list` (a value or function).
async function filesPage({ storage = {}, list = { files: [], total: 0 }, state = {} } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  Object.assign(page.app.state.files, state);
  page.bridge.on('list_kitebin_files', list);
  page.bridge.on('projects_request', { status: 200, json: { projects: [] } });
  switchPanel(page.app, 'files');
  await flush();
  return page;
}

const listCalls = () => page.bridge.callsOf('list_kitebin_files').map((c) => c.args);
const click = async (el) => {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
};

test('files: pure rules', () => {
  const sizes = [
    [null, 25],
    ['all', 'all'],
    ['10', 10],
    ['25', 25],
    ['50', 50],
    ['100', 100],
    ['30', 25],
    ['abc', 25],
    ['', 25],
    ['10.5', 25],
  ];
  for (const [stored, size] of sizes) {
    const storage = { get: () => stored };
    assert.equal(readPageSize(storage), size, `stored ${stored}`);
  }
  // A 60-character name ending in .pdf: K = 43, 26 characters, "…", 17 characters, the extension.
  const long = 'a'.repeat(30) + 'b'.repeat(26) + '.pdf';
  assert.equal(truncateMiddle('short.pdf', 48), 'short.pdf');
  assert.equal(truncateMiddle(long, 48), 'a'.repeat(26) + '…' + 'b'.repeat(17) + '.pdf');
  // No extension kept: the only dot is the first character, or the last part is longer than 8.
  for (const name of ['.' + 'x'.repeat(30) + 'y'.repeat(29), 'x'.repeat(30) + 'y'.repeat(20) + '.verylongext']) {
    const out = truncateMiddle(name, 48);
    assert.equal(out, name.slice(0, 29) + '…' + name.slice(-18), name);
  }
  const icons = [
    [undefined, 'bi-file-earmark'],
    ['image/png', 'bi-file-earmark-image'],
    ['video/mp4', 'bi-file-earmark-play'],
    ['audio/mpeg', 'bi-file-earmark-music'],
    ['application/pdf', 'bi-file-earmark-pdf'],
    ['text/csv', 'bi-file-earmark-spreadsheet'],
    ['application/vnd.ms-excel', 'bi-file-earmark-spreadsheet'],
    ['application/msword', 'bi-file-earmark-word'],
    ['application/zip', 'bi-file-earmark-zip'],
    ['application/x-tar', 'bi-file-earmark-zip'],
    ['text/plain', 'bi-file-earmark-text'],
    ['application/octet-stream', 'bi-file-earmark'],
  ];
  for (const [mime, cls] of icons) assert.equal(mimeIconClass(mime), cls, String(mime));
});

test('files: loading and the list', async (t) => {
  await it(t, 'the list command gets the filters as null when empty and limit/offset only by page size', async () => {
    const cases = [
      [{}, {}, { q: null, fileType: null, dateFrom: null, dateTo: null, projectId: null, limit: 25 }],
      [{ pageSize: 'all' }, {}, { q: null, fileType: null, dateFrom: null, dateTo: null, projectId: null }],
      [
        {
          pageSize: 10,
          page: 3,
          search: 'rep',
          type: 'images',
          dateFrom: '2026-01-01',
          dateTo: '2026-02-01',
          projectFilter: 'p1',
        },
        {},
        {
          q: 'rep',
          fileType: 'images',
          dateFrom: '2026-01-01',
          dateTo: '2026-02-01',
          projectId: 'p1',
          limit: 10,
          offset: 20,
        },
      ],
    ];
    for (const [state, storage, args] of cases) {
      await filesPage({ state, storage });
      assert.deepEqual(listCalls(), [args], JSON.stringify(state));
      page.close();
      page = null;
    }
  });

  await it(t, 'the stored page size is read at start', async () => {
    await filesPage({ storage: { kitebinPageSize: '50' } });
    assert.equal(listCalls()[0].limit, 50);
  });

  await it(t, 'header, paging bar and empty states follow the entries, total and filters', async () => {
    const files = (n) => Array.from({ length: n }, (_, i) => entry(i));
    const cases = [
      // [state, reply, header, paging text or null, has delete-all, empty text]
      [{}, { files: [], total: 0 }, null, null, false, 'No files yet'],
      [{ search: 'x' }, { files: [], total: 0 }, null, null, false, 'No files match your filters Clear filters'],
      [{ projectFilter: 'p1' }, { files: [], total: 0 }, null, null, false, 'No files yet'],
      [{ pageSize: 10 }, { files: files(10), total: 11 }, 'Files · 11', 'Page 1 of 2 · 1–10 of 11', false],
      [{ pageSize: 10 }, { files: files(10), total: 10 }, 'Files · 10', null, false],
      [{ pageSize: 'all' }, { files: files(12), total: 12 }, 'Files · 12', 'Showing all 12', false],
      [{ pageSize: 25 }, { files: files(3) }, 'Files · 3', null, false],
      [{ type: 'images' }, { files: files(1), total: 1 }, '1 result (filtered)', null, true],
      [{ dateFrom: '2026-01-01' }, { files: files(2), total: 2 }, '2 results (filtered)', null, true],
      [{ projectFilter: 'p1' }, { files: files(2), total: 2 }, 'Files · 2', null, false],
    ];
    for (const [state, reply, header, paging, delAll, empty] of cases) {
      const { doc } = await filesPage({ state, list: reply });
      const what = JSON.stringify([state, reply.total]);
      const list = doc.getElementById('kitebin-file-list');
      if (empty) assert.equal(text(list), empty, what);
      else {
        assert.equal(text(list.querySelector('.kb-count')), header, what);
        assert.equal(list.querySelectorAll('.kb-row').length, reply.files.length, what);
        assert.equal(text(list.querySelector('.kb-where')) || null, paging, what);
        assert.equal(!!list.querySelector('[data-action="deleteKitebinMatching"]'), delAll, what);
        assert.equal(text(list.querySelector('.kb-unshare-all')), 'Unshare all files');
      }
      page.close();
      page = null;
    }
  });

  await it(t, 'next page loads offset 10 and shows the second page; all sends no limit', async () => {
    const reply = (args) => ({
      files: args.offset ? [entry(10)] : Array.from({ length: 10 }, (_, i) => entry(i)),
      total: 11,
    });
    const { doc, app } = await filesPage({ state: { pageSize: 10 }, list: reply });
    const [, next] = doc.querySelectorAll('.kb-pager button');
    assert.equal(doc.querySelector('.kb-pager button').disabled, true);
    await click(next);
    assert.equal(listCalls().at(-1).offset, 10);
    assert.equal(text(doc.querySelector('.kb-where')), 'Page 2 of 2 · 11–11 of 11');
    assert.equal(doc.querySelectorAll('.kb-pager button')[1].disabled, true);
    const select = doc.getElementById('kitebin-page-size');
    select.value = 'all';
    select.dispatchEvent(new app.win.Event('change', { bubbles: true }));
    await flush();
    assert.equal(app.storage.get('kitebinPageSize'), 'all');
    assert.equal('limit' in listCalls().at(-1), false);
    assert.equal('offset' in listCalls().at(-1), false);
  });

  await it(
    t,
    'two keystrokes within 300 ms send one request with the trimmed text; the type selector loads at once',
    async () => {
      const { doc, app } = await filesPage({ state: { page: 2 } });
      const box = doc.getElementById('kitebin-search-input');
      for (const v of ['ann', '  annual report ']) {
        box.value = v;
        box.dispatchEvent(new app.win.Event('input', { bubbles: true }));
        advance(mock.timers, 200);
      }
      await flush();
      assert.equal(listCalls().length, 1);
      advance(mock.timers, 200);
      await flush();
      assert.equal(listCalls().length, 2);
      assert.equal(listCalls()[1].q, 'annual report');
      assert.equal('offset' in listCalls()[1], false, 'back to page 1');
      const type = doc.getElementById('kitebin-type-filter');
      type.value = 'videos';
      type.dispatchEvent(new app.win.Event('change', { bubbles: true }));
      await flush();
      assert.equal(listCalls().length, 3);
      assert.equal(listCalls()[2].fileType, 'videos');
      assert.ok(visible(doc.getElementById('kitebin-clear-filters-btn')));
      await click(doc.getElementById('kitebin-clear-filters-btn'));
      assert.deepEqual(
        [listCalls()[3].q, listCalls()[3].fileType, box.value, doc.getElementById('kitebin-type-filter').value],
        [null, null, '', ''],
      );
    },
  );

  await it(t, 'a slow earlier reply never replaces the list of a later request', async () => {
    const { doc, bridge, app } = await filesPage({ list: { files: [entry(1)], total: 1 } });
    const slow = deferred();
    const fast = deferred();
    bridge.once(
      'list_kitebin_files',
      () => slow.promise,
      () => fast.promise,
    );
    const type = doc.getElementById('kitebin-type-filter');
    for (const value of ['images', 'videos']) {
      type.value = value;
      type.dispatchEvent(new app.win.Event('change', { bubbles: true }));
    }
    fast.resolve({ files: [entry(9, { filename: 'clip.mp4' })], total: 1 });
    await flush();
    slow.resolve({ files: [entry(5, { filename: 'photo.png' }), entry(6)], total: 2 });
    await flush();
    assert.deepEqual(Array.from(doc.querySelectorAll('.kb-name'), text), ['clip.mp4']);
    assert.equal(doc.getElementById('kitebin-refresh-icon').classList.contains('spinning'), false);
    assert.equal(app.state.files.total, 1);
  });

  await it(t, 'a failed load shows its empty state and a console line; the refresh icon stops', async () => {
    const { doc, logs } = await filesPage({ list: fail('API error: HTTP 500') });
    assert.equal(text(doc.getElementById('kitebin-file-list')), 'Failed to load files');
    assert.ok(logs.some(([lvl, t]) => lvl === 'error' && t === 'Failed to load KiteBin files:'));
    assert.equal(doc.getElementById('kitebin-refresh-icon').classList.contains('spinning'), false);
  });

  await it(t, 'projects fill the selector once per page life; none keeps it hidden', async () => {
    page = makePage();
    signIn(page.app);
    page.bridge.on('list_kitebin_files', { files: [], total: 0 });
    page.bridge.on('projects_request', { status: 200, json: { projects: [{ id: 'p1', name: 'Launch <Q1>' }] } });
    switchPanel(page.app, 'files');
    await flush();
    const sel = page.doc.getElementById('kitebin-project-filter');
    assert.ok(visible(page.doc.getElementById('kitebin-project-filter-wrap')));
    assert.deepEqual(
      Array.from(sel.options, (o) => [o.value, o.textContent]),
      [
        ['', 'All projects'],
        ['p1', 'Launch <Q1>'],
      ],
    );
    switchPanel(page.app, 'files');
    await flush();
    assert.equal(page.bridge.callsOf('projects_request').length, 1);
    assert.deepEqual(page.bridge.callsOf('projects_request')[0].args, {
      args: { method: 'GET', path: '/app/projects' },
    });
  });

  await it(t, 'a name with markup is shown as text and reaches the actions unchanged', async () => {
    const name = '<img src=x onerror=alert(1)> & "q".txt';
    const { doc, bridge } = await filesPage({ list: { files: [entry(1, { filename: name })], total: 1 } });
    assert.equal(doc.querySelector('.kb-row img'), null);
    assert.equal(text(doc.querySelector('.kb-name')), name);
    bridge.on('open_kitebin_file', { action: 'opened' });
    await click(doc.querySelector('.kb-body'));
    assert.deepEqual(bridge.callsOf('open_kitebin_file')[0].args, { id: 'f1', filename: name });
    assert.deepEqual(toasts(doc), [`Opening ${name}…`]);
  });
});

test('files: actions', async (t) => {
  await it(t, 'open: a program that was only shown says what showed it, a failure says so', async () => {
    const cases = [
      [{ action: 'opened' }, ['Opening a.sh…']],
      [
        { action: 'revealed' },
        [
          'Opening a.sh…',
          "a.sh can run code, so it wasn't opened automatically — it's been revealed in your file manager. Open it yourself only if you trust it.",
        ],
      ],
      // No file manager answered: its folder was opened, and the notice says no more.
      [
        { action: 'folder_opened' },
        [
          'Opening a.sh…',
          "a.sh can run code, so it wasn't opened automatically — its folder has been opened instead. Open it yourself only if you trust it.",
        ],
      ],
      [
        fail(
          'Failed to reveal file: no file manager could show it (xdg-open ended with status 3); it is saved at /run/a.sh',
        ),
        [
          'Opening a.sh…',
          'Failed to open: Failed to reveal file: no file manager could show it (xdg-open ended with status 3); it is saved at /run/a.sh',
        ],
      ],
      [fail('Download failed: HTTP 404'), ['Opening a.sh…', 'Failed to open: Download failed: HTTP 404']],
    ];
    for (const [reply, expected] of cases) {
      const { doc, bridge } = await filesPage({ list: { files: [entry(1, { filename: 'a.sh' })], total: 1 } });
      bridge.on('open_kitebin_file', reply);
      await click(doc.querySelector('.kb-icon'));
      assert.deepEqual(toasts(doc), expected);
      page.close();
      page = null;
    }
  });

  await it(t, 'sharing a private file opens the dialog; Unshare there unshares and closes it', async () => {
    const { doc, bridge } = await filesPage({ list: { files: [entry(1), entry(2)], total: 2 } });
    bridge.on('share_kitebin_file', (a) =>
      entry(1, { id: a.id, is_public: true, share_url: 'https://kb.example/s/abc' }),
    );
    bridge.on('unshare_kitebin_file', (a) => entry(1, { id: a.id, is_public: false }));
    await click(doc.querySelector('[data-action="toggleKitebinShare"][data-file-id="f1"]'));
    const modal = doc.getElementById('modal-kitebin-share');
    assert.ok(visible(modal));
    assert.equal(doc.getElementById('modal-kitebin-share-url').value, 'https://kb.example/s/abc');
    assert.equal(doc.getElementById('modal-kitebin-share-filename').textContent, 'file-1.txt');
    const btn = doc.querySelector('[data-action="toggleKitebinShare"][data-file-id="f1"]');
    assert.equal(btn.getAttribute('title'), 'Public — click to manage');
    assert.equal(listCalls().length, 1, 'no reload');
    await click(modal.querySelector('[data-action="unshareKitebinFromModal"]'));
    assert.equal(visible(modal), false);
    assert.deepEqual(
      bridge.callsOf('unshare_kitebin_file').map((c) => c.args),
      [{ id: 'f1' }],
    );
    assert.equal(
      doc.querySelector('[data-action="toggleKitebinShare"][data-file-id="f1"]').getAttribute('title'),
      'Share publicly',
    );
  });

  await it(t, 'the share button of a public file unshares at once; a failure toasts', async () => {
    const { doc, bridge } = await filesPage({
      list: { files: [entry(1, { is_public: true, share_url: 'https://x' })], total: 1 },
    });
    bridge.once('unshare_kitebin_file', entry(1), fail('boom'));
    await click(doc.querySelector('[data-action="toggleKitebinShare"]'));
    assert.equal(doc.getElementById('modal-kitebin-share'), null);
    await click(doc.querySelector('[data-action="toggleKitebinShare"]'));
    assert.deepEqual(
      bridge.callsOf('share_kitebin_file').map((c) => c.args),
      [{ id: 'f1' }],
    );
    bridge.on('share_kitebin_file', fail('boom'));
    await click(doc.querySelector('[data-action="toggleKitebinShare"]'));
    assert.ok(toasts(doc).includes('Share toggle failed: boom'));
  });

  await it(t, 'copy writes the link and reads Copied for 1.5 s', async () => {
    const { doc, bridge, win } = await filesPage({ list: { files: [entry(1)], total: 1 } });
    const written = [];
    Object.defineProperty(win.navigator, 'clipboard', {
      value: { writeText: async (t2) => written.push(t2) },
      configurable: true,
    });
    bridge.on('share_kitebin_file', entry(1, { is_public: true, share_url: 'https://kb.example/s/1' }));
    await click(doc.querySelector('[data-action="toggleKitebinShare"]'));
    const copy = doc.getElementById('modal-kitebin-share-copy');
    await click(copy);
    assert.deepEqual(written, ['https://kb.example/s/1']);
    assert.equal(copy.textContent, ' Copied');
    advance(mock.timers, 1500);
    assert.equal(copy.textContent, ' Copy');
  });

  await it(
    t,
    'deleting one file: exact name in the toast, page 1 and a reload; a failure keeps the overlay',
    async () => {
      const name = 'Q&A <draft>.pdf';
      const { doc, bridge, app } = await filesPage({
        state: { page: 1 },
        list: { files: [entry(1, { filename: name, mime_type: 'application/pdf' })], total: 1 },
      });
      bridge.once('delete_kitebin_file', fail('HTTP 500'));
      await click(doc.querySelector('[data-action="deleteKitebinFile"]'));
      const overlay = doc.getElementById('confirm-delete-overlay');
      assert.ok(visible(overlay));
      assert.deepEqual(
        ['confirm-delete-title', 'confirm-delete-name', 'confirm-delete-sub', 'confirm-delete-btn'].map(
          (id) => doc.getElementById(id).textContent,
        ),
        ['Delete File', name, 'This will permanently remove the file from Files.', 'Delete'],
      );
      assert.ok(doc.getElementById('confirm-delete-icon').classList.contains('bi-file-earmark-pdf'));
      await click(doc.getElementById('confirm-delete-btn'));
      assert.ok(visible(overlay));
      assert.deepEqual(toasts(doc), ['Failed to delete: HTTP 500']);
      assert.equal(doc.getElementById('confirm-delete-btn').disabled, false);
      assert.equal(doc.getElementById('confirm-delete-btn').textContent, 'Delete');
      await click(doc.getElementById('confirm-delete-btn'));
      assert.equal(visible(overlay), false);
      assert.deepEqual(
        bridge.callsOf('delete_kitebin_file').map((c) => c.args),
        [{ id: 'f1' }, { id: 'f1' }],
      );
      assert.equal(toasts(doc).at(-1), `Deleted ${name}`);
      assert.equal(listCalls().length, 2);
      assert.equal(app.state.files.page, 1);
    },
  );

  await it(t, 'the matching deletion names its filter and removes what the list counted', async () => {
    const filters = { search: 'report', type: 'documents', dateTo: '2026-12-01' };
    const { doc, bridge } = await filesPage({ state: filters, list: { files: [entry(1), entry(2)], total: 7 } });
    bridge.on('bulk_delete_kitebin_files_matching', 7);
    await click(doc.querySelector('[data-action="deleteKitebinMatching"]'));
    assert.equal(text(doc.querySelector('.kb-count')), '7 results (filtered)');
    assert.deepEqual(
      ['confirm-delete-title', 'confirm-delete-name', 'confirm-delete-btn'].map(
        (id) => doc.getElementById(id).textContent,
      ),
      [
        'Delete matching files',
        '7 files matching name contains "report", type: documents, to 2026-12-01',
        'Delete 7 files',
      ],
    );
    await click(doc.getElementById('confirm-delete-btn'));
    assert.deepEqual(bridge.callsOf('bulk_delete_kitebin_files_matching')[0].args, {
      q: 'report',
      fileType: 'documents',
      dateFrom: null,
      dateTo: '2026-12-01',
    });
    assert.deepEqual(bridge.callsOf('delete_kitebin_file'), []);
    assert.equal(toasts(doc).at(-1), 'Deleted 7 files');
  });

  await it(
    t,
    "within a project the matching deletion removes that project's files only, the ones counted",
    async () => {
      const state = { search: 'report', projectFilter: 'p9', pageSize: 10 };
      const inProject = [1, 2, 3].map((i) => entry(i, { project: { id: 'p9', name: 'Launch' } }));
      const { doc, bridge } = await filesPage({
        state,
        list: (args) => (args.limit ? { files: inProject.slice(0, 2), total: 3 } : { files: inProject, total: 3 }),
      });
      bridge.on('projects_request', { status: 200, json: { projects: [{ id: 'p9', name: 'Launch' }] } });
      page.app.state.files.projectsForFilter = [{ id: 'p9', name: 'Launch' }];
      bridge.on('delete_kitebin_file', (args) => (args.id === 'f3' ? fail('HTTP 500') : null));
      await click(doc.querySelector('[data-action="deleteKitebinMatching"]'));
      assert.equal(
        doc.getElementById('confirm-delete-name').textContent,
        '3 files matching name contains "report", in project Launch',
      );
      await click(doc.getElementById('confirm-delete-btn'));
      assert.deepEqual(bridge.callsOf('bulk_delete_kitebin_files_matching'), []);
      assert.deepEqual(listCalls().at(-2), {
        q: 'report',
        fileType: null,
        dateFrom: null,
        dateTo: null,
        projectId: 'p9',
      });
      assert.deepEqual(
        bridge.callsOf('delete_kitebin_file').map((c) => c.args.id),
        ['f1', 'f2', 'f3'],
      );
      // The third failed: the error shows and the list is read again for what is left.
      assert.equal(toasts(doc).at(-1), 'Failed to delete: HTTP 500');
      assert.equal(listCalls().at(-1).limit, 10);
    },
  );

  await it(t, 'unshare all: confirmation, count toast, reload; a failure toasts', async () => {
    const cases = [
      [1, 'Unshared 1 file.'],
      [3, 'Unshared 3 files.'],
      [fail('nope'), 'Failed to unshare: nope'],
    ];
    for (const [reply, toast] of cases) {
      const { doc, bridge } = await filesPage({ list: { files: [entry(1)], total: 1 } });
      bridge.on('unshare_all_kitebin_files', reply);
      await click(doc.querySelector('.kb-unshare-all'));
      assert.equal(doc.getElementById('modal-confirm-title').textContent, 'Unshare all files?');
      assert.equal(bridge.callsOf('unshare_all_kitebin_files').length, 0);
      await click(doc.getElementById('modal-confirm-btn'));
      assert.equal(toasts(doc).at(-1), toast);
      assert.equal(listCalls().length, typeof reply === 'number' ? 2 : 1);
      page.close();
      page = null;
    }
  });

  await it(t, 'send to agent: prefilled text, empty text does nothing, Enter sends the quick task', async () => {
    const { doc, bridge, app } = await filesPage({ list: { files: [entry(1, { filename: 'plan.md' })], total: 1 } });
    bridge.on('list_inbox_items', []);
    await click(doc.querySelector('[data-action="sendFileToAgent"]'));
    const overlay = doc.getElementById('send-file-overlay');
    const input = doc.getElementById('send-file-task-input');
    assert.ok(visible(overlay));
    assert.equal(input.value, 'Working with the file plan.md perform the following task: ');
    input.value = '   ';
    await click(overlay.querySelector('[data-action="sendFileTaskExecute"]'));
    assert.ok(visible(overlay));
    assert.equal(bridge.callsOf('submit_to_inbox').length, 0);
    input.value = 'Working with plan.md summarise it ';
    const key = (shiftKey) =>
      input.dispatchEvent(new app.win.KeyboardEvent('keydown', { key: 'Enter', shiftKey, bubbles: true }));
    key(true);
    await flush();
    assert.equal(bridge.callsOf('submit_to_inbox').length, 0, 'Shift+Enter adds a line');
    key(false);
    await flush();
    assert.equal(visible(overlay), false);
    const sent = bridge.callsOf('submit_to_inbox')[0].args.payload;
    assert.equal(sent.selected_text, 'Working with plan.md summarise it');
    assert.deepEqual(sent.payload, { text: 'Working with plan.md summarise it', source: 'desktop-app' });
    assert.equal(sent.intent, 'desktop-quick-task');
    assert.deepEqual(toasts(doc), ['Task sent to agent']);
    assert.deepEqual(bridge.callsOf('track_analytics').at(-1).args, {
      eventName: 'desktop_quick_task_sent',
      properties: { has_source_url: false },
    });
  });

  await it(t, 'the project button names the project, also the one the list is filtered by', async () => {
    const cases = [
      [
        {},
        { files: [entry(1, { project: { id: 'p1', name: 'Launch' } }), entry(2)], total: 2 },
        ['Project: Launch', 'Add to project'],
      ],
      [
        { projectFilter: 'p2', projectsForFilter: [{ id: 'p2', name: 'Research' }] },
        { files: [entry(3)], total: 1 },
        ['Project: Research'],
      ],
    ];
    for (const [state, list, titles] of cases) {
      const { doc } = await filesPage({ list, state });
      const buttons = Array.from(doc.querySelectorAll('[data-action="kitebinAssignProject"]'));
      assert.deepEqual(
        buttons.map((b) => b.getAttribute('title')),
        titles,
      );
      assert.deepEqual(
        buttons.map((b) => b.classList.contains('active')),
        titles.map((x) => x.startsWith('Project:')),
      );
      page.close();
      page = null;
    }
  });
});
