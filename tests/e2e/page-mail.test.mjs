// The E-mail inboxes end to end on the real web view: an inbox made from a runbook's triggers is
// attached to it and shows on the runbook; a card's picker attaches another runbook. (The Computer
// has its own file.)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, waitFor } from './lib/app.mjs';
import { openScreen, startSignedIn } from './lib/page.mjs';

describe('the e-mail inboxes', () => {
  let app;
  const js = (script, args = []) => app.execute(script, args);
  const textOf = (css) => js('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
  const shows = (css) =>
    js(
      `const el = document.querySelector(arguments[0]);
    return !!el && el.getClientRects().length > 0 && !el.closest('.hidden');`,
      [css],
    );
  const until = (css, what = css) => waitFor(() => shows(css), { timeout: 15000, what });
  const click = async (css) => {
    await until(css);
    await app.click(css);
  };

  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test("an inbox created from a runbook's triggers is attached to it and shows on the runbook", async () => {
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
    await waitFor(async () => /Launch day/.test(await textOf('.mb-card:last-child .opt-trigger')), {
      what: 'the card to name its runbook',
    });

    await openScreen(app, 'runbooks');
    await waitFor(async () => /launch-desk@/.test(await textOf('[data-rb-id="runbook-2"] .rb-inbox-badge')), {
      timeout: 15000,
      what: 'the inbox badge on the runbook',
    });
    // On the runbook itself the badge's pop-over opens under the pointer and names the inbox.
    await click('[data-action="rbOpen"][data-rb-id="runbook-2"]');
    await until('.rb-head-meta .rb-inbox-badge', 'the badge on the runbook');
    await app.hover('.rb-head-meta .rb-inbox-badge');
    await until('#rb-inbox-pop', 'the inbox pop-over');
    assert.match(await textOf('#rb-inbox-pop'), /launch-desk@/);
  });

  test("a card's picker attaches another runbook", async () => {
    await openScreen(app, 'mailboxes');
    const card = '.mb-card[data-mailbox-id="mailbox-2"]';
    await click(`${card} .opt-trigger`);
    await click(`${card} .opt-item[data-value="runbook-1"]`);
    await waitFor(
      async () =>
        (await js('return Array.from(document.querySelectorAll(".notif-text"), (e) => e.textContent)')).includes(
          'Runbook attached — it runs when email arrives.',
        ),
      { what: 'the attached toast' },
    );
    const boxes = await app.invoke('mailboxes_request', { args: { method: 'GET', path: '/app/mailboxes' } });
    assert.deepEqual(boxes.json.find((b) => b.id === 'mailbox-2').runbook, { id: 'runbook-1', name: 'Weekly review' });
  });
});
