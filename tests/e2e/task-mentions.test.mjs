// The task description's "@" mentions on the real web view: real key presses open the search at
// the caret, Enter puts a chip in, the chip links what it names, and the saved description holds
// the chip's token.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, KEY } from './lib/app.mjs';
import { startSignedIn } from './lib/page.mjs';

describe('mentions in the task description on the real web view', () => {
  let app;
  const exec = (script, args = []) => app.execute(script, args);
  const type = (text) => app.press(...Array.from(text));
  const menuRows = () =>
    exec(
      'return Array.from(document.querySelectorAll("#task-description-mentions:not(.hidden) .qc-mention-row"), (r) => r.textContent)',
    );

  before(async () => {
    app = await startSignedIn();
  });
  after(() => app?.close());

  test('typing "@launch pl" and Enter puts the page in as a chip, links it, and saves its token', async () => {
    await exec('document.querySelector(".sidebar-item[data-panel=tasks]").click()');
    await waitFor(() => exec('return !!document.querySelector("[data-action=tasksOpenEditor]")'), {
      what: 'the board',
    });
    await exec('document.querySelector("[data-action=tasksOpenEditor]").click()');
    await waitFor(() => exec('return !!document.getElementById("task-description")'), { what: 'the editor' });
    await exec('document.getElementById("task-title").focus()');
    await type('Mentioned page');
    await exec('document.getElementById("task-description").focus()');
    await type('mail@x ');
    assert.deepEqual(await menuRows(), [], 'an "@" after a letter opens nothing');
    await type('see @launch pl');
    await waitFor(async () => (await menuRows()).some((r) => r.startsWith('Launch plan')), {
      what: 'the search results',
    });
    await app.press(KEY.enter);
    await type('now');
    const box = await exec(`const b = document.getElementById("task-description");
      return { chips: Array.from(b.querySelectorAll(".qc-chip"), (c) => c.getAttribute("data-label")), text: b.textContent,
        menu: !!document.querySelector("#task-description-mentions:not(.hidden)") };`);
    assert.deepEqual(box.chips, ['Launch plan']);
    assert.equal(box.menu, false);
    assert.match(box.text, /^mail@x see .*Launch plan now$/);
    await exec('document.getElementById("task-save-btn").click()');
    await waitFor(() => exec('return document.querySelector("#task-editor h3")?.textContent === "Edit Task"'), {
      what: 'the task created',
    });
    const { json } = await app.invoke('tasks_request', { args: { method: 'GET', path: '/app/tasks' } });
    const saved = json.tasks.find((t) => t.title === 'Mentioned page');
    assert.ok(saved, 'the task is saved');
    assert.equal(saved.description, 'mail@x see @[Page: Launch plan] now');
    assert.deepEqual(
      saved.associated_pages.map((p) => p.id),
      ['page-2'],
      'the chip links the page it names',
    );
  });
});
