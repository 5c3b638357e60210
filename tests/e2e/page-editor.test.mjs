// The page editor's rich Markdown editor on the real web view: typed by real key presses, saved,
// loaded again after a reload, highlighted by a language mode loaded on demand, and switched to raw
// Markdown and back without loss. Everything it loads comes from the app's own scheme.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, KEY } from './lib/app.mjs';
import { reloadPage, startSignedIn, waitForPage, waitShown } from './lib/page.mjs';

const RICH = '#pages-rich .milkdown .ProseMirror';

describe('the page editor on the real web view', () => {
  let app;
  let pageId;
  const exec = (script, args = []) => app.execute(script, args);
  const request = (method, path, body) => app.invoke('pages_request', { args: { method, path, body } });
  const savedContent = async () => (await request('GET', `/app/pages/${pageId}`)).json.page.content;
  const type = (text) => app.press(...Array.from(text));

  async function openPage() {
    await exec('document.querySelector(".sidebar-item[data-panel=pages]").click()');
    const row = `[data-action=pagesOpen][data-page-id="${pageId}"]`;
    await waitFor(() => exec('return !!document.querySelector(arguments[0])', [row]), { what: 'the page in the list' });
    await exec('document.querySelector(arguments[0]).click()', [row]);
    await waitFor(() => exec('return !!document.querySelector(arguments[0])', [RICH]), {
      timeout: 15000,
      what: 'the rich editor',
    });
  }
  const saveLabel = () => exec('return document.getElementById("pages-save-state")?.textContent');

  before(async () => {
    app = await startSignedIn();
    const { json } = await request('POST', '/app/pages', { title: 'Typed page', content: '' });
    pageId = json.page.id;
  });
  after(() => app?.close());

  test('a heading, math and a Python code block typed in the rich editor are saved as Markdown', async () => {
    await openPage();
    await exec('document.querySelector(arguments[0]).focus()', [RICH]);
    await type('# Launch notes');
    await app.press(KEY.enter);
    await type('Energy is $E=mc^2$ here');
    await app.press(KEY.enter);
    await type('```python');
    await app.press(KEY.enter);
    await waitFor(() => exec('return !!document.querySelector("#pages-rich .cm-editor .cm-content")'), {
      what: 'the code block',
    });
    await exec('document.querySelector("#pages-rich .cm-editor .cm-content").focus()');
    await type('def greet(): return "hi"');
    await waitFor(async () => (await saveLabel()) === 'Saved' && /return "hi"/.test(await savedContent()), {
      timeout: 15000,
      what: 'the save',
    });
    const saved = await savedContent();
    assert.match(saved, /^# Launch notes$/m);
    assert.match(saved, /\$E=mc\^2\$/);
    assert.match(saved, /^```python\ndef greet\(\): return "hi"\n```$/m);
    assert.ok(await exec('return !!document.querySelector("#pages-rich .katex")'), 'the formula is drawn by KaTeX');
  });

  test('after a reload the same Markdown comes back, the code highlighted by its language mode', async () => {
    const saved = await savedContent();
    await reloadPage(app);
    await waitShown(app, 'app-screen');
    await openPage();
    const markdown = async () => exec('return document.getElementById("pages-content").value');
    await waitFor(
      async () =>
        /def greet/.test(await exec('return document.querySelector("#pages-rich .cm-content")?.textContent ?? ""')),
      { what: 'the code in the block' },
    );
    // The Python mode marks "def" as a keyword: a highlighted span of its own.
    const keyword = () =>
      exec(`return Array.from(document.querySelectorAll('#pages-rich .cm-line span'))
      .some((s) => s.textContent === 'def' && getComputedStyle(s).color !== getComputedStyle(s.closest('.cm-line')).color);`);
    await waitFor(keyword, { timeout: 15000, what: 'the highlighted keyword' });
    assert.ok(await exec('return !!document.querySelector("#pages-rich .katex")'));
    assert.equal(await markdown(), saved, 'the raw area holds the page as loaded');
    // The service's own images (the connected apps' logos in the sidebar) are not the editor's.
    const outside = await exec(
      `return performance.getEntriesByType('resource').map((e) => e.name)
      .filter((u) => !u.startsWith(location.origin) && !u.startsWith(arguments[0]))`,
      [app.service.url],
    );
    assert.deepEqual(outside, [], 'the editor, its language modes and the math fonts come from the app itself');
    await waitFor(
      () =>
        exec(
          `return Array.from(document.fonts).some((f) => f.family.replace(/"/g, '') === 'KaTeX_Main' && f.status === 'loaded')`,
        ),
      { what: 'the math fonts' },
    );
  });

  test('raw mode and back keeps every character', async () => {
    const saved = await savedContent();
    await exec('document.getElementById("pages-raw-btn").click()');
    await waitFor(() => exec('return !document.getElementById("pages-content").classList.contains("hidden")'), {
      what: 'raw mode',
    });
    assert.equal(await exec('return document.getElementById("pages-raw-btn").textContent'), 'Rich editor');
    assert.equal(await exec('return document.getElementById("pages-content").value'), saved);
    await exec('document.getElementById("pages-raw-btn").click()');
    await waitFor(() => exec('return !!document.querySelector(arguments[0])', [RICH]), {
      what: 'the rich editor again',
    });
    assert.equal(await exec('return document.getElementById("pages-raw-btn").textContent'), 'Markdown');
    await waitFor(
      () => exec('return /def greet/.test(document.querySelector("#pages-rich .cm-content")?.textContent ?? "")'),
      { what: 'the code again' },
    );
    await exec('document.querySelector("[data-action=pagesBack]").click()');
    await waitFor(() => exec('return !!document.querySelector(".pages-placeholder")'), { what: 'the page closed' });
    assert.equal(await savedContent(), saved, 'nothing was lost or changed on the way');
  });

  test('text typed just before the page is closed is saved on the way out', async () => {
    await openPage();
    await exec(
      `const p = document.querySelector(arguments[0] + ' h1');
      const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r); p.closest('.ProseMirror').focus();`,
      [RICH],
    );
    await type(' today');
    await exec('document.querySelector("[data-action=pagesBack]").click()');
    await waitFor(() => exec('return !!document.querySelector(".pages-placeholder")'), { what: 'the page closed' });
    assert.match(await savedContent(), /^# Launch notes today$/m);
  });

  // The rich editor writes Markdown in its own way (a table's rule padded, a heading underline as
  // "#"): a page only looked at keeps its stored text byte for byte and is never sent.
  test('a page opened, switched to Markdown and back, previewed and closed without an edit sends nothing', async () => {
    const stored = 'Notes\n=====\n\n* first\n* second\n\n__bold__ and *it*\n\n|a|b|\n|---|---|\n|1|2|\n';
    const { json } = await request('POST', '/app/pages', { title: 'Only looked at', content: '' });
    const id = json.page.id;
    await request('PUT', `/app/pages/${id}`, { title: 'Only looked at', content: stored, slug: 'only-looked-at' });
    const before = (await request('GET', `/app/pages/${id}`)).json.page;
    const labels = new Set();
    const label = async () => labels.add(await saveLabel());
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    const writes = async () =>
      (await (await fetch(`${app.service.url}/_fake/writes`)).text()).split('\n').filter(Boolean);
    await fetch(`${app.service.url}/_fake/writes`, { method: 'DELETE' });

    await exec('document.querySelector(".sidebar-item[data-panel=pages]").click()');
    const row = `[data-action=pagesOpen][data-page-id="${id}"]`;
    await waitFor(() => exec('return !!document.querySelector(arguments[0])', [row]), { what: 'the page in the list' });
    await exec('document.querySelector(arguments[0]).click()', [row]);
    await waitFor(() => exec('return !!document.querySelector(arguments[0] + " table")', [RICH]), {
      timeout: 15000,
      what: 'the table drawn',
    });
    // Past the editor's own pause before it reports a change, and the page's before it saves.
    for (let i = 0; i < 8; ++i) {
      await label();
      await pause(250);
    }
    await exec('document.getElementById("pages-raw-btn").click()');
    await waitFor(() => exec('return !document.getElementById("pages-content").classList.contains("hidden")'), {
      what: 'raw mode',
    });
    assert.equal(
      await exec('return document.getElementById("pages-content").value'),
      stored,
      'Markdown mode shows the text as stored',
    );
    await label();
    await exec('document.getElementById("pages-raw-btn").click()');
    await waitFor(() => exec('return !!document.querySelector(arguments[0] + " table")', [RICH]), {
      what: 'the rich editor again',
    });
    await pause(1200);
    await label();
    await exec('document.querySelector("[data-action=pagesTogglePreview]").click()');
    await waitFor(() => exec('return !!document.querySelector("#pages-preview table")'), { what: 'the preview' });
    await label();
    await exec('document.querySelector("[data-action=pagesTogglePreview]").click()');
    await waitFor(() => exec('return !!document.querySelector(arguments[0] + " table")', [RICH]), {
      what: 'the editor after the preview',
    });
    await pause(1200);
    await label();
    await exec('document.querySelector("[data-action=pagesBack]").click()');
    await waitFor(() => exec('return !!document.querySelector(".pages-placeholder")'), { what: 'the page closed' });
    await pause(1200);

    assert.deepEqual(await writes(), [], 'nothing was sent');
    assert.deepEqual([...labels], ['Saved'], 'the page never read as unsaved');
    const after = (await request('GET', `/app/pages/${id}`)).json.page;
    assert.equal(after.content, stored);
    assert.equal(after.updated_at, before.updated_at);
  });

  // The web view has no speech recognition here: a stand-in recogniser that the test speaks through.
  test('dictating from the rich editor switches to raw Markdown first and saves what it heard', async () => {
    await exec(`window.SpeechRecognition = class {
      start() { window.__nvRecogniser = this; }
      stop() { this.onend?.(); }
      abort() { this.onend?.(); }
    };`);
    await openPage();
    const before = await savedContent();
    await exec('document.getElementById("pages-dictate-btn").click()');
    await waitFor(() => exec('return !document.getElementById("pages-content").classList.contains("hidden")'), {
      what: 'raw mode',
    });
    assert.equal(
      await exec('return document.getElementById("pages-content").value'),
      before,
      "the rich editor's text went over",
    );
    await exec(`const a = document.getElementById("pages-content"); a.setSelectionRange(a.value.length, a.value.length);
      window.__nvRecogniser.onresult({ resultIndex: 0, results: [Object.assign([{ transcript: 'spoken words' }], { isFinal: true })] });`);
    assert.match(before, /\n$/);
    await waitFor(async () => (await savedContent()) === `${before}spoken words`, { what: 'the dictated text saved' });
    await exec('document.getElementById("pages-dictate-btn").click()');
    assert.equal(await exec('return document.getElementById("pages-dictate-btn").textContent.trim()'), 'Dictate');
  });
});
