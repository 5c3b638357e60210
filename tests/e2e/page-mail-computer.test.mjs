// The E-mail inboxes and the Computer end to end on the real web view: an inbox made from a
// runbook's triggers is attached to it and shows on the runbook; the Computer embeds the fake
// service's stand-in page in a frame of another origin, and turning it off pauses the session.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, waitFor } from './lib/app.mjs';
import { openScreen, startSignedIn } from './lib/page.mjs';

describe('the e-mail inboxes and the Computer', () => {
  let app;
  const js = (script, args = []) => app.execute(script, args);
  const textOf = (css) => js('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
  const shows = (css) => js(`const el = document.querySelector(arguments[0]);
    return !!el && el.getClientRects().length > 0 && !el.closest('.hidden');`, [css]);
  const until = (css, what = css) => waitFor(() => shows(css), { timeout: 15000, what });
  const click = async (css) => {
    await until(css);
    await app.click(css);
  };
  const computer = async () => (await fetch(`${app.service.url}/_fake/computer`)).json();

  // An interactive sign-in: the Computer's probe runs after it.
  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('an inbox created from a runbook\'s triggers is attached to it and shows on the runbook', async () => {
    await openScreen(app, 'runbooks');
    await click('[data-action="rbOpen"][data-rb-id="runbook-2"]');
    await click('[data-action="rbTriggers"]');
    await click('[data-action="rbCreateInbox"]');
    await until('.mb-banner', 'the pending-runbook banner');
    assert.match(await textOf('.mb-banner'), /Create an inbox to trigger Launch day/);
    // The field has the focus: typed with blanks and capitals, sent trimmed and in lower case.
    assert.equal(await js('return document.activeElement?.id'), 'mb-new-local');
    await app.type('  Launch-Desk ');
    await app.press(KEY.enter);
    await until('#mb-qs-prompt', 'the quickstart');
    assert.match(await textOf('.mb-qs-attached'), /Attached to Launch day/);
    const prompt = await js('return document.getElementById("mb-qs-prompt").value');
    const info = await app.invoke('get_app_info');
    assert.match(prompt, /^I've set up an email inbox for you at launch-desk@/);
    assert.ok(prompt.includes(`  ${info.base_url.replace(/\/+$/, '')}/mailbox/messages\n`), prompt);
    assert.match(prompt, /X-API-Key: nvmb_[0-9a-f]{32}\n/);
    await click('.modal-foot [data-action="mbQuickstartClose"]');
    await waitFor(async () => /Launch day/.test(await textOf('.mb-card:last-child .opt-trigger')),
      { what: 'the card to name its runbook' });

    await openScreen(app, 'runbooks');
    await waitFor(async () => /launch-desk@/.test(await textOf('[data-rb-id="runbook-2"] .rb-inbox-badge')),
      { timeout: 15000, what: 'the inbox badge on the runbook' });
    // On the runbook itself the badge's pop-over opens under the pointer and names the inbox.
    await click('[data-action="rbOpen"][data-rb-id="runbook-2"]');
    await until('.rb-head-meta .rb-inbox-badge', 'the badge on the runbook');
    await app.hover('.rb-head-meta .rb-inbox-badge');
    await until('#rb-inbox-pop', 'the inbox pop-over');
    assert.match(await textOf('#rb-inbox-pop'), /launch-desk@/);
  });

  test('a card\'s picker attaches another runbook', async () => {
    await openScreen(app, 'mailboxes');
    const card = '.mb-card[data-mailbox-id="mailbox-2"]';
    await click(`${card} .opt-trigger`);
    await click(`${card} .opt-item[data-value="runbook-1"]`);
    await waitFor(async () => (await js('return Array.from(document.querySelectorAll(".notif-text"), (e) => e.textContent)'))
      .includes('Runbook attached — it runs when email arrives.'), { what: 'the attached toast' });
    const boxes = await app.invoke('mailboxes_request', { args: { method: 'GET', path: '/app/mailboxes' } });
    assert.deepEqual(boxes.json.find((b) => b.id === 'mailbox-2').runbook, { id: 'runbook-1', name: 'Weekly review' });
  });

  test('the Computer shows the remote page in a frame of another origin and pauses when turned off', async () => {
    await openScreen(app, 'computer');
    await until('#computer-frame-host iframe', 'the frame');
    await waitFor(async () => !(await shows('#computer-loading')), { timeout: 15000, what: 'the frame to load' });
    const frame = await js(`const f = document.querySelector('#computer-frame-host iframe');
      let reachable = true;
      try { reachable = !!f.contentWindow.document; } catch { reachable = false; }
      return { src: f.src, allow: f.getAttribute('allow'), reachable, doc: f.contentDocument === null };`);
    assert.ok(frame.src.startsWith(`${app.service.url}/computer/view/`), frame.src);
    assert.equal(frame.allow, 'clipboard-read; clipboard-write; fullscreen');
    // Another origin: the page cannot reach into it, nor it into the page.
    assert.deepEqual({ reachable: frame.reachable, doc: frame.doc }, { reachable: false, doc: true });
    let seen = await computer();
    assert.ok(seen.views >= 1 && seen.keepalives >= 1, JSON.stringify(seen));

    // Fullscreen on and off again from its button, whether the view grants it or covers the window.
    await click('#computer-fs-btn');
    await waitFor(() => js('return document.getElementById("computer-tab-host").classList.contains("computer-is-fs")'),
      { what: 'fullscreen' });
    await click('#computer-fs-btn');
    await waitFor(() => js('return !document.getElementById("computer-tab-host").classList.contains("computer-is-fs")'),
      { what: 'fullscreen to end' });

    await click('#computer-power-btn');
    await waitFor(async () => /Your Computer is turned off\./.test(await textOf('#computer-frame-host')), { what: 'turned off' });
    await waitFor(async () => (await computer()).closes.includes('pause'), { what: 'the paused close at the service' });

    // Turn on starts a fresh session; leaving the screen closes it without pausing.
    seen = await computer();
    await click('#computer-turnon-btn');
    await waitFor(async () => (await computer()).sessions > seen.sessions, { what: 'a fresh session' });
    await until('#computer-frame-host iframe');
    await openScreen(app, 'tasks');
    await waitFor(async () => (await computer()).closes.at(-1) === 'close', { what: 'the close on leaving' });
  });
});
