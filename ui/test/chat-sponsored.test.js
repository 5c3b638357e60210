import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { drawMessages } from '../src/chat/chat.js';
import { clampHeight, frameDocument } from '../src/chat/sponsored.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const byId = (id) => page.doc.getElementById(id);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

const AD = {
  impUrl: 'https://ads.example.com/imp?id=1',
  sessionId: 's-1',
  placementId: 'p-1',
  clickUrl: 'https://sponsor.example.com/offer',
  favicon: 'https://sponsor.example.com/icon.png',
  brandName: 'Sponsor',
  title: 'A <b>deal</b>',
  adText: 'Save time',
  cta: '',
  renderMode: 'inline',
};
const reply = (ad = AD, extra = {}) => ({ role: 'assistant', content: 'the answer', id: 'a1', ad, ...extra });

// A visibility observer the test drives: `show(card, ratio)` reports that much of the card in view.
function fakeObserver(win) {
  const watched = new Set();
  let callback = null;
  win.IntersectionObserver = class {
    constructor(cb) {
      callback = cb;
    }

    observe(el) {
      watched.add(el);
    }

    unobserve(el) {
      watched.delete(el);
    }

    disconnect() {
      watched.clear();
    }
  };
  return {
    show(el, ratio) {
      if (watched.has(el)) callback([{ target: el, isIntersecting: ratio > 0, intersectionRatio: ratio }]);
    },
  };
}

function adPage(messages, { observe = true, routes = {} } = {}) {
  page = makePage();
  signIn(page.app);
  const beacons = [];
  page.win.navigator.sendBeacon = (url) => beacons.push(url);
  const seen = observe ? fakeObserver(page.win) : null;
  if (!observe) delete page.win.IntersectionObserver;
  page.bridge.on(
    'quick_chat_request',
    ({ args }) => routes[`${args.method} ${args.path}`]?.(args) ?? ok({ conversations: [] }),
  );
  switchPanel(page.app, 'quickChat');
  page.app.state.chat.messages = messages;
  drawMessages(page.app);
  return { ...page, beacons, seen, card: () => page.doc.querySelector('.qc-ad-card') };
}

test('sponsored card', async (t) => {
  await it(
    t,
    'an inline card draws escaped text with its defaults; a card without an impression address is not drawn',
    async () => {
      const p = adPage([reply(), reply({ ...AD, impUrl: '' })]);
      assert.equal(p.doc.querySelectorAll('.qc-ad-card').length, 1);
      assert.equal(text(p.card().querySelector('.qc-ad-label')), 'Sponsored');
      assert.equal(text(p.card().querySelector('.qc-ad-title')), 'A <b>deal</b>');
      assert.equal(text(p.card().querySelector('.qc-ad-cta')), 'Learn more →');
      assert.equal(p.card().getAttribute('data-provider'), 'gravity');
      assert.equal(p.doc.querySelector('.qc-ad-help').title, 'Why am I seeing this?');
      assert.equal(p.doc.querySelector('.qc-ad-remove').title, 'Remove these ads by upgrading');
    },
  );

  await it(t, 'a framed card is a sandboxed document that may open pop-ups and run only its own script', async () => {
    const p = adPage([reply({ ...AD, renderMode: 'frame', title: '</script><script>parent.x=1</script>' })]);
    const frame = p.doc.querySelector('iframe.qc-ad-frame');
    assert.deepEqual(frame.getAttribute('sandbox').split(' ').sort(), [
      'allow-popups',
      'allow-popups-to-escape-sandbox',
      'allow-scripts',
    ]);
    const src = frame.getAttribute('srcdoc');
    assert.equal(src.match(/<script>/g).length, 1, 'the sponsor’s text never becomes a script');
    assert.match(
      src,
      /<a href="https:\/\/sponsor\.example\.com\/offer" target="_blank" rel="noopener nofollow sponsored">/,
    );
    assert.match(src, /Content-Security-Policy" content="default-src 'none';[^"]*font-src data:/);
    assert.doesNotMatch(src, /fonts\.googleapis|fonts\.gstatic/);
  });

  await it(
    t,
    'the frame takes the palette of the page’s theme and links nowhere without an http(s) address',
    async () => {
      const light = frameDocument({ ...AD, clickUrl: 'javascript:alert(1)' }, 'light');
      assert.match(light, /background:#ffffff/);
      assert.match(light, /<a href="#"/);
      assert.match(frameDocument(AD, 'dark'), /background:#1c1e24/);
    },
  );
});

test('frame heights', async (t) => {
  const cases = [
    [5000, 1200],
    [10, 40],
    ['300.7', 300],
    [0, null],
    ['tall', null],
    [-5, 40],
  ];
  for (const [h, want] of cases) assert.equal(clampHeight(h), want, String(h));

  await it(t, 'only the card’s own frame sets its height; another window’s report changes nothing', async () => {
    const p = adPage([reply({ ...AD, renderMode: 'frame' })]);
    const frame = p.doc.querySelector('iframe.qc-ad-frame');
    const before = frame.style.height;
    const post = (source, data) => p.win.dispatchEvent(new p.win.MessageEvent('message', { data, source }));
    post(p.win, { t: 'qc-ad-height', id: AD.impUrl, h: 5000 });
    post(null, { t: 'qc-ad-height', id: AD.impUrl, h: 5000 });
    assert.equal(frame.style.height, before, 'the page itself or an unknown sender is ignored');
    post(frame.contentWindow, { t: 'qc-ad-height', id: 'https://other.example/imp', h: 500 });
    assert.equal(frame.style.height, before, 'another card’s id');
    post(frame.contentWindow, { t: 'qc-ad-height', id: AD.impUrl, h: 5000 });
    assert.equal(frame.style.height, '1200px');
    post(frame.contentWindow, { t: 'qc-ad-height', id: AD.impUrl, h: 0 });
    assert.equal(frame.style.height, '1200px');
  });
});

test('impressions', async (t) => {
  await it(t, 'a card fires at half visibility, once, even when drawn again', async () => {
    const p = adPage([reply()]);
    p.seen.show(p.card(), 0.4);
    assert.deepEqual(p.beacons, []);
    p.seen.show(p.card(), 0.5);
    assert.deepEqual(p.beacons, [AD.impUrl]);
    drawMessages(p.app);
    p.seen.show(p.card(), 1);
    assert.deepEqual(p.beacons, [AD.impUrl]);
  });

  await it(t, 'without visibility observation a card fires at once, still once per page', async () => {
    const p = adPage([reply()], { observe: false });
    drawMessages(p.app);
    assert.deepEqual(p.beacons, [AD.impUrl]);
  });
});

test('clicks, feedback and upgrade', async (t) => {
  await it(t, 'the card opens the sponsor in the browser; its buttons do not', async () => {
    const p = adPage([reply()]);
    p.card().querySelector('.qc-ad-title').click();
    await flush();
    assert.deepEqual(
      p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      [AD.clickUrl],
    );
    p.card().querySelector('[data-sentiment=up]').click();
    p.card().querySelector('.qc-ad-help').click();
    await flush();
    assert.equal(p.bridge.callsOf('plugin:shell|open').length, 1);
  });

  // How the shell answers the open, and where the link goes.
  const roads = [
    ['the shell opens it', null, 'shell', null],
    ['no shell command: a new window', 'Command plugin:shell|open not found', 'window', null],
    ['no shell on this platform: a new window', 'plugin:shell|open is not supported on this platform', 'window', null],
    [
      'the shell failed to open it: no window, and the checkout says so',
      'xdg-open exited with 3',
      'nowhere',
      'Checkout failed: Could not open the checkout page.',
    ],
  ];
  for (const [name, shellError, where, checkoutAlert] of roads) {
    await it(t, `card and checkout: ${name}`, async () => {
      const checkoutUrl = 'https://pay.example.com/c/1';
      const p = adPage([reply()], { routes: { 'POST /app/billing/checkout-session': () => ok({ checkoutUrl }) } });
      if (shellError) p.bridge.on('plugin:shell|open', { fail: shellError });
      const windows = [];
      p.win.open = (...args) => {
        windows.push(args[0]);
        return {};
      };
      const alerts = [];
      p.win.alert = (m) => alerts.push(m);
      p.card().querySelector('.qc-ad-title').click();
      await flush();
      p.card().querySelector('.qc-ad-remove').click();
      await flush();
      const dialog = p.doc.querySelector('dialog[open]');
      Array.from(dialog.querySelectorAll('button'))
        .find((b) => b.textContent === 'Upgrade')
        .click();
      await flush();
      const both = [AD.clickUrl, checkoutUrl];
      assert.deepEqual(
        p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        both,
      );
      assert.deepEqual(windows, where === 'window' ? both : []);
      assert.deepEqual(alerts, checkoutAlert ? [checkoutAlert] : []);
      assert.equal(dialog.open, !!checkoutAlert, 'the dialog closes once the checkout opened');
    });
  }

  await it(t, 'feedback marks the pressed button and reports it; without a session nothing happens', async () => {
    const sent = [];
    const p = adPage([reply(), reply({ ...AD, impUrl: 'https://ads.example.com/imp?id=2', sessionId: '' })], {
      routes: {
        'POST /app/quick-chat/ad-feedback': (a) => {
          sent.push(a.body);
          return ok({});
        },
      },
    });
    const [first, second] = p.doc.querySelectorAll('.qc-ad-card');
    second.querySelector('[data-sentiment=down]').click();
    await flush();
    assert.deepEqual(sent, []);
    assert.equal(second.querySelector('.selected'), null);
    first.querySelector('[data-sentiment=up]').click();
    first.querySelector('[data-sentiment=down]').click();
    await flush();
    assert.deepEqual(
      Array.from(first.querySelectorAll('.qc-ad-fb.selected'), (b) => b.getAttribute('data-sentiment')),
      ['down'],
    );
    assert.deepEqual(sent.at(-1), {
      provider: 'gravity',
      sessionId: 's-1',
      impUrl: AD.impUrl,
      placementId: 'p-1',
      sentiment: 'down',
    });
  });

  await it(t, 'the help dialog opens once at a time', async () => {
    const p = adPage([reply()]);
    p.card().querySelector('.qc-ad-help').click();
    p.card().querySelector('.qc-ad-help').click();
    await flush();
    const open = p.doc.querySelectorAll('dialog[open]');
    assert.equal(open.length, 1);
    assert.equal(text(open[0].querySelector('h3')), 'Why am I seeing ads?');
    assert.ok(open[0].querySelector('.bi-hand-thumbs-down'));
  });

  const checkout = [
    ['opens the checkout and closes', ok({ checkoutUrl: 'https://pay.example.com/c/1' }), null],
    [
      'without a checkout address alerts and restores the button',
      ok({}),
      'Checkout failed: Checkout URL was not returned.',
    ],
    [
      'after a service error alerts its text',
      { status: 500, json: { error: 'plan unavailable' } },
      'Checkout failed: plan unavailable',
    ],
  ];
  for (const [name, answer, alert] of checkout) {
    await it(t, `upgrade ${name}`, async () => {
      const bodies = [];
      const p = adPage([reply()], {
        routes: {
          'POST /app/billing/checkout-session': (a) => {
            bodies.push(a.body);
            return answer;
          },
        },
      });
      const alerts = [];
      p.win.alert = (m) => alerts.push(m);
      p.card().querySelector('.qc-ad-remove').click();
      await flush();
      const dialog = p.doc.querySelector('dialog[open]');
      assert.equal(text(dialog.querySelector('h3')), 'Remove these ads by upgrading to a paid plan');
      const upgrade = Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent === 'Upgrade');
      upgrade.click();
      assert.equal(upgrade.textContent, 'Redirecting…');
      assert.equal(upgrade.disabled, true);
      await flush();
      assert.deepEqual(bodies, [{ planType: 'monthly' }]);
      if (alert) {
        assert.deepEqual(alerts, [alert]);
        assert.equal(upgrade.textContent, 'Upgrade');
        assert.equal(upgrade.disabled, false);
        assert.ok(dialog.open);
      } else {
        assert.deepEqual(
          p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
          ['https://pay.example.com/c/1'],
        );
        assert.equal(p.doc.querySelector('dialog[open]'), null);
      }
    });
  }
});
