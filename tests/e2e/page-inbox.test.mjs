// The Agent Inbox end to end: the seeded inbox of the fake service, a quick task, an acknowledgement.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

describe('the Agent Inbox', () => {
  let app;
  const text = () => app.execute('return document.getElementById("main-content").textContent');
  const toasts = () => app.execute('return Array.from(document.querySelectorAll(".notif-text"), (e) => e.textContent)');

  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('the wordmark opens the inbox with the pending items and the badge', async () => {
    await app.execute('document.querySelector(".wordmark-btn").click()');
    await waitFor(async () => /Pending · \d+/.test(await text()), { what: 'the pending items' });
    const pending = Number((await text()).match(/Pending · (\d+)/)[1]);
    assert.equal(await app.execute('return document.getElementById("inbox-badge").textContent'), String(pending));
  });

  test('a quick task is sent and listed', async () => {
    await app.execute(
      'const i = document.getElementById("quick-task-input"); i.value = "Book the venue"; document.querySelector("[data-action=submitQuickTaskFromInput]").click();',
    );
    await waitFor(async () => (await toasts()).includes('Task sent to agent'), { what: 'the sent toast' });
    await waitFor(async () => (await text()).includes('Book the venue'), { what: 'the new item' });
    assert.equal(await app.execute('return document.getElementById("quick-task-input").value'), '');
  });

  test('"✓ Done" acknowledges an item', async () => {
    const before = Number((await text()).match(/Pending · (\d+)/)[1]);
    await app.execute('document.querySelector("[data-action=ackItem]").click()');
    await waitFor(async () => (await toasts()).includes('Marked as done'), { what: 'the done toast' });
    await waitFor(
      async () => {
        const m = (await text()).match(/Pending · (\d+)/);
        return (m ? Number(m[1]) : 0) === before - 1;
      },
      { what: 'one item fewer pending' },
    );
  });
});
