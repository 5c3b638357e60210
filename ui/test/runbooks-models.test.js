import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance as tick, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;
async function advance(ms) {
  tick(mock.timers, ms, 10);
  await flush();
}
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => $$('.notif-text').map((e) => e.textContent);
const ok = (json) => ({ status: 200, json });
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}

const CATALOGUE = [
  { id: 'openai/gpt-x', name: 'GPT X', allowed: true, cost: { inputPerM: 2.5, outputPerM: 10 } },
  { id: 'anthropic/locked', name: 'Locked', allowed: false, lockReason: 'needs_credit' },
  { id: 'google/keyed', name: 'Keyed', allowed: false },
  { id: 'anthropic/claude', name: 'Claude', allowed: true, cost: { free: true } },
];
const STEPS = [
  { id: 's1', task_id: 't1', title: 'First', status: 'todo', builtin_model: '', must_complete: false },
  { id: 's2', task_id: 't2', title: 'Second', status: 'todo', builtin_model: 'openai/gpt-x', must_complete: false },
];
const RB = { id: 'r1', name: 'Weekly', triggers: { inbox_addresses: ['ops@mail.norvane.app'] } };

// One runbook with two steps; `routes` answer "METHOD path" for runbooks_request before the defaults.
function runbookService({ routes = {}, models = CATALOGUE, favorites = [] } = {}) {
  const sent = [];
  const table = {
    'GET /app/runbooks': { runbooks: [RB] },
    'GET /app/runbooks/r1': () => ({
      runbook: { ...RB },
      steps: STEPS.map((s) => ({ ...s })),
      runs: [],
      stats: { total: 0 },
    }),
    ...routes,
  };
  page.bridge.on('runbooks_request', ({ args }) => {
    sent.push(args);
    const route = table[`${args.method} ${args.path}`];
    if (route === undefined) return ok({});
    return Promise.resolve(typeof route === 'function' ? route(args.body) : route).then((o) =>
      o && 'status' in o && 'json' in o ? o : ok(o),
    );
  });
  page.bridge.on('quick_chat_request', ({ args }) =>
    args.path.startsWith('/app/quick-chat/models') ? ok({ models }) : ok({}),
  );
  page.bridge.on('theme_request', ({ args }) =>
    args.method === 'GET' ? ok({ advanced_settings: { favorite_models: favorites } }) : ok({}),
  );
  page.bridge.on('mailboxes_request', ok([]));
  return { sent, table, of: (method, path) => sent.filter((a) => a.method === method && a.path === path) };
}

async function detailPage(opts) {
  page = makePage();
  signIn(page.app);
  const svc = runbookService(opts);
  page.app.screens.runbooks.open('r1');
  await flush();
  return svc;
}
const button = (stepId) => $(`.rb-model-btn[data-step-id="${stepId}"]`);
const menuOpen = () => !!$('#rb-model-menu') && visible($('#rb-model-menu'));
const rows = () => $$('#rb-model-list [data-qc-model]').map((r) => r.getAttribute('data-qc-model'));

test('runbook step models', async (t) => {
  await it(t, 'the detail loads the catalogue and favourites; buttons name the model or Default', async () => {
    await detailPage();
    assert.equal(page.bridge.callsOf('quick_chat_request').length, 1);
    assert.equal(page.bridge.callsOf('theme_request').length, 1);
    assert.equal(text(button('s1').querySelector('.rb-model-label')), 'Default');
    assert.equal(text(button('s2').querySelector('.rb-model-label')), 'GPT X');
    assert.equal(button('s2').title, 'Model this step runs under (blank = inherit the task / team default)');
  });

  await it(
    t,
    'the menu: Default, favourites, the allowed before the locked, search, and the focus after 30 ms',
    async () => {
      await detailPage({ favorites: ['anthropic/claude'] });
      await click(button('s2'));
      assert.ok(menuOpen());
      assert.ok(
        $('#rb-model-menu').classList.contains('qc-model-menu-floating'),
        'placed in fixed position by its button',
      );
      assert.deepEqual(rows(), ['', 'anthropic/claude', 'openai/gpt-x', 'anthropic/locked', 'google/keyed']);
      assert.equal(text($('#rb-model-list [data-qc-model=""] .qc-model-id')), 'inherit task / team default');
      assert.equal(text($('.qc-model-heading')), 'Favorites');
      assert.ok(
        $('#rb-model-list [data-qc-model="openai/gpt-x"]').classList.contains('active'),
        "the step's model is marked",
      );
      assert.equal($('[data-qc-model="anthropic/locked"]').title, 'Add credit to use this model — tap to set up');
      assert.equal($('[data-qc-model="google/keyed"]').title, 'Requires an OpenRouter key — tap to set up');
      assert.notEqual(page.doc.activeElement, $('#rb-model-search'));
      await advance(30);
      assert.equal(page.doc.activeElement, $('#rb-model-search'));
      $('#rb-model-search').value = ' CLAUDE ';
      $('#rb-model-search').dispatchEvent(new page.win.Event('input', { bubbles: true }));
      await flush();
      assert.deepEqual(rows(), ['', 'anthropic/claude']);
      $('#rb-model-search').value = 'nothing like it';
      $('#rb-model-search').dispatchEvent(new page.win.Event('input', { bubbles: true }));
      await flush();
      assert.equal(text($('#rb-model-list .qc-model-note')), 'No models match that search.');
    },
  );

  await it(
    t,
    'choosing sends builtinModel and redraws from the reply; Default sends empty; a failure is a toast',
    async () => {
      const svc = await detailPage({
        routes: {
          'PUT /app/runbooks/r1/tasks/s1': (body) => ({
            steps: [{ ...STEPS[0], builtin_model: body.builtinModel }, STEPS[1]],
          }),
        },
      });
      await click(button('s1'));
      await click($('#rb-model-list [data-qc-model="anthropic/claude"]'));
      assert.deepEqual(
        svc.of('PUT', '/app/runbooks/r1/tasks/s1').map((a) => a.body),
        [{ builtinModel: 'anthropic/claude' }],
      );
      assert.ok(!menuOpen());
      assert.equal(text(button('s1').querySelector('.rb-model-label')), 'Claude');
      await click(button('s1'));
      assert.ok($('#rb-model-list [data-qc-model="anthropic/claude"]').classList.contains('active'));
      await click($('#rb-model-list [data-qc-model=""]'));
      assert.deepEqual(svc.of('PUT', '/app/runbooks/r1/tasks/s1').at(-1).body, { builtinModel: '' });
      assert.equal(text(button('s1').querySelector('.rb-model-label')), 'Default');
      svc.table['PUT /app/runbooks/r1/tasks/s2'] = { status: 500, json: { error: 'step is running' } };
      await click(button('s2'));
      await click($('#rb-model-list [data-qc-model="anthropic/claude"]'));
      assert.deepEqual(toasts(), ['step is running']);
      assert.equal(text(button('s2').querySelector('.rb-model-label')), 'GPT X');
    },
  );

  await it(t, 'a locked model opens the unlock dialog and changes nothing', async () => {
    const svc = await detailPage();
    await click(button('s2'));
    await click($('#rb-model-list [data-qc-model="anthropic/locked"]'));
    assert.ok(!menuOpen());
    assert.equal(text($('dialog[open] .modal-head h3')), 'Add credit to use premium models');
    assert.equal(svc.of('PUT', '/app/runbooks/r1/tasks/s2').length, 0);
  });

  await it(t, 'a star saves the favourites first-added first and moves the model under Favorites', async () => {
    await detailPage({ favorites: ['anthropic/claude'] });
    await click(button('s1'));
    await click($('#rb-model-list [data-qc-fav="openai/gpt-x"]'));
    assert.ok(menuOpen(), 'the menu stays open');
    const saved = page.bridge
      .callsOf('theme_request')
      .filter((c) => c.args.args.method === 'POST')
      .map((c) => c.args.args);
    assert.deepEqual(saved, [
      {
        method: 'POST',
        path: '/app/settings/advanced',
        body: { favorite_models: ['openai/gpt-x', 'anthropic/claude'] },
      },
    ]);
    assert.deepEqual(rows(), ['', 'openai/gpt-x', 'anthropic/claude', 'anthropic/locked', 'google/keyed']);
    assert.equal($('#rb-model-list [data-qc-fav="openai/gpt-x"]').getAttribute('aria-pressed'), 'true');
  });

  await it(t, 'with 150 matching models 100 rows follow the favourites', async () => {
    const many = Array.from({ length: 150 }, (_, i) => ({ id: `acme/m${i}`, name: `M${i}`, allowed: true }));
    await detailPage({ models: many, favorites: ['acme/m149'] });
    await click(button('s1'));
    const ids = rows();
    assert.equal(ids[1], 'acme/m149');
    assert.equal(ids.length, 1 + 1 + 100);
  });

  await it(t, 'a click outside, the button again, a resize, and leaving the screen close it', async () => {
    await detailPage();
    const closers = [
      ['a click outside', async () => click($('.rb-head'))],
      ['the button again', async () => click(button('s1'))],
      [
        'a window resize',
        async () => {
          page.win.dispatchEvent(new page.win.Event('resize'));
          await flush();
        },
      ],
    ];
    for (const [name, close] of closers) {
      await click(button('s1'));
      assert.ok(menuOpen(), name);
      await close();
      assert.ok(!menuOpen(), name);
    }
    await click(button('s1'));
    switchPanel(page.app, 'files');
    await flush();
    assert.ok(!menuOpen(), 'leaving the screen');
  });
});

test('runbook runs: model chip and cost pill', async (t) => {
  await it(t, 'step results name the model from the catalogue; costs read Free, four or two decimals', async () => {
    const run = {
      id: 'run-1',
      status: 'succeeded',
      trigger_source: 'manual',
      created_at: new Date(NOW - 60_000).toISOString(),
      cost_micros: 0,
      public_id: 'RUN-1',
    };
    await detailPage({
      routes: {
        'GET /app/runbooks/r1': () => ({ runbook: { ...RB }, steps: STEPS, runs: [run], stats: { total: 1 } }),
        'GET /app/runbooks/r1/runs/run-1': {
          run: { status: 'succeeded' },
          steps: [
            { id: 'x1', task_title: 'First', status: 'succeeded', model: 'openai/gpt-x', cost_micros: 2500 },
            { id: 'x2', task_title: 'Second', status: 'succeeded', model: 'acme/raw-id', cost_micros: 125_000 },
            { id: 'x3', task_title: 'Third', status: 'skipped' },
          ],
        },
      },
    });
    const pill = $('.rb-run-row .qc-cost-pill');
    assert.equal(text(pill), 'Free');
    assert.equal(pill.title, 'Cost: Free');
    await click($('.rb-run-row'));
    const results = $$('.rb-result');
    assert.deepEqual(
      results.map((r) => text(r.querySelector('.qc-model-chip'))),
      ['GPT X', 'Araw-id', ''],
    );
    assert.equal(results[0].querySelector('.qc-model-chip').title, 'Model: openai/gpt-x');
    assert.deepEqual(
      results.map((r) => text(r.querySelector('.qc-cost-pill'))),
      ['$0.0025', '$0.13', ''],
    );
  });
});

test('runbook inbox pop-over', async (t) => {
  const badge = () => $('.rb-head .rb-inbox-badge');
  const pop = () => $('#rb-inbox-pop');
  const pointer = async (type, target, related = null) => {
    target.dispatchEvent(new page.win.PointerEvent(type, { bubbles: true, relatedTarget: related }));
    await flush();
  };

  await it(t, 'hovering shows it; leaving hides it 180 ms later unless the pointer comes back', async () => {
    await detailPage();
    await pointer('pointerover', badge());
    assert.equal(text(pop().querySelector('.rb-pop-title')), 'Connected inbox');
    assert.match(text(pop()), /ops@mail\.norvane\.app.*An email to this address starts this runbook\./);
    await pointer('pointerout', badge(), $('.rb-head'));
    await advance(170);
    assert.ok(pop(), 'still there before 180 ms');
    await pointer('pointerover', pop());
    await advance(300);
    assert.ok(pop(), 'coming back onto the pop-over keeps it');
    await pointer('pointerout', pop(), page.doc.body);
    await advance(180);
    assert.equal(pop(), null);
    await pointer('pointerover', badge());
    await pointer('pointerout', badge(), pop());
    await advance(300);
    assert.ok(pop(), 'moving from the badge onto the pop-over keeps it');
  });

  await it(t, 'Enter and Space on the badge toggle it', async () => {
    await detailPage();
    for (const key of ['Enter', ' ']) {
      badge().dispatchEvent(new page.win.KeyboardEvent('keydown', { key, bubbles: true }));
      await flush();
      assert.ok(pop(), `${JSON.stringify(key)} opens`);
      badge().dispatchEvent(new page.win.KeyboardEvent('keydown', { key, bubbles: true }));
      await flush();
      assert.equal(pop(), null, `${JSON.stringify(key)} closes`);
    }
  });
});

test('runbook triggers dialog', async (t) => {
  await it(t, "it shows its title while loading, and the head's badges follow a save", async () => {
    const loading = deferred();
    let addresses = [];
    const svc = await detailPage({
      routes: {
        'GET /app/runbooks/r1/triggers': () => loading.promise,
        'GET /app/runbooks/r1': () => ({
          runbook: { ...RB, triggers: { inbox_addresses: addresses, webhook: addresses.length > 0 } },
          steps: STEPS,
          runs: [],
          stats: { total: 0 },
        }),
      },
    });
    assert.equal($('.rb-head .rb-inbox-badge'), null);
    await click($('[data-action="rbTriggers"]'));
    assert.equal(text($('#rb-dialog h3')), 'Triggers');
    assert.equal(text($('#rb-dialog .modal-body')), 'Loading…');
    loading.resolve(ok({ triggers: { schedule: {}, webhook: { enabled: true } } }));
    await flush();
    addresses = ['new@mail.norvane.app'];
    await click($('#rb-t-save'));
    assert.equal(svc.of('PUT', '/app/runbooks/r1/triggers').length, 1);
    assert.deepEqual($$('.rb-head .rb-badge').map(text), ['Webhook', 'new@mail.norvane.app']);
  });
});
