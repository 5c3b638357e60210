import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { priceText, costText, providerOf, providerHue, providerIcon } from '../src/chat/models.js';
import { modelStore, modelChip } from '../src/kit/models.js';
import { normaliseScale } from '../src/chat/fontsize.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';
import { onQuickChatStream } from '../src/chat/stream.js';
import { renderSettings } from '../src/settings/settings.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

test('models: prices, costs, providers and text size', () => {
  for (const [p, want] of [
    [0.5, '$0.50'],
    [2.5, '$2.5'],
    [3, '$3'],
    [12.4, '$12'],
    [0, '$0'],
    [-1, '$0'],
    [9.999, '$10'],
  ])
    assert.equal(priceText(p), want, String(p));
  for (const [c, want] of [
    [0, 'Free'],
    [5000, '$0.0050'],
    [25000, '$0.03'],
    [undefined, ''],
    [null, ''],
  ])
    assert.equal(costText(c), want, String(c));
  for (const [id, want] of [
    ['~Anthropic/claude', 'anthropic'],
    ['openai/gpt', 'openai'],
    ['plain', 'plain'],
    ['', ''],
  ])
    assert.equal(providerOf(id), want, id);
  assert.equal(providerHue('ab'), (97 * 31 + 98) % 360);
  for (const [v, want] of [
    [2, 1.5],
    ['abc', 1],
    [null, 0.8],
    [0.333, 0.8],
    [1.234, 1.23],
    ['1.1', 1.1],
  ])
    assert.equal(normaliseScale(v), want, String(v));
  page = makePage({ install: false });
  page.app.state.appInfo = { base_url: 'https://svc.example' };
  assert.match(
    providerIcon(page.app, '~anthropic/x'),
    /src="https:\/\/svc\.example\/brand-assets\/model-providers\/anthropic\.svg"/,
  );
  assert.match(providerIcon(page.app, 'acme/x'), /hsl\(\d+, 42%, 42%\)">A</);
  assert.match(providerIcon(page.app, ''), />\?</);
  page.close();
  page = null;
});

// The one chip every screen puts under a reply, a task comment or a run: the catalogue's name once
// it has loaded, else the id's last part; the provider's icon; "Model: <id>" as its title.
test('models: the shared model chip', () => {
  page = makePage({ install: false });
  const store = modelStore(page.app);
  const chip = (id) => {
    const el = page.doc.createElement('div');
    el.innerHTML = modelChip(page.app, id);
    const c = el.firstElementChild;
    return c && [c.lastChild.textContent, c.title, !!c.querySelector('.qc-provider-icon, .qc-provider-chip')];
  };
  const catalogue = [
    { id: 'openai/gpt-x', name: 'GPT X' },
    { id: 'acme/same', name: 'acme/same' },
  ];
  const cases = [
    ['before the catalogue loads: the last part', false, 'openai/gpt-x', ['gpt-x', 'Model: openai/gpt-x', true]],
    ['once loaded: the catalogue name', true, 'openai/gpt-x', ['GPT X', 'Model: openai/gpt-x', true]],
    ['a name that is the id: the last part', true, 'acme/same', ['same', 'Model: acme/same', true]],
    ['an id not in the catalogue: the last part', true, 'x-ai/grok', ['grok', 'Model: x-ai/grok', true]],
    ['an id without a provider: the id', true, 'local', ['local', 'Model: local', true]],
    ['no model: no chip', true, null, null],
  ];
  for (const [name, loaded, id, want] of cases) {
    Object.assign(store, { catalog: loaded ? catalogue : [], loaded });
    assert.deepEqual(chip(id), want, name);
  }
  page.close();
  page = null;
});

const catalogue = [
  { id: 'openai/gpt-x', name: 'GPT X', allowed: true, cost: { inputPerM: 2.5, outputPerM: 10 } },
  { id: 'anthropic/locked', name: 'Locked', allowed: false, lockReason: 'needs_credit' },
  { id: 'acme/free', name: 'Free one', allowed: true, cost: { free: true, inputPerM: 1 } },
  { id: 'acme/keyed', allowed: false },
];

async function modelPage({ models = catalogue, settings = {}, storage = {} } = {}) {
  page = makePage({ storage });
  signIn(page.app);
  page.bridge.on('quick_chat_request', ({ args }) => {
    if (args.path === '/app/quick-chat/models?withDisabled=1')
      return typeof models === 'function' ? models() : ok({ models });
    return ok({ conversations: [] });
  });
  page.bridge.on('theme_request', ({ args }) => (args.method === 'GET' ? ok({ advanced_settings: settings }) : ok({})));
  switchPanel(page.app, 'quickChat');
  page.app.session.showAppScreen();
  await flush();
  return { ...page, qc: page.app.state.chat };
}
const rows = (doc) =>
  Array.from(doc.querySelectorAll('#qc-model-list [data-qc-model]'), (r) => r.getAttribute('data-qc-model'));
async function openMenu(p) {
  p.doc.getElementById('qc-model-btn').click();
  await flush();
}

test('models: the menu', async (t) => {
  await it(t, 'Default first, favourites, then allowed before locked, with prices and lock badges', async () => {
    const p = await modelPage({ settings: { favorite_models: ['acme/free'] } });
    await openMenu(p);
    assert.deepEqual(rows(p.doc), ['', 'acme/free', 'openai/gpt-x', 'anthropic/locked', 'acme/keyed']);
    assert.equal(text(p.doc.querySelector('.qc-model-heading')), 'Favorites');
    assert.equal(text(p.doc.querySelector('[data-qc-model="openai/gpt-x"] .qc-model-price')), '$2.5 / $10 per 1M');
    assert.equal(p.doc.querySelector('[data-qc-model="acme/free"] .qc-model-price'), null);
    assert.equal(text(p.doc.querySelector('[data-qc-model="anthropic/locked"] .qc-model-lock')), 'Needs credit');
    assert.equal(p.doc.querySelector('[data-qc-model="acme/keyed"]').getAttribute('data-lock-reason'), 'needs_key');
    assert.equal(text(p.doc.querySelector('[data-qc-model="acme/keyed"] .qc-model-lock')), 'Requires key');
  });

  await it(t, 'prices hide when the settings say so; the search filters by id or name', async () => {
    const p = await modelPage({ settings: { show_model_cost: false } });
    await openMenu(p);
    assert.equal(p.doc.querySelector('.qc-model-price'), null);
    const search = p.doc.getElementById('qc-model-search');
    search.value = ' GPT ';
    search.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    assert.deepEqual(rows(p.doc), ['', 'openai/gpt-x']);
    search.value = 'zzz';
    search.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    assert.deepEqual(rows(p.doc), ['']);
    assert.equal(text(p.doc.querySelector('#qc-model-list .qc-model-note')), 'No models match that search.');
  });

  await it(t, 'the cost box of Settings redraws an open menu at once, keeping its search', async () => {
    const p = await modelPage();
    await openMenu(p);
    const search = p.doc.getElementById('qc-model-search');
    search.value = 'gpt';
    search.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    assert.equal(p.doc.querySelectorAll('.qc-model-price').length, 1);
    // The Settings screen's own markup beside the open menu: the task editor can stand over both.
    const settings = p.doc.createElement('div');
    settings.innerHTML = renderSettings(p.app);
    p.doc.body.appendChild(settings);
    const box = p.doc.getElementById('adv-model-cost');
    box.checked = false;
    box.dispatchEvent(new p.win.Event('change', { bubbles: true }));
    assert.equal(p.doc.querySelectorAll('.qc-model-price').length, 0);
    assert.deepEqual(rows(p.doc), ['', 'openai/gpt-x']);
    box.checked = true;
    box.dispatchEvent(new p.win.Event('change', { bubbles: true }));
    assert.equal(p.doc.querySelectorAll('.qc-model-price').length, 1);
  });

  await it(t, '150 matching models show 100 rows after the favourites', async () => {
    const many = Array.from({ length: 150 }, (_, i) => ({ id: `p/m${i}`, allowed: true }));
    const p = await modelPage({ models: many, settings: { favorite_models: ['p/m149'] } });
    await openMenu(p);
    assert.equal(rows(p.doc).length, 1 + 1 + 100);
  });

  await it(t, 'a failed catalogue keeps saying loading, and the next opening asks again', async () => {
    let reply = { fail: 'down' };
    const p = await modelPage({ models: () => reply });
    await openMenu(p);
    assert.equal(text(p.doc.getElementById('qc-model-list')), 'Loading models…');
    await openMenu(p);
    reply = ok({ models: catalogue });
    await openMenu(p);
    assert.equal(rows(p.doc).length, 5);
  });
});

test('models: choosing and favourites', async (t) => {
  await it(t, 'choosing stores the id and labels the button; Default removes it', async () => {
    const p = await modelPage();
    await openMenu(p);
    p.doc.querySelector('[data-qc-model="openai/gpt-x"] .qc-model-name').click();
    assert.equal(p.qc.model, 'openai/gpt-x');
    assert.equal(p.app.storage.get('nv_qc_model'), 'openai/gpt-x');
    assert.equal(text(p.doc.getElementById('qc-model-label')), 'GPT X');
    assert.ok(p.doc.getElementById('qc-model-menu').classList.contains('hidden'));
    await openMenu(p);
    p.doc.querySelector('[data-qc-model=""]').click();
    assert.equal(p.qc.model, '');
    assert.equal(p.app.storage.get('nv_qc_model'), null);
    assert.equal(text(p.doc.getElementById('qc-model-label')), 'Default');
  });

  await it(t, 'a locked row opens the unlock dialog and never changes the model', async () => {
    const p = await modelPage({ storage: { nv_qc_model: 'gone/model' } });
    assert.equal(text(p.doc.getElementById('qc-model-label')), 'gone/model', 'an unknown id shows itself');
    await openMenu(p);
    p.doc.querySelector('[data-qc-model="anthropic/locked"]').click();
    assert.equal(p.qc.model, 'gone/model');
    const dlg = p.doc.querySelector('.nv-dialog[open]');
    assert.equal(text(dlg.querySelector('h3')), 'Add credit to use premium models');
    assert.match(text(dlg), /anthropic\/locked needs AI credit\./);
    Array.from(dlg.querySelectorAll('button'))
      .find((b) => b.textContent === 'Add credit')
      .click();
    await flush();
    assert.deepEqual(
      p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      [`${p.app.config.siteUrl}/app/extension/settings?open=openrouter#sec-team-settings`],
    );
    assert.equal(p.doc.querySelector('.nv-dialog[open]'), null);
  });

  await it(t, 'a key-locked row explains OpenRouter; Escape closes the dialogs', async () => {
    const p = await modelPage();
    await openMenu(p);
    p.doc.querySelector('[data-qc-model="acme/keyed"]').click();
    const dlg = p.doc.querySelector('.nv-dialog[open]');
    assert.equal(text(dlg.querySelector('h3')), 'Unlock more models');
    Array.from(dlg.querySelectorAll('a'))
      .find((a) => a.textContent === 'What is OpenRouter?')
      .click();
    assert.equal(p.doc.querySelectorAll('.nv-dialog[open]').length, 2);
    p.doc.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Escape' }));
    p.doc.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(p.doc.querySelectorAll('.nv-dialog[open]').length, 0);
  });

  await it(t, 'a star toggles the favourite, puts it first and saves the whole list', async () => {
    const p = await modelPage({ settings: { favorite_models: ['acme/free'] } });
    await openMenu(p);
    p.doc.querySelector('[data-qc-fav="openai/gpt-x"]').click();
    assert.deepEqual(p.qc.favoriteModels, ['openai/gpt-x', 'acme/free']);
    assert.equal(p.qc.model, '', 'the star does not choose');
    p.doc.querySelector('[data-qc-fav="acme/free"]').click();
    const saves = p.bridge
      .callsOf('theme_request')
      .map((c) => c.args.args)
      .filter((a) => a.method === 'POST');
    assert.deepEqual(
      saves.map((a) => a.body),
      [{ favorite_models: ['openai/gpt-x', 'acme/free'] }, { favorite_models: ['openai/gpt-x'] }],
    );
  });

  await it(t, 'the chosen model goes with the message; replies show the model chip and cost', async () => {
    const p = await modelPage();
    const d = deferred();
    p.bridge.on('quick_chat_stream', () => d.promise);
    await openMenu(p);
    p.doc.querySelector('[data-qc-model="openai/gpt-x"]').click();
    p.doc.getElementById('qc-input').textContent = 'hi';
    p.app.actions.get('quickChatSend')(p.app);
    await flush();
    const call = p.bridge.callsOf('quick_chat_stream')[0].args;
    assert.equal(call.body.model, 'openai/gpt-x');
    onQuickChatStream(p.app, {
      request_id: call.requestId,
      event: 'done',
      data: { reply: 'yo', model: 'openai/gpt-x', costMicros: 25000 },
    });
    assert.equal(text(p.doc.querySelector('.qc-model-chip')), 'GPT X');
    assert.equal(p.doc.querySelector('.qc-model-chip').title, 'Model: openai/gpt-x');
    assert.equal(text(p.doc.querySelector('.qc-cost-pill')), '$0.03');
  });
});

test('chat text size', async (t) => {
  const cases = [
    ['a stored 2 shows as 150%', { 'norvane-chat-font-scale': '2' }, { status: 500, json: {} }, '1.5'],
    ['a stored "abc" as 100%', { 'norvane-chat-font-scale': 'abc' }, { status: 500, json: {} }, '1'],
    [
      'the service value wins and is stored',
      { 'norvane-chat-font-scale': '1.2' },
      ok({ advanced_settings: { chat_font_scale: 0.9 } }),
      '0.9',
    ],
  ];
  for (const [name, storage, reply, scale] of cases) {
    await it(t, name, async () => {
      page = makePage({ storage });
      signIn(page.app);
      page.bridge.on('theme_request', reply);
      page.bridge.on('quick_chat_request', ok({ conversations: [] }));
      page.app.session.showAppScreen();
      await flush();
      assert.equal(page.doc.documentElement.style.getPropertyValue('--chat-font-scale'), scale);
    });
  }
});

test('chat text size: the popover', async (t) => {
  await it(t, 'the slider applies at once and saves 400 ms after the last move; Reset goes back to 100%', async () => {
    page = makePage();
    signIn(page.app);
    page.bridge.on('quick_chat_request', ok({ conversations: [] }));
    switchPanel(page.app, 'quickChat');
    const saves = () =>
      page.bridge
        .callsOf('theme_request')
        .map((c) => c.args.args)
        .filter((a) => a.method === 'POST')
        .map((a) => a.body);
    page.doc.getElementById('qc-fontsize-btn').click();
    const slider = page.doc.getElementById('qc-fontsize-slider');
    for (const v of ['1.2', '1.3']) {
      slider.value = v;
      slider.dispatchEvent(new page.win.Event('input', { bubbles: true }));
      mock.timers.tick(200);
    }
    assert.equal(page.doc.getElementById('qc-fontsize-pct').textContent, '130%');
    assert.equal(page.app.storage.get('norvane-chat-font-scale'), '1.3');
    assert.deepEqual(saves(), []);
    mock.timers.tick(200);
    assert.deepEqual(saves(), [{ chat_font_scale: 1.3 }]);
    page.doc.querySelector('[data-action=quickChatFontSizeReset]').click();
    mock.timers.tick(400);
    assert.equal(page.doc.getElementById('qc-fontsize-pct').textContent, '100%');
    assert.deepEqual(saves().at(-1), { chat_font_scale: 1 });
    page.doc.body.click();
    assert.equal(page.doc.getElementById('qc-fontsize-pop'), null, 'a click outside closes it');
  });
});
