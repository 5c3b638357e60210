import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { maskKey, filterChip, eventLabel, createdDate, starterPrompt } from '../src/mailboxes/state.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance as tick, signIn, visible, NOW } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = (t, name, fn) =>
  t.test(name, async () => {
    mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
    try {
      await fn();
    } finally {
      page?.close();
      page = null;
      delete globalThis.window;
      delete globalThis.document;
      mock.timers.reset();
    }
  });
async function advance(ms) {
  tick(mock.timers, ms, 200);
  await flush();
}
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => $$('.notif-text').map((e) => e.textContent);
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
async function key(el, k) {
  el.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, bubbles: true }));
  await flush();
}

const KEY = 'mbk_live_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST';
const box = (id, fields = {}) => ({
  id,
  email_address: `${id}@mail.norvane.app`,
  message_count: 3,
  created_at: '2026-12-20T09:00:00Z',
  api_key: KEY,
  filter_mode: 'all',
  filter_count: 0,
  runbook: null,
  ...fields,
});
const RUNBOOKS = [
  { id: 'rb-1', name: 'Triage', public_id: 'RB-7' },
  { id: 'rb-2', name: 'Digest' },
];
const rule = (id, position, fields = {}) => ({
  id,
  action: 'allow',
  field: 'subject',
  operator: 'contains',
  value: `v${id}`,
  enabled: true,
  position,
  ...fields,
});

// A mail service behind the two pass-through commands: `routes` answer "METHOD path" (query
// stripped unless a route names it) with a value, a {status, json} reply or a function of the body.
function mailService(routes = {}) {
  const requests = [];
  const table = {
    'GET /app/runbooks': { runbooks: RUNBOOKS },
    'GET /app/mailboxes': [
      box('ops', { runbook: { id: 'rb-1', name: 'Triage' } }),
      box('news', { filter_mode: 'only_matching', filter_count: 2, message_count: 1 }),
    ],
    ...routes,
  };
  const answer = ({ args }) => {
    const { method, path, body } = args;
    requests.push({ method, path, body });
    const route = table[`${method} ${path}`] ?? table[`${method} ${path.split('?')[0]}`];
    if (route === undefined) return { status: 200, json: {} };
    const out = typeof route === 'function' ? route(body, path) : route;
    return Promise.resolve(out).then((o) =>
      o && typeof o === 'object' && 'status' in o && 'json' in o ? o : { status: 200, json: o },
    );
  };
  page.bridge.on('mailboxes_request', answer).on('runbooks_request', answer);
  return {
    requests,
    table,
    sent: (method, path) => requests.filter((r) => r.method === method && r.path === path),
    lines: () => requests.map((r) => `${r.method} ${r.path}`),
  };
}

async function inboxPage(routes, { storage } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  page.app.state.appInfo = { base_url: 'https://svc.test/' };
  // The mail domain is configuration: the screen shows whatever is set.
  page.app.config.mailDomain = 'mail.norvane.app';
  const svc = mailService(routes);
  switchPanel(page.app, 'mailboxes');
  await flush();
  return svc;
}
const card = (id) => $(`.mb-card[data-mailbox-id="${id}"]`);

test('inboxes: derived values', () => {
  const keys = [
    ['no key', '', '—'],
    ['missing', undefined, '—'],
    ['8 characters show whole', 'abcdefgh', 'abcdefgh'],
    ['9 characters', 'abcdefghi', 'abcdefgh•'],
    ['60 characters: 8 and at most 32 dots', 'k'.repeat(60), `${'k'.repeat(8)}${'•'.repeat(32)}`],
  ];
  for (const [name, k, want] of keys) assert.equal(maskKey(k), want, name);
  const chips = [
    [{ filter_mode: 'all', filter_count: 3 }, 'All emails kept', 'Every email is kept'],
    [{ filter_mode: 'only_matching', filter_count: 0 }, 'Only matching', ''],
    [{ filter_mode: 'only_matching', filter_count: 1 }, 'Only matching · 1 rule', ''],
    [{ filter_mode: 'ignore_matching', filter_count: 4 }, 'Ignoring some · 4 rules', ''],
    [{}, 'All emails kept', 'Every email is kept'],
  ];
  for (const [b, want, title] of chips) assert.deepEqual(filterChip(b), { text: want, title }, JSON.stringify(b));
  assert.deepEqual(
    ['received', 'filtered', 'runbook_started', 'runbook_skipped', 'error', 'bounced', ''].map(eventLabel),
    ['Received', 'Ignored', 'Runbook ran', 'Runbook skipped', 'Error', 'bounced', 'Event'],
  );
  assert.equal(createdDate('2026-12-20T09:00:00Z'), 'Dec 20, 2026');
  assert.equal(createdDate('soon'), '');
  assert.equal(
    starterPrompt('a@b.c', 'https://svc.test', 'K1'),
    [
      "I've set up an email inbox for you at a@b.c. You can read messages from this inbox using the Norvane mailbox API.",
      '',
      'To fetch all messages, make a GET request to:',
      '  https://svc.test/mailbox/messages',
      'with the header:',
      '  X-API-Key: K1',
      '',
      'To read a specific message by ID, GET:',
      '  https://svc.test/mailbox/messages/{id}',
      'with the same X-API-Key header.',
      '',
      "Please check the inbox now and tell me what messages are there. Then ask me what I'd like you to do with them.",
    ].join('\n'),
  );
});

test('inboxes: the list', async (t) => {
  await it(
    t,
    'runbooks load first, then the cards with counts, chips, masked keys and the runbook picker',
    async () => {
      const svc = await inboxPage();
      assert.deepEqual(svc.lines(), ['GET /app/runbooks', 'GET /app/mailboxes']);
      assert.match(text($('.screen-sub')), /on mail\.norvane\.app\. Any email/);
      assert.equal(text(card('ops').querySelector('.mb-address')), 'ops@mail.norvane.app');
      assert.equal(text(card('ops').querySelector('.mb-meta')), '3 messages · created Dec 20, 2026 All emails kept');
      assert.equal(card('ops').querySelector('.mb-chip').title, 'Every email is kept');
      assert.equal(
        text(card('news').querySelector('.mb-meta')),
        '1 message · created Dec 20, 2026 Only matching · 2 rules',
      );
      assert.equal(text(card('ops').querySelector('.mb-key')), `${KEY.slice(0, 8)}${'•'.repeat(32)}`);
      const picker = card('ops').querySelector('.opt-picker');
      assert.equal(picker.getAttribute('data-value'), 'rb-1');
      assert.equal(
        picker.querySelector('.opt-trigger').getAttribute('aria-label'),
        'Runbook that runs when email arrives at ops@mail.norvane.app',
      );
      assert.deepEqual(Array.from(picker.querySelectorAll('.opt-item'), text), [
        'Don’t run a runbook',
        'Triage (RB-7)',
        'Digest',
        '+ Create a new runbook…',
      ]);
      assert.equal(text(card('news').querySelector('.opt-trigger')), 'Don’t run a runbook');
    },
  );

  await it(
    t,
    'without the runbook list the cards have no picker; a list failure shows its text; a non-list is empty',
    async () => {
      await inboxPage({ 'GET /app/runbooks': { status: 500, json: { error: 'no runbooks' } } });
      assert.equal($$('.mb-card').length, 2);
      assert.equal($('.mb-card .opt-picker'), null);
      page.close();
      await inboxPage({ 'GET /app/mailboxes': { status: 503, json: { error: 'mail is down' } } });
      assert.equal(text($('#mb-root')), 'mail is down');
      page.close();
      await inboxPage({ 'GET /app/mailboxes': { mailboxes: [] } });
      assert.equal(text($('.mb-empty')), 'No inboxes yet. Add one below.');
      assert.equal($('#mb-new-local').getAttribute('placeholder'), 'yourname');
      assert.equal(text($('.mb-at')), '@mail.norvane.app');
    },
  );

  await it(t, 'reveal, copy with its check for 1.4 s, and a failed copy', async () => {
    await inboxPage();
    await click(card('ops').querySelector('[data-action="mbRevealKey"]'));
    assert.equal(text(card('ops').querySelector('.mb-key')), KEY);
    assert.equal(card('ops').querySelector('[data-action="mbRevealKey"]').title, 'Hide key');
    assert.equal(text(card('news').querySelector('.mb-key')).length, 40, 'the other key stays masked');
    let copied = null;
    Object.defineProperty(page.win.navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (v) => {
          copied = v;
        },
      },
    });
    const copy = card('news').querySelector('[data-action="mbCopyKey"]');
    await click(copy);
    assert.equal(copied, KEY);
    assert.equal(copy.querySelector('i').className, 'bi bi-check2');
    await advance(1400);
    assert.equal(copy.querySelector('i').className, 'bi bi-clipboard');
    Object.defineProperty(page.win.navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async () => {
          throw new Error('denied');
        },
      },
    });
    page.doc.execCommand = () => false;
    await click(copy);
    assert.deepEqual(toasts(), ['Could not copy to clipboard.']);
  });

  await it(t, 'regenerating and deleting ask first, then reload', async () => {
    const svc = await inboxPage();
    await click(card('news').querySelector('[data-action="mbRegenerateKey"]'));
    assert.equal(text($('#modal-confirm-title')), 'Regenerate API key?');
    assert.equal(
      text($('#modal-confirm-msg')),
      'This permanently invalidates the current API key for news@mail.norvane.app. Any agent or service using it loses access immediately.',
    );
    await click($('[data-action="executeConfirmAction"]'));
    assert.equal(svc.sent('POST', '/app/mailboxes/news/regenerate-key').length, 1);
    assert.deepEqual(svc.sent('POST', '/app/mailboxes/news/regenerate-key')[0].body, {});
    assert.equal(text(card('news').querySelector('.mb-key')), KEY, 'the new key is revealed');
    assert.ok(toasts().includes('API key regenerated. The new key is revealed below.'));
    await click(card('ops').querySelector('[data-action="mbDelete"]'));
    assert.equal(
      text($('#modal-confirm-msg')),
      'Delete ops@mail.norvane.app? This permanently removes the inbox and all its stored messages. This cannot be undone.',
    );
    await click($('[data-action="executeConfirmAction"]'));
    assert.equal(svc.sent('DELETE', '/app/mailboxes/ops').length, 1);
    assert.ok(toasts().includes('Inbox ops@mail.norvane.app deleted.'));
    assert.equal(svc.sent('GET', '/app/mailboxes').length, 3);
  });
});

test('inboxes: a regenerated key', async (t) => {
  await it(t, 'is said to be revealed below only when the list with it could be drawn', async () => {
    let reads = 0;
    const svc = await inboxPage({
      'GET /app/mailboxes': () => (++reads > 1 ? { status: 503, json: { error: 'busy' } } : [box('news')]),
    });
    await click(card('news').querySelector('[data-action="mbRegenerateKey"]'));
    await click($('[data-action="executeConfirmAction"]'));
    assert.equal(svc.sent('POST', '/app/mailboxes/news/regenerate-key').length, 1);
    assert.equal(text($('.mb-error')), 'busy');
    assert.deepEqual(toasts(), ['API key regenerated.']);
  });
});

test('inboxes: creating', async (t) => {
  await it(
    t,
    'the local part goes trimmed and lower-cased; an empty one sends nothing; the quickstart opens',
    async () => {
      const svc = await inboxPage({
        'POST /app/mailboxes': (body) => ({
          id: 'new',
          email_address: `${body.localPart}@mail.norvane.app`,
          api_key: 'K-NEW',
        }),
      });
      const field = $('#mb-new-local');
      field.value = '   ';
      await click($('#mb-new-btn'));
      assert.equal(svc.sent('POST', '/app/mailboxes').length, 0);
      assert.equal(page.doc.activeElement, field);
      $('#mb-new-local').value = '  Ops-Team ';
      await key($('#mb-new-local'), 'Enter');
      assert.deepEqual(svc.sent('POST', '/app/mailboxes')[0].body, { localPart: 'ops-team' });
      assert.equal($('#mb-new-local').value, '');
      const dialog = $('#mb-quickstart');
      assert.ok(visible(dialog));
      assert.equal(text(dialog.querySelector('h3')), 'Inbox ready — put it to work');
      assert.equal(text(dialog.querySelector('.mb-qs-address')), 'ops-team@mail.norvane.app');
      assert.equal(
        dialog.querySelector('#mb-qs-prompt').value,
        starterPrompt('ops-team@mail.norvane.app', 'https://svc.test', 'K-NEW'),
      );
      assert.deepEqual(Array.from(dialog.querySelectorAll('#mb-qs-select option'), text), [
        'Don’t run a runbook',
        'Triage (RB-7)',
        'Digest',
        '+ Create a new runbook…',
      ]);
      await click(dialog.querySelector('[data-action="mbQuickstartClose"]'));
      assert.equal($('#mb-quickstart'), null);
    },
  );

  await it(t, 'a create failure is a toast and the button comes back', async () => {
    await inboxPage({ 'POST /app/mailboxes': { status: 409, json: { error: 'That address is taken.' } } });
    $('#mb-new-local').value = 'ops';
    await click($('#mb-new-btn'));
    assert.deepEqual(toasts(), ['That address is taken.']);
    assert.equal($('#mb-new-btn').disabled, false);
    assert.equal($('#mb-quickstart'), null);
  });

  await it(t, 'from the runbook triggers: the banner, the focus, then the new inbox attached at once', async () => {
    const put = deferred();
    const svc = await inboxPage({
      'POST /app/mailboxes': { id: 'new', email_address: 'new@mail.norvane.app', api_key: 'K' },
      'PUT /app/mailboxes/new': () => put.promise,
    });
    page.app.screens.mailboxes.createInboxForRunbook({ id: 'rb-2', name: 'Digest' });
    await flush();
    assert.equal(text($('.mb-banner')), 'Create an inbox to trigger Digest — it’ll be attached automatically.');
    assert.equal(page.doc.activeElement, $('#mb-new-local'));
    $('#mb-new-local').value = 'new';
    await click($('#mb-new-btn'));
    assert.equal($('.mb-banner'), null, 'the request is used once');
    assert.ok(!visible($('#mb-qs-picker')));
    assert.equal(text($('#mb-qs-attached')), 'Attached to Digest — it runs when email arrives.');
    assert.deepEqual(svc.sent('PUT', '/app/mailboxes/new')[0].body, { runbookId: 'rb-2' });
    put.resolve({ status: 500, json: { error: 'could not attach' } });
    await flush();
    assert.ok(visible($('#mb-qs-picker')), 'a failed attach shows the picker again');
    assert.ok(!visible($('#mb-qs-attached')));
    assert.ok(toasts().includes('could not attach'));
  });
});

test('inboxes: attaching runbooks', async (t) => {
  const choose = async (id, value) => {
    await click(card(id).querySelector('.opt-trigger'));
    await click(card(id).querySelector(`.opt-item[data-value="${value}"]`));
  };

  await it(t, 'a card attaches and detaches; a failure puts the picker back; the same value does nothing', async () => {
    const svc = await inboxPage();
    await choose('news', 'rb-2');
    assert.deepEqual(
      svc.sent('PUT', '/app/mailboxes/news').map((r) => r.body),
      [{ runbookId: 'rb-2' }],
    );
    assert.deepEqual(toasts(), ['Runbook attached — it runs when email arrives.']);
    assert.equal(card('news').querySelector('.opt-picker').getAttribute('data-value'), 'rb-2');
    await choose('ops', '');
    assert.deepEqual(
      svc.sent('PUT', '/app/mailboxes/ops').map((r) => r.body),
      [{ runbookId: null }],
    );
    assert.ok(toasts().includes('Runbook detached from this inbox.'));
    await choose('ops', '');
    assert.equal(svc.sent('PUT', '/app/mailboxes/ops').length, 1, 'the current value sends nothing');
    svc.table['PUT /app/mailboxes/news'] = { status: 404, json: { error: 'Runbook not found' } };
    await choose('news', 'rb-1');
    assert.equal(card('news').querySelector('.opt-picker').getAttribute('data-value'), 'rb-2');
    assert.ok(toasts().includes('Runbook not found'));
  });

  await it(t, '"+ Create a new runbook…" opens the runbook form for this inbox', async () => {
    const svc = await inboxPage();
    await choose('news', '__new__');
    assert.equal(svc.sent('PUT', '/app/mailboxes/news').length, 0);
    assert.equal(page.app.state.panel, 'runbooks');
    assert.match(
      text($('.rb-form-banner, .rb-banner')),
      /This runbook will run automatically when email arrives at news@mail\.norvane\.app\./,
    );
  });

  await it(t, 'the quickstart attaches the chosen runbook and closes; a new one goes to the runbook form', async () => {
    const svc = await inboxPage();
    await click(card('news').querySelector('[data-action="mbQuickstart"]'));
    $('#mb-qs-select').value = 'rb-1';
    await click($('#mb-qs-attach'));
    assert.deepEqual(
      svc.sent('PUT', '/app/mailboxes/news').map((r) => r.body),
      [{ runbookId: 'rb-1' }],
    );
    assert.equal($('#mb-quickstart'), null);
    await click(card('ops').querySelector('[data-action="mbQuickstart"]'));
    assert.equal($('#mb-qs-select').value, 'rb-1', 'the current runbook is chosen');
    await click($('#mb-qs-attach'));
    assert.equal($('#mb-quickstart'), null, 'the current value just closes');
    assert.equal(svc.sent('PUT', '/app/mailboxes/ops').length, 0);
    svc.table['PUT /app/mailboxes/ops'] = { status: 500, json: { error: 'nope' } };
    await click(card('ops').querySelector('[data-action="mbQuickstart"]'));
    $('#mb-qs-select').value = 'rb-2';
    await click($('#mb-qs-attach'));
    assert.equal($('#mb-qs-select').value, 'rb-1', 'a failure returns to the previous value');
    assert.equal($('#mb-qs-select').disabled, false);
    $('#mb-qs-select').value = '__new__';
    await click($('#mb-qs-attach'));
    assert.equal($('#mb-quickstart'), null);
    assert.equal(page.app.state.panel, 'runbooks');
  });
});

test('inboxes: the filters dialog', async (t) => {
  const rows = () => $$('#mb-f-list .mb-rule').map((r) => text(r));
  const open = async (routes = {}, id = 'news') => {
    const svc = await inboxPage({
      'GET /app/mailboxes/news/filters': {
        filter_mode: 'only_matching',
        filters: [
          rule('f1', 0),
          rule('f2', 1, { field: 'from', enabled: false }),
          rule('f3', 2, { action: 'discard', field: 'subject_or_body' }),
        ],
        email_address: 'news@mail.norvane.app',
      },
      'GET /app/mailboxes/ops/filters': { filter_mode: 'all', filters: [], email_address: 'ops@mail.norvane.app' },
      ...routes,
    });
    // SortableJS works on the global window and document: the page's own, for the dialog's lifetime.
    Object.assign(globalThis, { window: page.win, document: page.doc });
    await click(card(id).querySelector('[data-action="mbManageFilters"]'));
    return svc;
  };

  await it(t, 'the rules in order, their sentence and pause state, and the presets of the mode', async () => {
    await open();
    assert.equal(text($('#mb-filters h3')), 'Email filters');
    assert.equal(text($('#mb-f-address')), 'news@mail.norvane.app');
    assert.equal(text($('.mb-mode.active .mb-mode-title')), 'Only keep matching emails');
    assert.deepEqual(rows(), [
      '1 Keep emails where the subject includes “vf1” Pause',
      '2 Keep emails where the sender includes “vf2” (paused) Turn on',
      '3 Ignore emails where the subject or message includes “vf3” Pause',
    ]);
    assert.deepEqual($$('.mb-preset').map(text), [
      'Keep if subject includes…',
      'Keep if message includes…',
      'Keep if subject or message includes…',
      'Keep if from someone…',
    ]);
    assert.deepEqual(
      $$('#mb-f-action option').map((o) => o.value),
      ['allow'],
    );
    assert.deepEqual($$('#mb-f-field option').map(text), ['subject or message', 'subject', 'message', 'sender']);
    await click($('.mb-preset[data-field="from"]'));
    assert.equal($('#mb-f-field').value, 'from');
    assert.equal($('#mb-f-value').placeholder, '@example.com');
    assert.equal(page.doc.activeElement, $('#mb-f-value'));
  });

  await it(t, 'modes: the rules hide in "all"; the reply decides the mode; the presets follow it', async () => {
    const svc = await open({
      'PUT /app/mailboxes/news/filters/settings': (body) => ({ filter_mode: body.filterMode }),
    });
    await click($('.mb-mode[data-mode="all"]'));
    assert.deepEqual(svc.sent('PUT', '/app/mailboxes/news/filters/settings')[0].body, { filterMode: 'all' });
    assert.ok(!visible($('#mb-f-rules')));
    assert.equal(page.app.state.mailboxes.filters.sortable, null, 'no dragging in "all"');
    await click($('.mb-mode[data-mode="ignore_matching"]'));
    assert.ok(visible($('#mb-f-rules')));
    assert.equal(text($('.mb-preset')), 'Ignore if subject includes…');
    assert.deepEqual(
      $$('#mb-f-action option').map((o) => o.value),
      ['discard'],
    );
    const before = svc.sent('GET', '/app/mailboxes').length;
    await click($('.mb-mode[data-mode="ignore_matching"]'));
    assert.equal(svc.sent('PUT', '/app/mailboxes/news/filters/settings').length, 2, 'the current mode sends nothing');
    assert.ok(before >= 3, 'each change reloads the list quietly');
  });

  await it(t, 'a new rule is sent with the action of the mode, whatever the form shows', async () => {
    for (const [mode, action] of [
      ['only_matching', 'allow'],
      ['ignore_matching', 'discard'],
    ]) {
      const svc = await open({
        'GET /app/mailboxes/news/filters': { filter_mode: mode, filters: [] },
        'POST /app/mailboxes/news/filters': (body) => ({ filter: { id: 'fn', ...body, enabled: true, position: 0 } }),
      });
      assert.match(
        text($('.mb-rules-empty')),
        mode === 'only_matching' ? /^No rules yet\. Example: only keep emails/ : /^No rules yet\. Add one to ignore/,
      );
      const select = $('#mb-f-action');
      select.innerHTML = '<option value="allow">Keep</option><option value="discard">Ignore</option>';
      select.value = action === 'allow' ? 'discard' : 'allow';
      $('#mb-f-field').value = 'subject';
      $('#mb-f-value').value = '  Request #  ';
      await key($('#mb-f-value'), 'Enter');
      assert.deepEqual(
        svc.sent('POST', '/app/mailboxes/news/filters')[0].body,
        { action, field: 'subject', operator: 'contains', value: 'Request #' },
        mode,
      );
      assert.equal(rows().length, 1, mode);
      assert.equal($('#mb-f-value').value, '', mode);
      page.close();
    }
  });

  await it(t, 'an empty rule asks for words; errors show in the line for 6 s', async () => {
    const svc = await open({ 'PUT /app/mailboxes/news/filters/f1': { status: 500, json: {} } });
    $('#mb-f-value').value = '   ';
    await click($('#mb-f-add'));
    assert.equal(svc.sent('POST', '/app/mailboxes/news/filters').length, 0);
    assert.equal(text($('#mb-f-error')), 'Add a few words to look for.');
    assert.equal(page.doc.activeElement, $('#mb-f-value'));
    await click($('.mb-rule[data-filter-id="f1"] [data-action="mbToggleRule"]'));
    assert.equal(text($('#mb-f-error')), 'HTTP 500');
    await advance(5900);
    assert.ok(visible($('#mb-f-error')));
    await advance(100);
    assert.ok(!visible($('#mb-f-error')));
  });

  await it(t, 'pause and remove: the reply replaces the rule, removing renumbers; one change at a time', async () => {
    const put = deferred();
    const svc = await open({
      'PUT /app/mailboxes/news/filters/f1': () => put.promise,
      'DELETE /app/mailboxes/news/filters/f2': { ok: true },
    });
    await click($('.mb-rule[data-filter-id="f1"] [data-action="mbToggleRule"]'));
    assert.deepEqual(svc.sent('PUT', '/app/mailboxes/news/filters/f1')[0].body, { enabled: false });
    await click($('.mb-rule[data-filter-id="f2"] [data-action="mbRemoveRule"]'));
    assert.equal(
      svc.sent('DELETE', '/app/mailboxes/news/filters/f2').length,
      0,
      'while the pause runs, a removal is not sent',
    );
    put.resolve({ filter: rule('f1', 0, { enabled: false }) });
    await flush();
    assert.equal(rows()[0], '1 Keep emails where the subject includes “vf1” (paused) Turn on');
    await click($('.mb-rule[data-filter-id="f2"] [data-action="mbRemoveRule"]'));
    assert.equal(svc.sent('DELETE', '/app/mailboxes/news/filters/f2').length, 1);
    assert.deepEqual($$('#mb-f-list .mb-pos').map(text), ['1', '2']);
    assert.deepEqual(
      page.app.state.mailboxes.filters.filters.map((r) => [r.id, r.position]),
      [
        ['f1', 0],
        ['f3', 1],
      ],
    );
  });

  await it(t, 'a reorder whose reply has no rules keeps the order dropped', async () => {
    const svc = await open({ 'POST /app/mailboxes/news/filters/reorder': { ok: true } });
    const list = $('#mb-f-list');
    list.insertBefore($('.mb-rule[data-filter-id="f3"]'), list.firstChild);
    await page.app.state.mailboxes.filters.sortable.options.onEnd();
    await flush();
    assert.deepEqual(svc.sent('POST', '/app/mailboxes/news/filters/reorder')[0].body, { order: ['f3', 'f1', 'f2'] });
    assert.deepEqual(
      $$('#mb-f-list .mb-rule').map((r) => r.getAttribute('data-filter-id')),
      ['f3', 'f1', 'f2'],
    );
    assert.deepEqual($$('#mb-f-list .mb-pos').map(text), ['1', '2', '3']);
    assert.ok(toasts().includes('Order updated — top rules run first.'));
  });

  await it(t, 'dragging sends the new order; the reply redraws; a failure restores the order', async () => {
    const svc = await open({
      'POST /app/mailboxes/news/filters/reorder': (body) => ({ filters: body.order.map((id, i) => rule(id, i)) }),
    });
    const f = page.app.state.mailboxes.filters;
    assert.ok(f.sortable, 'two rules or more outside "all" can be dragged');
    const list = $('#mb-f-list');
    const drag = async () => {
      list.insertBefore($('.mb-rule[data-filter-id="f3"]'), list.firstChild);
      await f.sortable.options.onEnd();
      await flush();
    };
    await drag();
    assert.deepEqual(svc.sent('POST', '/app/mailboxes/news/filters/reorder')[0].body, { order: ['f3', 'f1', 'f2'] });
    assert.deepEqual(
      $$('#mb-f-list .mb-rule').map((r) => r.getAttribute('data-filter-id')),
      ['f3', 'f1', 'f2'],
    );
    assert.ok(toasts().includes('Order updated — top rules run first.'));
    svc.table['POST /app/mailboxes/news/filters/reorder'] = { status: 500, json: { error: 'order lost' } };
    list.insertBefore($('.mb-rule[data-filter-id="f2"]'), list.firstChild);
    await f.sortable.options.onEnd();
    await flush();
    assert.equal(text($('#mb-f-error')), 'order lost');
    assert.deepEqual(
      $$('#mb-f-list .mb-rule').map((r) => r.getAttribute('data-filter-id')),
      ['f3', 'f1', 'f2'],
    );
  });

  await it(t, 'one rule cannot be dragged', async () => {
    await open({ 'GET /app/mailboxes/news/filters': { filter_mode: 'ignore_matching', filters: [rule('f1', 0)] } });
    assert.equal(page.app.state.mailboxes.filters.sortable, null);
    assert.ok($('#mb-f-list').classList.contains('no-drag'));
  });

  await it(t, 'the tester says kept or ignored', async () => {
    const replies = [
      [{ kept: true, summary: 'Matched rule 1' }, 'Matched rule 1', 'kept'],
      [{ kept: false }, 'Ignored', 'ignored'],
      [{ kept: true }, 'Kept', 'kept'],
    ];
    const svc = await open();
    for (const [reply, want, cls] of replies) {
      svc.table['POST /app/mailboxes/news/filters/test'] = reply;
      $('#mb-t-from').value = 'boss@example.com';
      $('#mb-t-subject').value = 'Request #4';
      await click($('[data-action="mbTestFilters"]'));
      assert.equal(text($('#mb-t-result')), want);
      assert.ok($('#mb-t-result').classList.contains(cls));
    }
    assert.deepEqual(svc.sent('POST', '/app/mailboxes/news/filters/test')[0].body, {
      from: 'boss@example.com',
      subject: 'Request #4',
      text: '',
    });
  });

  await it(t, 'closing by Done, the close button or Escape resets and reloads the list quietly', async () => {
    const svc = await open();
    for (const how of ['done', 'x', 'escape']) {
      const before = svc.sent('GET', '/app/mailboxes').length;
      if (how === 'done') await click($('#mb-filters .modal-foot [data-action="mbFiltersClose"]'));
      if (how === 'x') await click($('#mb-filters .modal-close'));
      if (how === 'escape') await key($('#mb-f-value'), 'Escape');
      assert.equal($('#mb-filters'), null, how);
      assert.equal(page.app.state.mailboxes.filters.mailboxId, null, how);
      assert.equal(svc.sent('GET', '/app/mailboxes').length, before + 1, how);
      assert.equal(text($('#mb-root')).startsWith('Loading'), false, `${how}: quietly`);
      await click(card('news').querySelector('[data-action="mbManageFilters"]'));
    }
  });

  await it(t, 'a failed load shows its text', async () => {
    await open({ 'GET /app/mailboxes/news/filters': { status: 500, json: {} } });
    assert.equal(text($('#mb-f-error')), 'HTTP 500');
    page.close();
    await open({ 'GET /app/mailboxes/news/filters': () => Promise.reject(new Error('')) });
    assert.equal(text($('#mb-f-error')), 'Could not load filters.');
  });
});

test('inboxes: the activity dialog', async (t) => {
  const events = (n, from = 0) =>
    Array.from({ length: n }, (_, i) => ({
      event_type: 'received',
      from_email: `s${from + i}@x.test`,
      subject: `Mail ${from + i}`,
      created_at: new Date(NOW - 3 * 3600_000).toISOString(),
    }));

  await it(t, '30 events: 25, then Load more fetches offset 25 and hides', async () => {
    const more = deferred();
    const svc = await inboxPage({
      'GET /app/mailboxes/ops/logs?limit=25&offset=0': {
        events: events(25),
        total: 30,
        email_address: 'ops@mail.norvane.app',
      },
      'GET /app/mailboxes/ops/logs?limit=25&offset=25': () => more.promise,
    });
    await click(card('ops').querySelector('[data-action="mbViewActivity"]'));
    assert.equal(text($('#mb-activity h3')), 'Inbox activity');
    assert.equal($$('.mb-event').length, 25);
    assert.equal(text($('.mb-event')), 'Received s0@x.test 3h ago Mail 0');
    const button = $('#mb-a-more');
    assert.ok(visible(button));
    await click(button);
    assert.equal(text(button), 'Loading…');
    assert.equal(button.disabled, true);
    more.resolve({ events: events(5, 25), total: 30 });
    await flush();
    assert.equal($$('.mb-event').length, 30);
    assert.ok(!visible($('#mb-a-more')));
    assert.deepEqual(
      svc.lines().filter((l) => l.includes('/logs')),
      ['GET /app/mailboxes/ops/logs?limit=25&offset=0', 'GET /app/mailboxes/ops/logs?limit=25&offset=25'],
    );
  });

  await it(t, 'rows: the label, the primary text, the subject, then the error or the detail', async () => {
    const rows = [
      { event_type: 'filtered', from_email: 'spam@x.test', detail: 'Matched rule 2', subject: 'Win' },
      { event_type: 'runbook_started', detail: 'Triage started' },
      { event_type: 'error', from_email: 'a@x.test', detail: 'bounced', error: 'Runbook failed' },
      { event_type: 'mystery' },
    ];
    await inboxPage({ 'GET /app/mailboxes/ops/logs': { events: rows } });
    await click(card('ops').querySelector('[data-action="mbViewActivity"]'));
    assert.deepEqual($$('.mb-event').map(text), [
      'Ignored spam@x.test Win Matched rule 2',
      'Runbook ran Triage started',
      'Error a@x.test Runbook failed',
      'mystery mystery',
    ]);
    assert.ok(!visible($('#mb-a-more')), 'without a total, what came is all there is');
  });

  await it(t, 'empty, and a failure in the error line', async () => {
    await inboxPage({ 'GET /app/mailboxes/ops/logs': { events: [], total: 0 } });
    await click(card('ops').querySelector('[data-action="mbViewActivity"]'));
    assert.ok(visible($('#mb-a-empty')));
    assert.equal(text($('#mb-a-empty')), 'No activity yet. Once email arrives at this inbox, you’ll see it here.');
    page.close();
    await inboxPage({ 'GET /app/mailboxes/ops/logs': () => Promise.reject(new Error('')) });
    await click(card('ops').querySelector('[data-action="mbViewActivity"]'));
    assert.equal(text($('#mb-a-error')), 'Could not load activity.');
  });

  await it(t, 'opening one inbox dialog closes the others', async () => {
    await inboxPage({ 'GET /app/mailboxes/ops/logs': { events: [] } });
    await click(card('ops').querySelector('[data-action="mbQuickstart"]'));
    await click(card('ops').querySelector('[data-action="mbManageFilters"]'));
    assert.equal($('#mb-quickstart'), null);
    await click(card('ops').querySelector('[data-action="mbViewActivity"]'));
    assert.equal($('#mb-filters'), null);
    assert.ok($('#mb-activity'));
    await key(page.doc.body, 'Escape');
    assert.equal($('#mb-activity'), null);
  });
});

test('inboxes: entry from the runbook triggers dialog', async (t) => {
  await it(t, '"Create a new inbox" opens this screen for that runbook', async () => {
    page = makePage();
    signIn(page.app);
    mailService({
      'GET /app/runbooks': { runbooks: RUNBOOKS },
      'GET /app/runbooks/rb-2': {
        runbook: { id: 'rb-2', name: 'Digest', triggers: {} },
        steps: [],
        runs: [],
        stats: { total: 0 },
      },
      'GET /app/runbooks/rb-2/triggers': { triggers: { schedule: {}, webhook: {} } },
      'GET /app/mailboxes': [],
    });
    page.app.screens.runbooks.open('rb-2');
    await flush();
    await click($('[data-action="rbTriggers"]'));
    await click($('[data-action="rbCreateInbox"]'));
    assert.equal(page.app.state.panel, 'mailboxes');
    assert.equal(text($('.mb-banner')), 'Create an inbox to trigger Digest — it’ll be attached automatically.');
  });
});
