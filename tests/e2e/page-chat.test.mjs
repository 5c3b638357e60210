// The Chats screen end to end: the seeded History, a stored conversation, a streamed reply drawn as
// sanitised Markdown in the real web view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

describe('the Chats screen', () => {
  let app;
  const titles = () => app.execute('return Array.from(document.querySelectorAll("#qc-history-list .qc-row-title"), (e) => e.textContent)');
  const bubbles = () => app.execute('return Array.from(document.querySelectorAll("#qc-messages .qc-bubble"), (e) => e.textContent.trim())');

  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('the History lists the conversations and opens one', async () => {
    await waitFor(async () => (await titles()).includes('Plan the launch'), { what: 'the seeded conversations' });
    await app.execute('document.querySelector("[data-conv-id=conv-2]").click()');
    await waitFor(async () => (await bubbles()).includes('Which store is fastest?'), { what: 'the stored messages' });
  });

  test('a message gets a streamed reply, rendered as sanitised Markdown', async () => {
    await app.execute('document.querySelector("[data-action=quickChatNew]").click()');
    await app.execute(`const i = document.getElementById("qc-input");
      i.textContent = "**bold** <img src=x onerror=\\"window.__nvHit = 1\\"> [site](https://example.com)";
      i.dispatchEvent(new Event("input", { bubbles: true }));
      document.getElementById("qc-send").click();`);
    await waitFor(async () => (await app.execute('return !!document.querySelector("#qc-messages .qc-msg-assistant:not(.is-streaming) strong")')),
      { what: 'the finished reply' });
    const reply = await app.execute(`const b = document.querySelector("#qc-messages .qc-msg-assistant .qc-md");
      return { strong: b.querySelector("strong")?.textContent, handlers: b.querySelectorAll("[onerror]").length,
        rel: b.querySelector("a")?.getAttribute("rel"), hit: window.__nvHit ?? null };`);
    assert.deepEqual(reply, { strong: 'bold', handlers: 0, rel: 'noopener noreferrer', hit: null });
    // A new chat is a conversation of its own, at the top of the History, not one of the sample's.
    const activeId = () => app.execute('return document.querySelector("#qc-history-list .qc-history-row.active")?.getAttribute("data-conv-id")');
    const id = await waitFor(async () => { const v = await activeId(); return v && !v.startsWith('pending-') && v; },
      { what: 'the reply opens its conversation in the History' });
    assert.doesNotMatch(id, /^conv-[1-6]$/);
    assert.equal(await app.execute('return document.querySelector("#qc-history-list .qc-history-row")?.getAttribute("data-conv-id")'), id);
  });
});
