// The Chats screen end to end: the seeded History, a stored conversation, a streamed reply drawn as
// sanitised Markdown in the real web view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

describe('the Chats screen', () => {
  let app;
  const titles = () =>
    app.execute('return Array.from(document.querySelectorAll("#qc-history-list .qc-row-title"), (e) => e.textContent)');
  const bubbles = () =>
    app.execute('return Array.from(document.querySelectorAll("#qc-messages .qc-bubble"), (e) => e.textContent.trim())');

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
    await waitFor(
      async () =>
        await app.execute(
          'return !!document.querySelector("#qc-messages .qc-msg-assistant:not(.is-streaming) strong")',
        ),
      { what: 'the finished reply' },
    );
    const reply = await app.execute(`const b = document.querySelector("#qc-messages .qc-msg-assistant .qc-md");
      return { strong: b.querySelector("strong")?.textContent, handlers: b.querySelectorAll("[onerror]").length,
        rel: b.querySelector("a")?.getAttribute("rel"), hit: window.__nvHit ?? null };`);
    assert.deepEqual(reply, { strong: 'bold', handlers: 0, rel: 'noopener noreferrer', hit: null });
    // A new chat is a conversation of its own, at the top of the History, not one of the sample's.
    const activeId = () =>
      app.execute(
        'return document.querySelector("#qc-history-list .qc-history-row.active")?.getAttribute("data-conv-id")',
      );
    const id = await waitFor(
      async () => {
        const v = await activeId();
        return v && !v.startsWith('pending-') && v;
      },
      { what: 'the reply opens its conversation in the History' },
    );
    assert.doesNotMatch(id, /^conv-[1-6]$/);
    assert.equal(
      await app.execute(
        'return document.querySelector("#qc-history-list .qc-history-row")?.getAttribute("data-conv-id")',
      ),
      id,
    );
  });

  test('the live-sharing pop-up opens at the button that opened it', async () => {
    const rects = () =>
      app.execute(`const r = (id) => { const b = document.getElementById(id).getBoundingClientRect();
        return { top: b.top, bottom: b.bottom, left: b.left, right: b.right }; };
      return { pop: r("qc-live-pop"), header: r("qc-header-share-btn"), toggle: r("qc-live-toggle") };`);
    const opened = () => app.execute('return !document.getElementById("qc-live-pop").classList.contains("hidden")');
    for (const button of ['qc-header-share-btn', 'qc-live-toggle']) {
      await app.click(`#${button}`);
      await waitFor(opened, { what: `the pop-up from ${button}` });
      // placed once the layout is known: give it a frame
      const r = await waitFor(
        async () => {
          const now = await rects();
          return now.pop.bottom - now.pop.top > 40 ? now : null;
        },
        { what: 'the pop-up drawn' },
      );
      await waitFor(
        async () => {
          const { pop, header, toggle } = await rects();
          if (button === 'qc-header-share-btn')
            return pop.top >= header.bottom && pop.top - header.bottom < 16 && Math.abs(pop.right - header.right) < 2;
          return pop.bottom <= toggle.top && toggle.top - pop.bottom < 16 && Math.abs(pop.right - toggle.right) < 2;
        },
        { what: `the pop-up next to ${button} (${JSON.stringify(r)})` },
      );
      await app.execute('document.querySelector("#qc-live-pop [data-action=quickChatCloseLivePop]").click()');
      await waitFor(async () => !(await opened()), { what: 'the pop-up closed' });
    }
  });

  test("a reply's browser frames show the last one in front, the earlier two peeking out behind it", async () => {
    // The strip as a reply with three frames draws it.
    const frame = (colour) =>
      `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="120" height="75"><rect width="120" height="75" fill="${colour}"/></svg>`)}`;
    const hits = await app.execute(
      `const box = document.createElement("div");
      box.className = "qc-msg qc-msg-assistant";
      box.innerHTML = '<div class="qc-card qc-frames"><button type="button" class="qc-frames-thumb">' +
        arguments[0].map((u) => '<img src="' + u + '" alt="">').join("") + '<span class="qc-frames-count">3</span></button></div>';
      document.getElementById("qc-messages").appendChild(box);
      box.scrollIntoView();
      const imgs = Array.from(box.querySelectorAll("img"));
      const [first, second, last] = imgs.map((i) => i.getBoundingClientRect());
      const at = (x, y) => imgs.indexOf(document.elementFromPoint(x, y));
      const mid = (r) => (r.top + r.bottom) / 2;
      const hit = { centre: at((last.left + last.right) / 2, mid(last)), secondEdge: at(second.right - 1, mid(second)),
        firstEdge: at(first.right - 1, mid(first)), firstTop: at((first.left + first.right) / 2, first.top + 1) };
      box.remove();
      return hit;`,
      [[frame('#400'), frame('#040'), frame('#004')]],
    );
    assert.deepEqual(hits, { centre: 2, secondEdge: 1, firstEdge: 0, firstTop: 0 });
  });
});
