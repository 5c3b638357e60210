import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { sizeText, slugify, listQuery, validSort, pagesState } from '../src/pages/state.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance as tick, signIn, NOW, pageTest } from '../test-support/page.js';
import { fail, deferred } from '../test-support/fake-bridge.js';
import { fakeRecognition } from '../test-support/fake-recognition.js';

let page;
const it = pageTest;

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
async function advance(ms) {
  tick(mock.timers, ms);
  await flush();
}
const reply = (status, json) => ({ status, json });
const pageCalls = () => page.bridge.callsOf('pages_request').map((c) => c.args.args);

async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
function type(el, value) {
  el.value = value;
  el.dispatchEvent(new page.win.Event('input', { bubbles: true }));
}
function key(k, target) {
  const e = new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  (target ?? page.doc.body).dispatchEvent(e);
  return e;
}

const P1 = {
  id: 'p1',
  title: 'Launch plan',
  slug: 'launch-plan',
  content_size: 2048,
  updated_at: new Date(NOW - 3 * 3600_000).toISOString(),
};
const P2 = {
  id: 'p2',
  title: '',
  slug: 'x',
  content_size: 5,
  updated_at: new Date(NOW - 30 * 3600_000).toISOString(),
  deletable: false,
  is_global: true,
  is_public: true,
};

// A pages service: the list, single pages by id, and every other call answering 200 {}.
function service(pages = [P1, P2], { advanced = {}, projects = [], full = {} } = {}) {
  page.bridge.on('theme_request', (a) =>
    a.args.method === 'GET' ? reply(200, { advanced_settings: advanced }) : reply(200, {}),
  );
  page.bridge.on('projects_request', reply(200, { projects }));
  page.bridge.on('pages_request', ({ args }) => {
    // Fresh copies each time, as the bridge answers.
    if (args.method === 'GET' && args.path.startsWith('/app/pages?'))
      return reply(200, { pages: pages.map((p) => ({ ...p })), total: pages.length });
    const m = /^\/app\/pages\/([^/?]+)$/.exec(args.path);
    if (args.method === 'GET' && m) {
      const base = pages.find((p) => p.id === m[1]);
      return base
        ? reply(200, { page: { content: '# Hi', ...base, ...(full[m[1]] ?? {}) } })
        : reply(404, { error: 'not found' });
    }
    if (args.method === 'POST' && args.path === '/app/pages')
      return reply(200, { page: { id: 'new1', title: args.body.title, slug: '' } });
    if (args.method === 'PUT' && m)
      return reply(200, { page: { slug: args.body.slug || 'srv-slug', content_size: args.body.content.length } });
    return reply(200, {});
  });
}

async function pagesPage(opts = {}) {
  page = makePage({ storage: opts.storage ?? {} });
  signIn(page.app);
  service(opts.pages, opts);
  switchPanel(page.app, 'pages');
  await flush();
  return page;
}

// Waits for the rich editor's mounts to end. The test DOM cannot host the rich editor, so its first
// mount fails and the editor falls back to the raw text area for the rest of the page's run.
async function settle() {
  let seen;
  while (pagesState(page.app).mounting !== seen) {
    seen = pagesState(page.app).mounting;
    await seen;
    await flush();
  }
}

async function openP1(content = '# Hi') {
  await pagesPage({ full: { p1: { content } } });
  await click($('.pages-row[data-page-id="p1"]'));
  await settle();
}

test('pages: derived values', () => {
  const sizes = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [undefined, '0 B'],
    ['12', '0 B'],
  ];
  for (const [n, want] of sizes) assert.equal(sizeText(n), want, String(n));
  const slugs = [
    ['Über Café 2024!', 'uber-cafe-2024'],
    ['  --Hello,  World--  ', 'hello-world'],
    ['', ''],
    ['a'.repeat(90), 'a'.repeat(80)],
    ['Ｆｕｌｌ width', 'full-width'],
  ];
  for (const [t, want] of slugs) assert.equal(slugify(t), want, t);
  const queries = [
    [{ search: '', projectFilter: '', sort: 'updated' }, '/app/pages?sort=updated&limit=500'],
    [
      { search: 'a b&c', projectFilter: 'pr/1', sort: 'title_asc' },
      '/app/pages?q=a%20b%26c&projectId=pr%2F1&sort=title_asc&limit=500',
    ],
    [{ search: '', projectFilter: 'x', sort: 'size_desc' }, '/app/pages?projectId=x&sort=size_desc&limit=500'],
  ];
  for (const [s, want] of queries) assert.equal(listQuery(s), want);
  assert.deepEqual(['created', 'bogus', undefined, 'size_asc'].map(validSort), [
    'created',
    'updated',
    'updated',
    'size_asc',
  ]);
});

test('pages: the list', async (t) => {
  await it(t, 'rows show title, badges, slug, size and time; footer counts and stored sort is used', async () => {
    await pagesPage({ advanced: { pages_sort: 'title_desc' } });
    const rows = $$('.pages-row');
    assert.deepEqual(
      rows.map((r) => text(r.querySelector('.pages-row-title'))),
      ['Launch plan', 'Untitled'],
    );
    assert.equal(text(rows[0].querySelector('.pages-row-meta')), 'launch-plan·2.0 KB·3h ago');
    assert.equal(text(rows[1].querySelector('.pages-row-meta')), 'x·5 B·yesterday');
    assert.deepEqual(
      Array.from(rows[1].querySelectorAll('.pages-badge'), (b) => b.getAttribute('title')),
      ['System page — cannot be deleted (you can still edit it)', 'Global page', 'Shared'],
    );
    assert.equal(text($('.pages-footer')), '2 pages·Unshare all');
    assert.equal(pageCalls()[0].path, '/app/pages?sort=title_desc&limit=500');
    assert.equal(text($('#pages-sort-menu .active')), 'Title Z→A');
    assert.equal(text($('.pages-placeholder')), 'Select a page on the left, or click New page to start.');
  });

  await it(t, 'empty states, unknown stored sort, total 0 counts rows', async () => {
    const cases = [
      [[], '', 'No pages yet. Click “New page” to start.'],
      [[], 'zzz', 'No pages match your search.'],
    ];
    for (const [pages, search, want] of cases) {
      await pagesPage({ pages, advanced: { pages_sort: 'weird' } });
      if (search) {
        type($('#pages-search'), search);
        await advance(250);
        await flush();
        assert.equal(pageCalls().at(-1).path, `/app/pages?q=${search}&sort=updated&limit=500`);
      }
      assert.equal(text($('.pages-empty')), want);
      assert.equal(text($('#pages-sort-menu .active')), 'Recently updated');
      page.close();
    }
    page = makePage();
    signIn(page.app);
    service();
    page.bridge.on('pages_request', reply(200, { pages: [P1, P2, { id: 'p3', title: 'c' }], total: 0 }));
    switchPanel(page.app, 'pages');
    await flush();
    assert.equal(text($('.pages-footer span')), '3 pages');
  });

  await it(t, 'search waits 250 ms after the last keystroke', async () => {
    await pagesPage();
    const before = pageCalls().length;
    type($('#pages-search'), 'la');
    await advance(200);
    type($('#pages-search'), 'lau');
    await advance(200);
    assert.equal(pageCalls().length, before);
    await advance(60);
    await flush();
    assert.equal(pageCalls().length, before + 1);
    assert.match(pageCalls().at(-1).path, /q=lau/);
  });

  await it(t, 'a failed load empties the list and says why', async () => {
    await pagesPage();
    page.bridge.on('pages_request', reply(500, { error: 'boom' }));
    await page.app.actions.get('pagesBoot')(page.app);
    assert.deepEqual(toasts(page.doc), ['Could not load pages. boom']);
    assert.equal(text($('.pages-empty')), 'No pages yet. Click “New page” to start.');
  });

  await it(t, 'choosing a sort reloads and stores it; the same key does nothing', async () => {
    await pagesPage();
    await click($('#pages-sort-btn'));
    assert.ok(!$('#pages-sort-menu').classList.contains('hidden'));
    await click($('[data-sort="size_asc"]'));
    assert.equal(pageCalls().at(-1).path, '/app/pages?sort=size_asc&limit=500');
    const posts = page.bridge.callsOf('theme_request').filter((c) => c.args.args.method === 'POST');
    assert.deepEqual(
      posts.map((c) => c.args.args.body),
      [{ pages_sort: 'size_asc' }],
    );
    const n = pageCalls().length;
    await click($('[data-sort="size_asc"]'));
    assert.equal(pageCalls().length, n);
  });

  await it(t, 'the project filter shows only with projects and reloads with the choice', async () => {
    await pagesPage();
    assert.ok($('#pages-project-filter').classList.contains('hidden'));
    page.close();
    await pagesPage({ projects: [{ id: 'pr1', name: 'Launch' }] });
    const sel = $('#pages-project-filter');
    assert.ok(!sel.classList.contains('hidden'));
    assert.deepEqual(
      Array.from(sel.options, (o) => o.textContent),
      ['All projects', 'Launch'],
    );
    sel.value = 'pr1';
    sel.dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    assert.equal(pageCalls().at(-1).path, '/app/pages?projectId=pr1&sort=updated&limit=500');
    assert.equal(page.bridge.callsOf('projects_request').length, 1);
  });
});

test('pages: opening, creating, closing', async (t) => {
  await it(t, 'opening shows the page; returning to the screen keeps it and the search', async () => {
    await openP1('hello');
    assert.equal($('#pages-title').value, 'Launch plan');
    assert.equal($('#pages-content').value, 'hello');
    assert.ok($('.pages-row.active'));
    type($('#pages-search'), 'la');
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'pages');
    await flush();
    assert.equal($('#pages-title').value, 'Launch plan');
    assert.equal($('#pages-search').value, 'la');
  });

  await it(t, 'a failed open keeps the previous page and says why', async () => {
    await openP1();
    page.bridge.once('pages_request', reply(200, {}));
    await page.app.screens.pages.openPage('p2');
    assert.deepEqual(toasts(page.doc), ['Could not open page. Page not found']);
    assert.equal($('#pages-title').value, 'Launch plan');
  });

  await it(t, 'new page titles and their create bodies', async () => {
    const cases = [
      [undefined, 'Untitled'],
      ['   ', 'Untitled'],
      ['  Notes ', 'Notes'],
    ];
    for (const [arg, want] of cases) {
      await pagesPage();
      await page.app.screens.pages.newPage(arg);
      const post = pageCalls().find((c) => c.method === 'POST');
      assert.deepEqual(post.body, { title: want, content: '' });
      assert.equal($$('.pages-row')[0].getAttribute('data-page-id'), 'new1');
      assert.equal(page.doc.activeElement, $('#pages-title'));
      page.close();
    }
    page = null;
  });

  await it(t, 'create failures', async () => {
    await pagesPage();
    page.bridge.once('pages_request', reply(200, { page: {} }), reply(500, {}));
    await page.app.screens.pages.newPage('x');
    await page.app.screens.pages.newPage('y');
    assert.deepEqual(toasts(page.doc), ['Could not create page. Create failed', 'Could not create page. HTTP 500']);
  });
});

test('pages: editing and saving', async (t) => {
  await it(
    t,
    'a new page slug follows the title; an opened page keeps its slug; a cleared slug follows again',
    async () => {
      await pagesPage();
      await page.app.screens.pages.newPage('x');
      await settle();
      type($('#pages-title'), 'Über Café 2024!');
      assert.equal($('#pages-slug').value, 'uber-cafe-2024');
      page.close();
      await openP1();
      type($('#pages-title'), 'Other');
      assert.equal($('#pages-slug').value, 'launch-plan');
      type($('#pages-slug'), '');
      type($('#pages-title'), 'New Name');
      assert.equal($('#pages-slug').value, 'new-name');
    },
  );

  await it(t, 'five edits within 800 ms send one save with the whole page', async () => {
    await openP1('a');
    for (const v of ['ab', 'abc', 'abcd', 'abcde', 'abcdef']) {
      type($('#pages-content'), v);
      await advance(100);
    }
    assert.equal(text($('#pages-save-state')), 'Unsaved');
    await advance(800);
    await flush();
    const puts = pageCalls().filter((c) => c.method === 'PUT');
    assert.deepEqual(puts, [
      { method: 'PUT', path: '/app/pages/p1', body: { title: 'Launch plan', content: 'abcdef', slug: 'launch-plan' } },
    ]);
    assert.equal(text($('#pages-save-state')), 'Saved');
    assert.equal(text($('.pages-row.active .pages-row-meta')).split('·')[1], '6 B');
  });

  await it(t, 'a failed save shows "Save failed"; the next keystroke schedules again', async () => {
    await openP1();
    page.bridge.once('pages_request', reply(500, { error: 'x' }));
    type($('#pages-content'), 'one');
    await advance(800);
    await flush();
    assert.equal(text($('#pages-save-state')), 'Save failed');
    assert.ok($('#pages-save-state').classList.contains('error'));
    type($('#pages-content'), 'two');
    await advance(800);
    await flush();
    assert.equal(text($('#pages-save-state')), 'Saved');
  });

  await it(t, 'closing while unsaved saves first; switching pages saves A to A and shows B', async () => {
    await openP1();
    type($('#pages-content'), 'closing edit');
    await click($('[data-action="pagesBack"]'));
    assert.equal(pageCalls().filter((c) => c.method === 'PUT')[0].body.content, 'closing edit');
    assert.ok($('.pages-placeholder'));
    await click($('.pages-row[data-page-id="p1"]'));
    type($('#pages-content'), 'A edit');
    await click($('.pages-row[data-page-id="p2"]'));
    const puts = pageCalls().filter((c) => c.method === 'PUT');
    assert.deepEqual([puts.at(-1).path, puts.at(-1).body.content], ['/app/pages/p1', 'A edit']);
    assert.equal($('#pages-content').value, '# Hi');
  });

  await it(t, 'a list reload while editing keeps the unsaved text and the search focus', async () => {
    await openP1('start');
    type($('#pages-content'), 'typed but unsaved');
    $('#pages-search').focus();
    type($('#pages-search'), 'la');
    await advance(250);
    assert.equal($('#pages-content').value, 'typed but unsaved');
    assert.equal(page.doc.activeElement, $('#pages-search'));
  });

  await it(t, 'preview renders, edit returns to the text', async () => {
    await openP1('**bold**');
    await click($('[data-action="pagesTogglePreview"]'));
    assert.match(text($('#pages-preview')), /bold/);
    await click($('[data-action="pagesTogglePreview"]'));
    assert.equal($('#pages-content').value, '**bold**');
  });

  await it(t, 'improve: empty, a rewrite with undo, an equal rewrite, a failure', async () => {
    await openP1('  ');
    await click($('#pages-improve-btn'));
    assert.deepEqual(toasts(page.doc), ['Write something first.']);
    page.close();
    await openP1('draft');
    page.bridge.once('pages_request', reply(200, { improved: 'better' }));
    await click($('#pages-improve-btn'));
    assert.deepEqual(pageCalls().at(-1).body, { content: 'draft', title: 'Launch plan' });
    assert.equal($('#pages-content').value, 'better');
    assert.ok(!$('#pages-undo-improve').classList.contains('hidden'));
    await click($('#pages-undo-improve'));
    assert.equal($('#pages-content').value, 'draft');
    assert.ok($('#pages-undo-improve').classList.contains('hidden'));
    page.bridge.once('pages_request', reply(200, { improved: 'draft' }));
    await click($('#pages-improve-btn'));
    assert.ok($('#pages-undo-improve').classList.contains('hidden'), 'an equal rewrite offers no undo');
    page.bridge.once('pages_request', fail('offline'));
    await click($('#pages-improve-btn'));
    assert.equal(toasts(page.doc).at(-1), 'offline');
  });
});

test('pages: no edit is lost', async (t) => {
  const puts = () =>
    pageCalls()
      .filter((c) => c.method === 'PUT')
      .map((c) => c.body.content);
  const label = () => text($('#pages-save-state'));

  await it(t, 'an edit made while a save is on its way stays unsaved and is sent after it', async () => {
    await openP1('a');
    const first = deferred();
    page.bridge.once('pages_request', () => first.promise);
    type($('#pages-content'), 'one');
    await advance(800);
    assert.equal(label(), 'Saving…');
    type($('#pages-content'), 'one two');
    first.resolve(reply(200, { page: { slug: 'launch-plan', content_size: 3 } }));
    await flush();
    assert.equal(label(), 'Unsaved', 'the first save does not mark the later edit saved');
    await advance(800);
    assert.deepEqual(puts(), ['one', 'one two']);
    assert.equal(label(), 'Saved');
  });

  await it(t, 'a timer that runs out while a save is on its way waits for it, so saves arrive in order', async () => {
    await openP1('a');
    const first = deferred();
    page.bridge.once('pages_request', () => first.promise);
    type($('#pages-content'), 'one');
    await advance(800);
    type($('#pages-content'), 'two');
    await advance(800);
    assert.deepEqual(puts(), ['one'], 'the second save waits');
    first.resolve(reply(200, {}));
    await flush();
    assert.deepEqual(puts(), ['one', 'two']);
    assert.equal(label(), 'Saved');
  });

  await it(t, 'a flush after a failed save sends the page again', async () => {
    await openP1('a');
    page.bridge.once('pages_request', reply(500, { error: 'boom' }));
    type($('#pages-content'), 'kept');
    await advance(800);
    assert.equal(label(), 'Save failed');
    $('#pages-slug').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    assert.deepEqual(puts(), ['kept', 'kept']);
    assert.equal(label(), 'Saved');
  });

  await it(
    t,
    'closing or switching after a failed save saves first; a save that fails again keeps the page open',
    async () => {
      for (const leave of [
        () => click($('[data-action="pagesBack"]')),
        () => click($('.pages-row[data-page-id="p2"]')),
      ]) {
        await openP1('a');
        page.bridge.once('pages_request', reply(500, { error: 'boom' }), reply(500, { error: 'still down' }));
        type($('#pages-content'), 'precious');
        await advance(800);
        await leave();
        assert.deepEqual(toasts(page.doc), ['Could not save page. still down']);
        assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p1');
        assert.equal($('#pages-content').value, 'precious');
        assert.equal(label(), 'Save failed');
        await leave();
        assert.deepEqual(puts(), ['precious', 'precious', 'precious']);
        assert.notEqual($('#pages-editor')?.getAttribute('data-page-id'), 'p1');
        page.close();
      }
      page = null;
    },
  );
});

test('pages: dictation', async (t) => {
  async function withSpeech(content) {
    const speech = fakeRecognition();
    await pagesPage({ full: { p1: { content } } });
    page.win.SpeechRecognition = speech.FakeRecognition;
    await click($('.pages-row[data-page-id="p1"]'));
    await settle();
    return speech;
  }
  const select = (from, to) => $('#pages-content').setSelectionRange(from, to);

  await it(t, 'offered only where the web view recognises speech', async () => {
    await openP1();
    assert.equal($('#pages-dictate-btn'), null);
  });

  await it(t, 'what it hears replaces the selection, after a blank where needed, and is saved', async () => {
    const { made } = await withSpeech('Hello there');
    assert.equal(text($('#pages-dictate-btn')), 'Dictate');
    await click($('#pages-dictate-btn'));
    assert.equal(made[0].continuous, true);
    assert.equal(text($('#pages-dictate-btn')), 'Stop');
    assert.equal($('#pages-dictate-btn').title, 'Stop dictation');
    select(5, 11);
    made[0].hear([['world']]);
    assert.equal($('#pages-content').value, 'Hello world');
    assert.equal($('#pages-content').selectionStart, 11);
    assert.equal(page.doc.activeElement, $('#pages-content'));
    select(0, 5);
    made[0].hear([['Hi']]);
    assert.equal($('#pages-content').value, 'Hi world', 'nothing before it: no blank');
    await advance(800);
    assert.equal(
      pageCalls()
        .filter((c) => c.method === 'PUT')
        .at(-1).body.content,
      'Hi world',
    );
    await click($('#pages-dictate-btn'));
    assert.equal(made[0].stopped, 1, 'a second click stops it');
    made[0].end();
    assert.equal(text($('#pages-dictate-btn')), 'Dictate');
  });

  await it(t, 'the preview ends it at once; what it still hears is dropped', async () => {
    const { made } = await withSpeech('Text');
    await click($('#pages-dictate-btn'));
    await click($('[data-action="pagesTogglePreview"]'));
    assert.equal(made[0].aborted, 1);
    made[0].hear([['too late']]);
    await advance(800);
    assert.ok(
      pageCalls()
        .filter((c) => c.method === 'PUT')
        .every((c) => !c.body.content.includes('too late')),
    );
  });

  // Leaving the page (closing it, or opening or creating another) stops dictation before the save.
  const leaves = [
    ['closing the page', () => $('[data-action="pagesBack"]').click(), () => assert.ok($('.pages-placeholder'))],
    [
      'opening another page',
      () => $('.pages-row[data-page-id="p2"]').click(),
      () => assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p2'),
    ],
  ];
  for (const [name, leave, left] of leaves) {
    await it(
      t,
      `${name} stops it first: what it heard up to its end is saved with the page, nothing later`,
      async () => {
        const { made } = await withSpeech('Text');
        await click($('#pages-dictate-btn'));
        leave();
        await flush();
        assert.equal(made[0].stopped, 1, 'stopped, not dropped');
        assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p1', 'still open while it ends');
        made[0].hear([['last words']]);
        made[0].end();
        await flush();
        left();
        const puts = pageCalls().filter((c) => c.method === 'PUT');
        assert.deepEqual(
          puts.map((c) => [c.path, c.body.content]),
          [['/app/pages/p1', 'Text last words']],
        );
        made[0].hear([['too late']]);
        await advance(800);
        assert.equal(pageCalls().filter((c) => c.method === 'PUT').length, 1);
      },
    );
  }

  await it(t, 'a recogniser that never ends is dropped after a moment, and the page closes', async () => {
    const { made } = await withSpeech('Text');
    await click($('#pages-dictate-btn'));
    $('[data-action="pagesBack"]').click();
    await flush();
    assert.ok(!$('.pages-placeholder'));
    await advance(1500);
    assert.equal(made[0].aborted, 1);
    assert.ok($('.pages-placeholder'));
  });
});

test('pages: the editor falls back to raw Markdown', async (t) => {
  await it(t, 'a rich editor that fails to mount leaves the raw text area for the run, with no switch', async () => {
    await openP1('# Hi');
    assert.ok(
      page.logs.some(
        ([level, line]) => level === 'error' && line === '[Pages] Crepe failed to mount; using raw markdown editor.',
      ),
    );
    assert.equal($('#pages-raw-btn'), null);
    assert.ok($('#pages-rich').classList.contains('hidden'));
    const raw = $('#pages-content');
    assert.ok(!raw.classList.contains('hidden'));
    assert.equal(
      raw.placeholder,
      '# Start typing markdown…\n\nUse **bold**, _italic_, `code`, headings, lists, links…',
    );
    assert.equal(raw.value, '# Hi');
    await page.app.screens.pages.newPage('Next');
    await settle();
    assert.equal($('#pages-raw-btn'), null, 'a new page stays raw after a failure');
    assert.ok(!$('#pages-content').classList.contains('hidden'));
    assert.equal(page.logs.filter(([level]) => level === 'error').length, 1, 'it is not tried again');
  });
});

test('pages: page actions', async (t) => {
  await it(t, 'delete asks and deletes; system and global pages cannot be deleted', async () => {
    await openP1();
    await click($('#pages-delete-btn'));
    assert.equal(text(page.doc.getElementById('modal-confirm-msg')), 'Delete “Launch plan”? This cannot be undone.');
    await click(page.doc.getElementById('modal-confirm-btn'));
    assert.ok(pageCalls().some((c) => c.method === 'DELETE' && c.path === '/app/pages/p1'));
    assert.ok($('.pages-placeholder'));
    await click($('.pages-row[data-page-id="p2"]'));
    assert.ok($('#pages-delete-btn').disabled);
    key('d');
    await flush();
    assert.ok(!page.doc.getElementById('modal-confirm').open);
  });

  await it(t, 'making global: length limit, confirmation, unsetting', async () => {
    const cases = [
      ['a'.repeat(8001), 'Global page content must be 8000 characters or fewer (currently 8001).', false],
      ['a'.repeat(8000), null, true],
    ];
    for (const [content, toast, asks] of cases) {
      await openP1(content);
      await click($('[data-action="pagesToggleGlobal"]'));
      assert.deepEqual(toasts(page.doc), toast ? [toast] : []);
      assert.equal(page.doc.getElementById('modal-confirm').open, asks);
      if (asks) {
        await click(page.doc.getElementById('modal-confirm-btn'));
        assert.equal(pageCalls().at(-1).path, '/app/pages/p1/global');
        assert.equal(text($('[data-action="pagesToggleGlobal"]')), 'Unset global');
        await click($('[data-action="pagesToggleGlobal"]'));
        assert.deepEqual(pageCalls().at(-1), { method: 'DELETE', path: '/app/pages/p1/global' });
        assert.equal(text($('[data-action="pagesToggleGlobal"]')), 'Make global');
      } else assert.ok(!pageCalls().some((c) => c.path.endsWith('/global')));
      page.close();
    }
    page = null;
  });

  await it(t, 'sharing shows the link and copies it; unsharing hides it; failures say why', async () => {
    await openP1();
    page.bridge.once('pages_request', reply(200, { page: { share_url: 'https://x.test/p/1' } }));
    await click($('[data-action="pagesToggleShare"]'));
    assert.equal(text($('.pages-share-row a')), 'https://x.test/p/1');
    let copied = null;
    page.win.navigator.clipboard.writeText = async (v) => {
      copied = v;
    };
    await click($('[data-action="pagesCopyShareUrl"]'));
    assert.equal(copied, 'https://x.test/p/1');
    await click($('[data-action="pagesToggleShare"]'));
    assert.deepEqual(pageCalls().at(-1), { method: 'DELETE', path: '/app/pages/p1/share' });
    assert.equal($('.pages-share-row'), null);
    page.bridge.once('pages_request', reply(403, { error: 'nope' }));
    await click($('[data-action="pagesToggleShare"]'));
    assert.deepEqual(toasts(page.doc), ['Link copied', 'Could not update sharing. nope']);
  });

  await it(t, 'unshare all asks, posts and reloads', async () => {
    await pagesPage();
    await click($('[data-action="pagesUnshareAll"]'));
    assert.equal(text(page.doc.getElementById('modal-confirm-title')), 'Unshare all pages');
    await click(page.doc.getElementById('modal-confirm-btn'));
    const paths = pageCalls().map((c) => c.path);
    assert.equal(paths.at(-2), '/app/pages/share/disable-all');
    assert.match(paths.at(-1), /^\/app\/pages\?/);
    assert.deepEqual(toasts(page.doc), ['All pages unshared']);
  });

  await it(t, 'memory page hides project and global and explains itself; tasks referencing it are chips', async () => {
    await pagesPage({ full: { p1: { system_name: 'memory', referencing_tasks: [{ id: 't9', title: 'Do it' }] } } });
    await click($('.pages-row[data-page-id="p1"]'));
    assert.equal($('[data-action="pagesToggleGlobal"]'), null);
    assert.equal($('[data-action="pagesDesktopOpenProjectPicker"]'), null);
    assert.equal(text($('.pages-memory-title')), 'How Memory works');
    assert.equal($('.pages-task-chip').getAttribute('title'), 'Do it');
  });
});

test('pages: keys and shortcuts card', async (t) => {
  await it(t, 'N creates, S focuses search, keys in fields or with modifiers are ignored', async () => {
    await pagesPage();
    key('s');
    assert.equal(page.doc.activeElement, $('#pages-search'));
    key('n', $('#pages-search'));
    await flush();
    assert.ok(!pageCalls().some((c) => c.method === 'POST'));
    page.doc.activeElement.blur();
    key('N');
    await flush();
    assert.ok(pageCalls().some((c) => c.method === 'POST'));
  });

  await it(t, 'the card hides and returns, stored in web storage', async () => {
    await pagesPage();
    assert.ok($('.pages-shortcuts'));
    await click($('.pages-shortcuts [title="Hide shortcuts"]'));
    assert.equal(page.win.localStorage.getItem('qm_pages_shortcuts_dismissed'), '1');
    assert.deepEqual(toasts(page.doc), ['Press ? to show shortcuts again']);
    assert.equal($('.pages-shortcuts'), null);
    key('?');
    assert.equal(page.win.localStorage.getItem('qm_pages_shortcuts_dismissed'), '0');
    assert.ok($('.pages-shortcuts'));
  });

  await it(t, 'focus mode collapses the sidebar and Escape leaves it', async () => {
    await openP1();
    await click($('[data-action="pagesToggleFocus"]'));
    assert.ok($('#pages-root').classList.contains('pages-focus'));
    key('Escape');
    await flush();
    assert.ok(!$('#pages-root').classList.contains('pages-focus'));
  });
});

test('pages: late replies, one picture of a page, and copies that say what happened', async (t) => {
  const rowBadges = (id) =>
    Array.from(page.doc.querySelectorAll(`.pages-row[data-page-id="${id}"] .pages-badge`), (b) =>
      b.getAttribute('title'),
    );

  await it(t, 'a list for an earlier search that answers last leaves the newer list', async () => {
    await pagesPage();
    const slow = deferred();
    page.bridge.once('pages_request', () => slow.promise);
    type($('#pages-search'), 'la');
    await advance(250);
    page.bridge.once('pages_request', reply(200, { pages: [P2], total: 1 }));
    type($('#pages-search'), 'sys');
    await advance(250);
    assert.deepEqual(
      $$('.pages-row').map((r) => r.getAttribute('data-page-id')),
      ['p2'],
    );
    slow.resolve(reply(200, { pages: [P1], total: 1 }));
    await flush();
    assert.deepEqual(
      $$('.pages-row').map((r) => r.getAttribute('data-page-id')),
      ['p2'],
    );
  });

  await it(t, 'the page opened last is the one shown, whatever order the reads answer in', async () => {
    await pagesPage();
    const slow = deferred();
    page.bridge.once('pages_request', () => slow.promise);
    $('.pages-row[data-page-id="p1"]').click();
    await flush();
    await click($('.pages-row[data-page-id="p2"]'));
    assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p2');
    slow.resolve(reply(200, { page: { ...P1, content: 'late' } }));
    await flush();
    assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p2');
    assert.equal(pagesState(page.app).current.id, 'p2');
  });

  await it(t, 'a page created while another was opened is listed, and the one opened stays shown', async () => {
    await pagesPage();
    const slow = deferred();
    page.bridge.once('pages_request', () => slow.promise);
    $('[data-action="pagesNew"]').click();
    await flush();
    await click($('.pages-row[data-page-id="p2"]'));
    slow.resolve(reply(200, { page: { id: 'new1', title: 'Untitled', slug: '' } }));
    await flush();
    assert.equal($('#pages-editor').getAttribute('data-page-id'), 'p2');
    assert.ok($('.pages-row[data-page-id="new1"]'), 'the new page is listed');
  });

  const moves = [
    [
      'another page opened',
      () => $('.pages-row[data-page-id="p2"]').click(),
      reply(200, { page: { ...P2, content: 'second' } }),
      'p2',
    ],
    [
      'a new page created',
      () => $('[data-action="pagesNew"]').click(),
      reply(200, { page: { id: 'new1', title: 'Untitled', slug: '' } }),
      'new1',
    ],
  ];
  for (const [name, move, answer, shown] of moves) {
    await it(
      t,
      `${name}: what is typed while it loads is saved to the page it was typed in, and only there`,
      async () => {
        await openP1('a');
        const slow = deferred();
        page.bridge.once('pages_request', () => slow.promise);
        move();
        await flush();
        type($('#pages-content'), 'typed while loading');
        slow.resolve(answer);
        await flush();
        assert.equal($('#pages-editor').getAttribute('data-page-id'), shown);
        await advance(2000);
        const puts = pageCalls()
          .filter((c) => c.method === 'PUT')
          .map((c) => [c.path, c.body.content]);
        assert.deepEqual(puts, [['/app/pages/p1', 'typed while loading']]);
      },
    );
  }

  await it(t, 'sharing, the global page and unshare all repaint the list and the open page alike', async () => {
    await openP1();
    page.bridge.once('pages_request', reply(200, { page: { share_url: 'https://x.test/p/1' } }));
    await click($('[data-action="pagesToggleShare"]'));
    assert.deepEqual(rowBadges('p1'), ['Shared']);
    await click($('[data-action="pagesToggleGlobal"]'));
    await click(page.doc.getElementById('modal-confirm-btn'));
    assert.deepEqual(rowBadges('p1'), ['Global page', 'Shared']);
    assert.ok(!rowBadges('p2').includes('Global page'), 'the page global before is not any more');
    const unshared = [P1, { ...P2, is_public: false }];
    page.bridge.on('pages_request', ({ args }) =>
      args.path.startsWith('/app/pages?') ? reply(200, { pages: unshared, total: 2 }) : reply(200, {}),
    );
    await click($('[data-action="pagesUnshareAll"]'));
    await click(page.doc.getElementById('modal-confirm-btn'));
    assert.equal($('.pages-share-row'), null, 'the open page has no public link any more');
    assert.equal(text($('[data-action="pagesToggleShare"]')), 'Share');
  });

  const copies = [
    ['copied', async () => {}, ['Link copied']],
    [
      'refused, with no fallback either',
      async () => {
        throw new Error('denied');
      },
      ['Could not copy the link'],
    ],
  ];
  for (const [name, write, said] of copies) {
    await it(t, `the public link ${name}`, async () => {
      await openP1();
      page.bridge.once('pages_request', reply(200, { page: { share_url: 'https://x.test/p/1' } }));
      await click($('[data-action="pagesToggleShare"]'));
      page.win.navigator.clipboard.writeText = write;
      page.doc.execCommand = () => false;
      await click($('[data-action="pagesCopyShareUrl"]'));
      assert.deepEqual(toasts(page.doc), said);
    });
  }
});
