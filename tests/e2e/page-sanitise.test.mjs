// What only the real web view can answer: Markdown from the service sanitised where it is shown (a
// reply, a page preview, a task comment), dialogs stacked over what opened them with Escape and the
// focus kept inside, and pop-overs placed inside the window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, KEY } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

// Script, a handler, a javascript: link, a form and a handler on a web link, around Markdown that stays.
const HOSTILE = [
  '**kept**',
  '<script>window.__nvHit = "script"</script>',
  '<img src="x.png" onerror="window.__nvHit = \'img\'">',
  "[bad](javascript:window.__nvHit='link')",
  '<a href="https://example.com/ok" onclick="window.__nvHit = \'click\'">site</a>',
  '<form action="https://example.com/steal"><input name="q"><button>Go</button></form>',
].join(' ');

// What survived inside the element, and whether anything ran.
const INSPECT = `const box = document.querySelector(arguments[0]);
  if (!box) return null;
  const all = Array.from(box.querySelectorAll('*'));
  const urls = all.flatMap((e) => ['href', 'src', 'action', 'formaction'].map((a) => e.getAttribute(a) || ''));
  return {
    kept: box.querySelector('strong')?.textContent ?? null,
    scripts: box.querySelectorAll('script').length,
    handlers: all.filter((e) => Array.from(e.attributes).some((a) => a.name.toLowerCase().startsWith('on'))).length,
    scriptLinks: urls.filter((u) => /^\\s*javascript:/i.test(u)).length,
    forms: box.querySelectorAll('form, input, button, textarea, select').length,
    rel: box.querySelector('a[href^="https:"]')?.getAttribute('rel') ?? null,
    ran: window.__nvHit ?? null,
  };`;
const CLEAN = {
  kept: 'kept',
  scripts: 0,
  handlers: 0,
  scriptLinks: 0,
  forms: 0,
  rel: 'noopener noreferrer',
  ran: null,
};

describe('the page on the real web view', () => {
  let app;
  const inspect = (selector) => app.execute(INSPECT, [selector]);
  const click = (selector) => app.execute('document.querySelector(arguments[0]).click()', [selector]);
  const request = (command, method, path, body) => app.invoke(command, { args: { method, path, body } });

  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('a reply keeps its Markdown and loses script, handlers, javascript: links and forms', async () => {
    await click('[data-action=quickChatNew]');
    await app.execute(
      `const i = document.getElementById('qc-input');
      i.textContent = arguments[0];
      i.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('qc-send').click();`,
      [HOSTILE],
    );
    const reply = '#qc-messages .qc-msg-assistant:not(.is-streaming) .qc-md';
    await waitFor(async () => (await inspect(reply))?.kept === 'kept', { what: 'the finished reply' });
    assert.deepEqual(await inspect(reply), CLEAN);
  });

  test('a page preview does the same', async () => {
    const { json } = await request('pages_request', 'POST', '/app/pages', { title: 'Hostile page', content: HOSTILE });
    await click('.sidebar-item[data-panel=pages]');
    const row = `[data-action=pagesOpen][data-page-id="${json.page.id}"]`;
    await waitFor(() => app.execute('return !!document.querySelector(arguments[0])', [row]), {
      what: 'the page in the list',
    });
    await click(row);
    await waitFor(() => app.execute('return !!document.querySelector("[data-action=pagesTogglePreview]")'), {
      what: 'the open page',
    });
    await click('[data-action=pagesTogglePreview]');
    await waitFor(async () => (await inspect('#pages-preview'))?.kept === 'kept', { what: 'the preview' });
    assert.deepEqual(await inspect('#pages-preview'), CLEAN);
  });

  test('a task comment does the same', async () => {
    await click('.sidebar-item[data-panel=tasks]');
    await waitFor(() => app.execute('return !!document.querySelector(".task-card[data-task-id=E2TP-9NCV]")'), {
      what: 'the board',
    });
    await click('.task-card[data-task-id=E2TP-9NCV] .card-title-text');
    await waitFor(() => app.execute('return !!document.getElementById("task-comment-input")'), {
      what: 'the task editor',
    });
    await app.execute(
      `document.getElementById('task-comment-input').textContent = arguments[0];
      document.querySelector('[data-action=tasksAddCommentSubmit]').click();`,
      [HOSTILE],
    );
    const comment = '.task-comment-body';
    await waitFor(async () => (await inspect(comment))?.kept === 'kept', { what: 'the comment' });
    assert.deepEqual(await inspect(comment), CLEAN);
  });

  test('Delete in the task editor asks on top of the editor; Escape closes only the question', async () => {
    await waitFor(() => app.execute('return !!document.getElementById("task-editor")'), {
      what: 'the editor from before',
    });
    await click('[data-action=tasksDeleteFromEditor]');
    const onTop = () =>
      app.execute(`const d = document.getElementById('modal-confirm');
      const r = d.querySelector('.modal-panel').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { open: d.open, onTop: d.contains(hit), title: document.getElementById('modal-confirm-title').textContent };`);
    assert.deepEqual(await onTop(), { open: true, onTop: true, title: 'Delete this task?' });
    for (let i = 0; i < 4; i++) {
      await app.press(KEY.tab);
      assert.ok(
        await app.execute('return document.getElementById("modal-confirm").contains(document.activeElement)'),
        'the focus stays in the dialog',
      );
    }
    await app.press(KEY.escape);
    await waitFor(async () => !(await app.execute('return document.getElementById("modal-confirm").open')), {
      what: 'Escape to close the question',
    });
    assert.ok(await app.execute('return !!document.getElementById("task-editor")'), 'the editor stays');
    assert.ok(
      await app.execute('return !!document.querySelector(".task-card[data-task-id=E2TP-9NCV]")'),
      'nothing was deleted',
    );
  });

  test('the navigator pop-over beside the edge tab flips up to stay inside the window', async () => {
    await click('[data-action=tasksRequestCloseEditor]');
    await click('#app-sidebar-toggle');
    const placed = await app.executeAsync(`const done = arguments[0];
      const tab = document.getElementById('app-nav-tab');
      tab.style.top = (tab.offsetParent.clientHeight - tab.offsetHeight - 12) + 'px';
      tab.dispatchEvent(new PointerEvent('pointerenter'));
      setTimeout(() => {
        const menu = document.querySelector('.nav-picker');
        const t = tab.getBoundingClientRect();
        const m = menu?.getBoundingClientRect();
        done(m && { beside: Math.round(m.left - t.right), endsAtTab: Math.round(t.bottom - m.bottom),
          inside: m.top >= 8 && m.bottom <= window.innerHeight - 8 + 1 });
      }, 1900);`);
    assert.deepEqual(placed, { beside: 8, endsAtTab: 0, inside: true });
  });
});
