import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService } from '../test-support/task-service.js';
import { deferred } from '../test-support/fake-bridge.js';
import { addTag, joinTags, youtubeId, mediaOf, stashAgo, rowTitle, shownTags, isPublic } from '../src/stash/state.js';
import { builtMarkup, frameDocument, FRAME_SANDBOX } from '../src/stash/embeds.js';

let page;
const it = pageTest;

const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const toasts = () => $$('.notif-text').map((e) => e.textContent);
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
const key = (k, target) => {
  const e = new page.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e;
};
const ago = (ms) => new Date(NOW - ms).toISOString();

const ITEMS = [
  {
    id: 's1',
    kind: 'webpage',
    url: 'https://www.example.com/a',
    title: 'An article',
    site_name: 'Example',
    tags: ['reading', 'PUBLIC'],
    projects: [{ id: 'p1', name: 'Launch' }],
    image_url: 'https://img.example/a.png',
    created_at: ago(5 * 60_000),
    ready: true,
  },
  { id: 's2', kind: 'note', note: 'Ask about pricing', tags: [], created_at: ago(2 * 3600_000) },
  { id: 's3', kind: 'webpage', url: 'https://pending.example/x', ready: false, created_at: ago(3 * 86_400_000) },
];

// A signed-in page on the Stash screen; `pages` answers the list reads in order.
async function stashPage({
  pages = [{ items: ITEMS, next_cursor: null, has_more: false, all_tags: ['reading', 'Alpha'] }],
  routes = {},
  projects = [],
  storage = {},
} = {}) {
  page = makePage({ storage });
  signIn(page.app);
  const lists = [...pages];
  const svc = taskService(
    page.bridge,
    {
      'GET /app/stash': () => lists.shift() ?? { items: [] },
      'GET /app/projects': { projects },
      ...routes,
    },
    ['stash_request', 'projects_request'],
  );
  switchPanel(page.app, 'stash');
  await flush();
  return svc;
}
const listReads = (svc) => svc.sent('GET', '/app/stash?').map((r) => r.path);
const rowIds = () => $$('.stash-row').map((r) => r.getAttribute('data-id'));
const chips = (zone) => $$(`#stash-${zone}-chips .stash-tag-chip`).map((c) => c.firstChild.textContent);

test('stash: rules', () => {
  const tags = [];
  const steps = [
    ['  Reading  ', true],
    ['reading', false],
    ['READING', false],
    ['', false],
    ['   ', false],
    ['x'.repeat(70), true],
    ['Work', true],
  ];
  for (const [typed, added] of steps) assert.equal(addTag(tags, typed), added, JSON.stringify(typed));
  assert.deepEqual(tags, ['Reading', 'x'.repeat(60), 'Work']);
  assert.deepEqual(joinTags(['b', 'A'], ['a', 'C', 'B', 7]), ['A', 'b', 'C']);

  const videos = [
    ['https://youtu.be/dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://www.YOUTU.BE/dQw4w9WgXcQ?t=3', 'dQw4w9WgXcQ'],
    ['https://youtu.be/short', null],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://any.example/page?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://www.youtube.com/watch?v=tooshort', null],
    ['https://youtube.com/shorts/abcdefghijk', 'abcdefghijk'],
    ['https://youtube.com/embed/abc_def-123', 'abc_def-123'],
    ['https://youtube.com/live/abcdefghijk', 'abcdefghijk'],
    ['https://youtube.com/v/abcdefghijk', 'abcdefghijk'],
    ['https://youtube.com/channel/shorts/abcdefghijk', null],
    ['https://youtube.com/shorts/abcdefghij!', null],
    ['not a link', null],
  ];
  for (const [url, id] of videos) assert.equal(youtubeId(url), id, url);

  const media = [
    [{ url: 'https://x.com/a/status/1?v=dQw4w9WgXcQ', kind: 'x_post' }, 'youtube'],
    [{ url: 'https://example.com', kind: 'x_post' }, 'embed:x'],
    [{ url: 'https://mobile.twitter.com/a/status/1' }, 'embed:x'],
    [{ url: 'https://notx.com/a' }, 'none'],
    [{ url: 'https://www.tiktok.com/@a/video/1234567' }, 'embed:tiktok'],
    [{ url: 'https://instagram.com/p/xyz' }, 'embed:instagram'],
    [{ url: 'https://www.threads.net/@a/post/1' }, 'embed:threads'],
    [{ url: 'https://threads.com/@a/post/1' }, 'embed:threads'],
    [{ url: 'https://blog.example/a', image_url: 'https://img.example/a.png' }, 'image'],
    [{ note: 'just a note' }, 'none'],
  ];
  for (const [item, want] of media) {
    const m = mediaOf(item);
    assert.equal(m.type === 'embed' ? `embed:${m.provider}` : m.type, want, JSON.stringify(item));
  }

  const times = [
    [0, 'just now'],
    [-5000, 'just now'],
    [59_000, 'just now'],
    [60_000, '1 min ago'],
    [59 * 60_000, '59 min ago'],
    [3600_000, '1 hr ago'],
    [5 * 3600_000, '5 hrs ago'],
    [86_400_000, '1 day ago'],
    [29 * 86_400_000, '29 days ago'],
  ];
  for (const [ms, want] of times) assert.equal(stashAgo(ago(ms), NOW), want, String(ms));
  assert.match(stashAgo(ago(40 * 86_400_000), NOW), /2026/);
  assert.equal(stashAgo('garbage', NOW), '');

  const titles = [
    [{ title: 'T', url: 'https://www.a.example/x' }, 'T'],
    [{ url: 'https://www.a.example/x' }, 'a.example'],
    [{ url: 'not-a-url' }, 'not-a-url'],
    [{ note: 'n'.repeat(100) }, 'n'.repeat(80)],
    [{}, 'Untitled'],
  ];
  for (const [item, want] of titles) assert.equal(rowTitle(item), want);
  assert.deepEqual(shownTags({ tags: ['a', 'Public', 'b'] }), ['a', 'b']);
  assert.equal(isPublic({ tags: ['pUbLiC'] }), true);
});

test('stash: loading', async (t) => {
  await it(t, 'pages: the cursor only for more, filters in order, repeated ids dropped', async () => {
    const svc = await stashPage({
      pages: [
        { items: ITEMS.slice(0, 2), next_cursor: 'c/1', has_more: true, all_tags: ['reading'] },
        { items: [ITEMS[1], ITEMS[2]], next_cursor: null, has_more: false },
      ],
    });
    assert.deepEqual(rowIds(), ['s1', 's2']);
    await click($('[data-action="stashLoadMore"]'));
    assert.deepEqual(rowIds(), ['s1', 's2', 's3']);
    assert.equal($('[data-action="stashLoadMore"]'), null);
    assert.deepEqual(listReads(svc), ['/app/stash?limit=30', '/app/stash?limit=30&cursor=c%2F1']);
    await click($('.stash-pill[data-tag="reading"]'));
    assert.equal(listReads(svc).at(-1), '/app/stash?limit=30&tag=reading');
  });

  await it(t, 'more while a load runs does nothing; a filter change replaces the running load', async () => {
    const d = deferred();
    const first = deferred();
    const svc = await stashPage({
      pages: [{ items: ITEMS.slice(0, 1), next_cursor: 'n', has_more: true, all_tags: ['reading'] }],
    });
    svc.route('GET /app/stash', () => d.promise);
    await click($('[data-action="stashLoadMore"]'));
    await click($('[data-action="stashLoadMore"]'));
    assert.equal(listReads(svc).length, 2, 'the second click waits');
    d.resolve({ items: [ITEMS[1]], next_cursor: null, has_more: false });
    await flush();
    assert.deepEqual(rowIds(), ['s1', 's2']);

    svc.route('GET /app/stash', () => first.promise);
    await click($('.stash-pill[data-tag="reading"]'));
    svc.route('GET /app/stash', { items: [ITEMS[2]], all_tags: ['reading'] });
    await click($('.stash-pill[data-tag="reading"]'));
    first.resolve({ items: ITEMS, all_tags: ['reading'] });
    await flush();
    assert.deepEqual(rowIds(), ['s3'], 'the answer to the earlier filter is dropped');
    assert.equal(listReads(svc).at(-1), '/app/stash?limit=30');
  });

  await it(t, 'an item deleted while a first page is being read does not come back with it', async () => {
    const old = deferred();
    let stored = ITEMS;
    const svc = await stashPage({
      pages: [{ items: ITEMS, all_tags: ['reading'] }],
      routes: {
        'DELETE /app/stash/s2': () => {
          stored = stored.filter((i) => i.id !== 's2');
          return {};
        },
      },
    });
    svc.route('GET /app/stash', () => old.promise);
    await click($('.stash-pill[data-tag="reading"]'));
    svc.route('GET /app/stash', () => ({ items: stored, all_tags: ['reading'] }));
    await click($('.stash-row[data-id="s2"] .stash-row-delete'));
    await click($('[data-action="stashConfirmDelete"]'));
    old.resolve({ items: ITEMS, all_tags: ['reading'] });
    await flush();
    assert.deepEqual(rowIds(), ['s1', 's3']);
    assert.deepEqual(
      listReads(svc).slice(-2),
      ['/app/stash?limit=30&tag=reading', '/app/stash?limit=30&tag=reading'],
      'read again after the change',
    );
  });

  await it(t, 'states: loading, nothing, nothing with this tag; a failed load toasts', async () => {
    const d = deferred();
    const svc = await stashPage({ pages: [] });
    assert.equal(
      text($('.stash-state')),
      'Nothing stashed yet Save your first link with the box on the right — articles, X posts, videos, and notes all land here, newest first.',
    );
    assert.equal($('.stash-filters'), null, 'no tags, no projects: no filter bar');
    svc.route('GET /app/stash', () => d.promise);
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'stash');
    await flush();
    assert.equal(text($('.stash-state')), 'Loading…');
    d.resolve({ status: 500, json: { error: 'stash unavailable' } });
    await flush();
    assert.deepEqual(toasts(), ['stash unavailable']);
    svc.route('GET /app/stash', { items: [], all_tags: ['deep'] });
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'stash');
    await flush();
    await click($('.stash-pill[data-tag="deep"]'));
    assert.equal(text($('.stash-state')), 'No stashed items tagged “deep”.');
    assert.equal(text($('.stash-pill-clear')), 'Clear ✕');
    await click($('.stash-pill[data-tag="deep"]'));
    assert.equal($('.stash-pill-clear'), null, 'the active pill clears the filter');
    assert.equal(listReads(svc).at(-1), '/app/stash?limit=30');
  });

  await it(t, 'the project filter comes from the projects, kept across entries', async () => {
    const svc = await stashPage({
      projects: [{ id: 'p1', name: 'Launch' }],
      pages: [{ items: [] }, { items: [] }, { items: [] }],
    });
    const select = $('#stash-project-filter');
    assert.deepEqual(
      Array.from(select.options, (o) => o.textContent),
      ['All projects', 'Launch'],
    );
    select.value = 'p1';
    select.dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await flush();
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'stash');
    await flush();
    assert.deepEqual(listReads(svc), [
      '/app/stash?limit=30',
      '/app/stash?limit=30&projectId=p1',
      '/app/stash?limit=30&projectId=p1',
    ]);
    assert.equal($('#stash-project-filter').value, 'p1');
    assert.equal(svc.sent('GET', '/app/projects').length, 1, 'projects are read once');
  });
});

test('stash: the list', async (t) => {
  await it(
    t,
    'rows: thumbnail, title, note, site and time, globe, chips without Public, id, public toggle',
    async () => {
      await stashPage({ pages: [{ items: ITEMS, public_profiles_enabled: true, all_tags: [] }] });
      const [a, note, pending] = $$('.stash-row');
      assert.equal(text(a.querySelector('.stash-title-text')), 'An article');
      assert.equal(a.querySelector('.stash-globe').getAttribute('title'), 'Public — on your profile');
      assert.deepEqual(Array.from(a.querySelectorAll('.stash-tag'), text), ['reading']);
      assert.equal(a.querySelector('.stash-project-chip').getAttribute('title'), 'Project: Launch');
      assert.equal(text(a.querySelector('.stash-row-meta')), 'Example·5 min ago');
      assert.ok(a.querySelector('.stash-thumb-img'));
      assert.equal(text(a.querySelector('.stash-id')), 's1');
      assert.equal(text(a.querySelector('.stash-public-toggle')), 'Public');
      assert.equal(text(note.querySelector('.stash-title-text')), 'Ask about pricing');
      assert.equal(text(note.querySelector('.stash-row-note')), 'Ask about pricing');
      assert.equal(text(note.querySelector('.stash-row-meta')), 'Note·2 hrs ago');
      assert.equal(text(note.querySelector('.stash-public-toggle')), 'Make public');
      assert.equal(note.querySelector('.stash-globe'), null);
      assert.ok(pending.querySelector('.stash-thumb').classList.contains('is-pending'));
      assert.ok(!a.querySelector('.stash-thumb').classList.contains('is-pending'));
      a.querySelector('.stash-thumb-img').dispatchEvent(new page.win.Event('error'));
      assert.ok(a.querySelector('.stash-thumb-img').classList.contains('hidden'), 'a broken picture is hidden');
    },
  );

  await it(t, 'without public profiles there is no toggle', async () => {
    await stashPage();
    assert.equal($('.stash-public-toggle'), null);
  });

  await it(t, 'the inline delete: confirm, cancel, delete, failure', async () => {
    const svc = await stashPage({
      routes: { 'DELETE /app/stash/s2': {}, 'DELETE /app/stash/s1': { status: 500, json: {} } },
    });
    await click($('.stash-row[data-id="s2"] .stash-row-delete'));
    assert.equal(text($('.stash-row.is-confirming p')), 'Delete this stash item? This can’t be undone.');
    assert.equal($('.stash-detail'), null, 'the × does not open the item');
    await click($('[data-action="stashCancelDelete"]'));
    assert.equal($('.is-confirming'), null);
    await click($('.stash-row[data-id="s2"] .stash-row-delete'));
    await click($('[data-action="stashConfirmDelete"]'));
    assert.deepEqual(rowIds(), ['s1', 's3']);
    assert.deepEqual(toasts(), ['Removed from your stash.']);
    await click($('.stash-row[data-id="s1"] .stash-row-delete'));
    await click($('[data-action="stashConfirmDelete"]'));
    assert.deepEqual(toasts().slice(1), ['HTTP 500']);
    assert.deepEqual(
      svc.sent('DELETE', '/app/stash/').map((r) => r.path),
      ['/app/stash/s2', '/app/stash/s1'],
    );
  });

  await it(t, 'adding: a typed tag first, link and note only when given; the fields keep their text', async () => {
    const svc = await stashPage({
      routes: {
        'POST /app/stash': ({ body }) => ({
          item: { id: 'new', note: body.note, tags: body.tags, created_at: ago(0) },
        }),
      },
    });
    await click($('[data-action="stashAdd"]'));
    assert.deepEqual(toasts(), ['Paste a link or write a note first.']);
    $('#stash-add-note').value = '  call back  ';
    const tag = $('#stash-compose-tag');
    tag.value = 'Later';
    key('Enter', tag);
    tag.value = 'later';
    key(',', tag);
    tag.value = 'todo';
    await click($('[data-action="stashAdd"]'));
    assert.deepEqual(
      svc.sent('POST', '/app/stash').map((r) => r.body),
      [{ note: 'call back', tags: ['Later', 'todo'], source: 'desktop' }],
    );
    assert.deepEqual(rowIds(), ['new', 's1', 's2', 's3']);
    assert.equal($('#stash-add-note').value, '  call back  ');
    assert.deepEqual(chips('compose'), [], 'the chosen tags are emptied');
    assert.deepEqual($$('.stash-pill').map(text), ['Alpha', 'Later', 'reading', 'todo']);
  });

  await it(t, 'tag keys redraw only the tag zone: typed text and focus stay', async () => {
    await stashPage();
    const url = $('#stash-add-url');
    url.value = 'https://typed.example';
    const tag = $('#stash-compose-tag');
    tag.focus();
    tag.value = 'one';
    key('Enter', tag);
    tag.value = 'two';
    const comma = key(',', tag);
    assert.ok(comma.defaultPrevented, 'the comma is not typed');
    assert.deepEqual(chips('compose'), ['one', 'two']);
    assert.equal(tag.value, '');
    assert.equal(page.doc.activeElement, tag);
    key('Backspace', tag);
    assert.deepEqual(chips('compose'), ['one']);
    tag.value = 'x';
    key('Backspace', tag);
    assert.deepEqual(chips('compose'), ['one'], 'Backspace in a field with text removes no tag');
    await click($('#stash-compose-chips .stash-tag-x'));
    assert.deepEqual(chips('compose'), []);
    assert.equal($('#stash-add-url'), url, 'the rest of the card is not redrawn');
    assert.equal(url.value, 'https://typed.example');
  });

  await it(t, 'a full redraw keeps what is typed and the focus', async () => {
    await stashPage();
    $('#stash-add-url').value = 'https://half.example';
    const note = $('#stash-add-note');
    note.focus();
    note.value = 'thinking';
    await click($('.stash-row[data-id="s1"] .stash-row-delete'));
    assert.notEqual($('#stash-add-note'), note, 'redrawn');
    assert.equal($('#stash-add-url').value, 'https://half.example');
    assert.equal($('#stash-add-note').value, 'thinking');
    assert.equal(page.doc.activeElement, $('#stash-add-note'));
  });

  await it(t, 'the introduction card until dismissed for good; Set up MCP opens the web app', async () => {
    await stashPage();
    assert.equal(text($('.stash-intro h4')), 'Keep everything you find in one place');
    await click($('[data-action="stashOpenMcp"]'));
    assert.deepEqual(
      page.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://norvane.app/app/mcp'],
    );
    await click($('[data-action="stashDismissIntro"]'));
    assert.equal($('.stash-intro'), null);
    assert.equal(page.app.storage.get('vnq_stash_intro_dismissed'), '1');
  });
});

test('stash: the detail view', async (t) => {
  const FULL = {
    ...ITEMS[0],
    author: 'Ada',
    description: 'About things',
    note: 'mine',
    app_url: 'https://norvane.app/s/s1',
    tags: ['reading', 'Public'],
  };

  await it(t, 'shows the listed item at once, then the read one; the parts in order', async () => {
    const d = deferred();
    await stashPage({
      pages: [{ items: ITEMS, public_profiles_enabled: true }],
      routes: {
        'GET /app/stash/s1': () => d.promise,
        'GET /app/me/public-profile': { profile: { username: 'ada', enabled: false } },
      },
    });
    await click($('.stash-row[data-id="s1"]'));
    assert.equal(text($('.stash-detail-title')), 'An article');
    d.resolve({ item: FULL });
    await flush();
    assert.equal(text($('.stash-detail-meta')), 'Example·Ada·Stashed 5 min ago·s1');
    assert.equal(text($('.stash-detail-desc')), 'About things');
    assert.equal($('#stash-detail-note').value, 'mine');
    assert.deepEqual(chips('detail'), ['reading']);
    assert.deepEqual($$('.stash-detail-actions > *').map(text), [
      'Save',
      'Open original',
      'Copy link',
      'Add to Project',
      'Make private',
      'Delete',
    ]);
    assert.equal(
      text($('.stash-public-note')),
      'Showing on your public profile — your note is visible to anyone with the link.',
    );
    assert.equal($('.stash-detail-image').getAttribute('src'), 'https://img.example/a.png');
    await click($('[data-action="stashBack"]'));
    assert.deepEqual(rowIds(), ['s1', 's2', 's3']);
  });

  await it(t, 'a failed read: back to the list only for an item that is not listed', async () => {
    await stashPage({
      routes: { 'GET /app/stash/s1': { status: 500, json: {} }, 'GET /app/stash/zz': { status: 404, json: {} } },
    });
    await click($('.stash-row[data-id="s1"]'));
    assert.deepEqual(toasts(), ['Could not open that item.']);
    assert.ok($('.stash-detail'), 'a listed item stays shown');
    page.app.screens.stash.open('zz');
    await flush();
    assert.deepEqual(toasts().slice(1), ['Could not open that item.']);
    assert.ok($('.stash-row'), 'back on the list');
  });

  await it(t, 'Save sends the note and tags (the public mark kept); publishing and deleting', async () => {
    const svc = await stashPage({
      pages: [{ items: ITEMS, public_profiles_enabled: true }],
      routes: {
        'GET /app/stash/s1': { item: FULL },
        'PATCH /app/stash/s1': ({ body }) => ({ item: { ...FULL, note: body.note, tags: body.tags } }),
        'POST /app/stash/s1/public': ({ body }) => ({
          item: { ...FULL, tags: body.public ? ['reading', 'Public'] : ['reading'] },
        }),
        'DELETE /app/stash/s1': {},
        'GET /app/me/public-profile': {
          profile: { username: 'ada lovelace', enabled: true },
          baseUrl: 'https://pub.example/',
        },
      },
    });
    await click($('.stash-row[data-id="s1"]'));
    const note = $('#stash-detail-note');
    note.value = 'better';
    note.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    $('#stash-detail-tag').value = ' Deep ';
    await click($('[data-action="stashSave"]'));
    assert.deepEqual(svc.sent('PATCH', '/app/stash/s1')[0].body, {
      note: 'better',
      tags: ['reading', 'Deep', 'Public'],
    });
    assert.deepEqual(toasts(), ['Saved.']);
    assert.deepEqual(chips('detail'), ['reading', 'Deep']);
    assert.equal(text($('.stash-detail-actions [data-action="stashOpenPublicLink"]')), 'View public link');
    await click($('.stash-detail-actions [data-action="stashOpenPublicLink"]'));
    assert.deepEqual(
      page.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://pub.example/ada%20lovelace/s1'],
    );

    await click($('[data-action="stashDetailPublic"]'));
    assert.deepEqual(
      svc.sent('POST', '/app/stash/s1/public').map((r) => r.body),
      [{ public: false }],
    );
    assert.equal(toasts().at(-1), 'Made private.');
    assert.equal(text($('[data-action="stashDetailPublic"]')), 'Make public');
    await click($('[data-action="stashDetailPublic"]'));
    assert.equal(toasts().at(-1), 'Now public — tap to view on your profile.');
    await click($$('.notif-clickable').at(-1));
    assert.equal(page.bridge.callsOf('plugin:shell|open').length, 2);

    await click($('[data-action="stashDetailDelete"]'));
    assert.equal(text($('#modal-confirm-msg')), "Delete this stash item? This can't be undone.");
    await click($('#modal-confirm [data-action="executeConfirmAction"]'));
    assert.deepEqual(
      svc.sent('DELETE', '/app/stash/').map((r) => r.path),
      ['/app/stash/s1'],
    );
    assert.deepEqual(rowIds(), ['s2', 's3']);
    assert.equal(toasts().at(-1), 'Removed from your stash.');
  });

  await it(t, 'a note saved while the item is still being read is not put back by that read', async () => {
    const read = deferred();
    let saved = null;
    await stashPage({
      routes: {
        'GET /app/stash/s1': () => saved ?? read.promise,
        'PATCH /app/stash/s1': ({ body }) => (saved = { item: { ...FULL, note: body.note } }),
      },
    });
    await click($('.stash-row[data-id="s1"]'));
    $('#stash-detail-note').value = 'better';
    await click($('[data-action="stashSave"]'));
    assert.equal($('#stash-detail-note').value, 'better');
    read.resolve({ item: FULL });
    await flush();
    assert.equal($('#stash-detail-note').value, 'better');
    await click($('[data-action="stashBack"]'));
    await click($('.stash-row[data-id="s1"]'));
    assert.equal($('#stash-detail-note').value, 'better', 'the list keeps the saved item too');
  });

  await it(t, 'failures of save and publish say so', async () => {
    await stashPage({
      pages: [{ items: ITEMS, public_profiles_enabled: true }],
      routes: {
        'GET /app/stash/s1': { item: FULL },
        'PATCH /app/stash/s1': { status: 500, json: {} },
        'POST /app/stash/s1/public': { status: 400, json: { error: 'set a username first' } },
      },
    });
    await click($('.stash-row[data-id="s1"]'));
    await click($('[data-action="stashSave"]'));
    await click($('[data-action="stashDetailPublic"]'));
    assert.deepEqual(toasts(), ['HTTP 500', 'set a username first']);
  });

  await it(
    t,
    'Add to Project: the projects with a tick where the item is; a click adds or removes and reloads',
    async () => {
      const held = ['p1'];
      const svc = await stashPage({
        routes: {
          'GET /app/stash/s1': () => ({ item: { ...FULL, projects: held.map((id) => ({ id, name: id })) } }),
          'POST /app/projects/p2/stash/s1': () => {
            held.push('p2');
            return {};
          },
          'DELETE /app/projects/p1/stash/s1': () => {
            held.splice(held.indexOf('p1'), 1);
            return {};
          },
        },
        projects: [
          { id: 'p1', name: 'Launch', color: '#3b82f6' },
          { id: 'p2', name: 'Research' },
        ],
      });
      await click($('.stash-row[data-id="s1"]'));
      await click($('[data-action="stashOpenProjects"]'));
      const menuRows = () =>
        $$('#stash-projects-menu .stash-menu-row').map((r) => `${text(r)}:${r.querySelector('input').checked}`);
      assert.deepEqual(menuRows(), ['Launch:true', 'Research:false']);
      await click($('#stash-projects-menu [data-project-id="p2"]'));
      await click($('#stash-projects-menu [data-project-id="p1"]'));
      assert.deepEqual(menuRows(), ['Launch:false', 'Research:true']);
      assert.deepEqual(
        svc.requests
          .filter((r) => r.path.includes('/stash/s1') && r.method !== 'GET')
          .map((r) => `${r.method} ${r.path}`),
        ['POST /app/projects/p2/stash/s1', 'DELETE /app/projects/p1/stash/s1'],
      );
      assert.deepEqual($$('.stash-detail .stash-project-chip').map(text), ['p2']);
      key('Escape', page.doc.body);
      assert.equal($('#stash-projects-menu'), null);
    },
  );
});

test('stash: previews', async (t) => {
  await t.test('the quotes built around a link, and the frame document', () => {
    assert.equal(
      builtMarkup('x', 'https://x.com/a/status/1'),
      '<blockquote class="twitter-tweet"><a href="https://x.com/a/status/1">https://x.com/a/status/1</a></blockquote>',
    );
    assert.match(
      builtMarkup('tiktok', 'https://www.tiktok.com/@a/video/7123456'),
      /class="tiktok-embed" cite="https:\/\/www.tiktok.com\/@a\/video\/7123456" data-video-id="7123456" style="max-width:325px;min-width:325px"/,
    );
    assert.doesNotMatch(builtMarkup('tiktok', 'https://www.tiktok.com/@a/video/123'), /data-video-id/);
    assert.match(
      builtMarkup('instagram', 'https://instagram.com/p/x'),
      /data-instgrm-permalink="https:\/\/instagram.com\/p\/x" data-instgrm-version="14"/,
    );
    assert.match(
      builtMarkup('threads', 'https://threads.net/p/x'),
      /data-text-post-permalink="https:\/\/threads.net\/p\/x" data-text-post-version="0"/,
    );
    assert.match(builtMarkup('x', 'https://x.com/"><script>'), /href="https:\/\/x.com\/&quot;&gt;&lt;script&gt;"/);
    const doc = frameDocument('instagram', '<blockquote class="instagram-media"></blockquote>');
    assert.match(doc, /data-script-id="instagram-embed-js" data-script-src="https:\/\/www.instagram.com\/embed.js"/);
    assert.deepEqual(
      FRAME_SANDBOX.split(' ').filter((f) => f === 'allow-same-origin' || f.startsWith('allow-top-navigation')),
      [],
    );
  });

  await it(t, 'a post is drawn in a sandboxed frame; it shows when it says it is drawn, else falls back', async () => {
    const x = {
      id: 'x1',
      kind: 'x_post',
      url: 'https://x.com/a/status/1',
      image_url: 'https://img.example/x.png',
      metadata: {
        oembed: {
          html: '<blockquote class="twitter-tweet"><p>hi</p></blockquote><script src="https://evil.example/x.js"></script>',
        },
      },
    };
    await stashPage({ pages: [{ items: [x] }], routes: { 'GET /app/stash/x1': { item: x } } });
    await click($('.stash-row[data-id="x1"]'));
    const frame = $('.stash-embed iframe');
    assert.equal(frame.getAttribute('sandbox'), 'allow-scripts allow-popups');
    assert.match(frame.srcdoc, /class="twitter-tweet"/);
    assert.doesNotMatch(frame.srcdoc, /evil\.example/, 'the provider markup never carries a script of its own');
    const box = $('.stash-embed');
    assert.ok(box.classList.contains('is-loading'));
    page.win.dispatchEvent(
      new page.win.MessageEvent('message', { data: { nvEmbed: 'ready', height: 420 }, source: page.win }),
    );
    assert.ok(box.classList.contains('is-loading'), 'a message from another window is ignored');
    advance(mock.timers, 3500);
    assert.ok(box.classList.contains('is-failed'));
    assert.ok(!$('.stash-embed-fallback').classList.contains('hidden'));
    assert.equal($('.stash-embed-fallback img').getAttribute('src'), 'https://img.example/x.png');
    assert.equal(text($('.stash-embed-fallback a')), 'Open original');
  });

  await it(t, 'a YouTube link gets the player frame; saving keeps the same frame', async () => {
    const v = { id: 'v1', kind: 'youtube', url: 'https://youtu.be/dQw4w9WgXcQ' };
    await stashPage({
      pages: [{ items: [v] }],
      routes: { 'GET /app/stash/v1': { item: v }, 'PATCH /app/stash/v1': { item: v } },
    });
    await click($('.stash-row[data-id="v1"]'));
    const frame = $('iframe.stash-youtube');
    assert.equal(frame.getAttribute('src'), 'https://www.youtube.com/embed/dQw4w9WgXcQ');
    assert.equal(frame.getAttribute('title'), 'YouTube video');
    assert.equal(frame.getAttribute('referrerpolicy'), 'strict-origin-when-cross-origin');
    assert.equal(
      frame.getAttribute('allow'),
      'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share',
    );
    await click($('[data-action="stashSave"]'));
    assert.equal($('iframe.stash-youtube'), frame, 'a playing video is not reloaded');
  });
});

test('stash: entered from other screens', async (t) => {
  await it(t, 'an item opened right after the switch is not replaced by the list', async () => {
    const d = deferred();
    await stashPage({ routes: { 'GET /app/stash/s9': { item: { id: 's9', title: 'From the feed' } } } });
    page.bridge.once('stash_request', () => d.promise);
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'stash');
    page.app.screens.stash.open('s9');
    await flush();
    d.resolve({ status: 200, json: { items: ITEMS } });
    await flush();
    assert.equal(text($('.stash-detail-title')), 'From the feed');
  });
});
