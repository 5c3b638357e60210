import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor, snapshot } from '../src/tasks/editor.js';
import { taskStream } from '../src/tasks/live.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

const ID = 'AB23-CD45';
const warming = () =>
  task(ID, {
    assignee_builtin: true,
    builtin_run_state: 'warming',
    builtin_activate_at: new Date(NOW + 65_000).toISOString(),
  });
const running = () => task(ID, { assignee_builtin: true, builtin_run_state: 'running' });

async function builtinPage(t, routes = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': () => ({ tasks: [t] }),
    'GET /app/tasks/meta': { agents: [], members: [], tags: [], team_role: 'owner' },
    'GET /app/projects': { projects: [] },
    [`GET /app/tasks/${ID}`]: () => ({ task: t }),
    [`GET /app/tasks/${ID}/attachments`]: { attachments: [] },
    [`GET /app/tasks/${ID}/comments`]: { comments: [] },
    [`GET /app/tasks/${ID}/schedule`]: { schedule: null },
    [`PUT /app/tasks/${ID}`]: {},
    [`POST /app/tasks/${ID}/stop`]: {},
    [`POST /app/tasks/${ID}/start-now`]: { task: running() },
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const card = () => page.doc.querySelector(`.task-card[data-task-id="${ID}"]`);
const dialogButton = (label) =>
  Array.from(page.doc.querySelectorAll('.nv-dialog[open] .modal-foot button')).find((b) => b.textContent === label);

test('built-in assistant', async (t) => {
  await it(t, 'the countdown on a card turns into starting within a second, without a read', async () => {
    const { app, svc } = await builtinPage(warming());
    taskStream(app).state.active = true;
    assert.equal(card().querySelector('.builtin-countdown-label').textContent, 'Norvane starts in 1:05');
    const reads = svc.requests.length;
    advance(mock.timers, 64_500);
    assert.equal(card().querySelector('.builtin-countdown-label').textContent, 'Norvane starts in 0:01');
    advance(mock.timers, 1000);
    assert.equal(card().querySelector('.builtin-countdown-label').textContent, 'Norvane starting…');
    assert.equal(svc.requests.length, reads);
  });

  await it(t, 'Undo on a card unassigns without opening the editor', async () => {
    const { svc, doc } = await builtinPage(warming());
    card().querySelector('[data-action="tasksUndoWarmup"]').click();
    await flush();
    assert.deepEqual(svc.sent('PUT', `/app/tasks/${ID}`)[0].body, { assigneeAgentId: null, assigneeUserId: null });
    assert.equal(doc.getElementById('task-editor'), null);
  });

  await it(t, 'Start now asks first; Cancel sends nothing, the confirm sends', async () => {
    const { svc } = await builtinPage(warming());
    card().querySelector('[data-action="tasksStartNow"]').click();
    dialogButton('Cancel').click();
    await flush();
    assert.equal(svc.sent('POST', `/app/tasks/${ID}/start-now`).length, 0);
    card().querySelector('[data-action="tasksStartNow"]').click();
    dialogButton('Start now').click();
    await flush();
    assert.deepEqual(svc.sent('POST', `/app/tasks/${ID}/start-now`)[0].body, {});
  });

  await it(t, 'Start now in the editor redraws it from the reply, locked, without reading the task again', async () => {
    const { app, doc, svc } = await builtinPage(warming());
    await openEditor(app, ID);
    await flush();
    const reads = () => svc.paths().filter((p) => p === `GET /app/tasks/${ID}`).length;
    const before = reads();
    doc.querySelector('#task-builtin-bar [data-action="tasksStartNow"]').click();
    dialogButton('Start now').click();
    await flush();
    assert.equal(reads(), before);
    assert.ok(
      svc.paths().filter((p) => p === `GET /app/tasks/${ID}/comments`).length >= 2,
      'the comments are read again',
    );
    assert.ok(doc.querySelector('#task-editor .builtin-lock-banner'));
    assert.ok(doc.querySelector('#task-builtin-bar .builtin-running-bar'));
  });

  await it(
    t,
    "saving an existing task redraws the assistant's bar from the reloaded board and leaves the editor clean",
    async () => {
      let current = task(ID);
      const { app, doc } = await builtinPage(current, {
        'GET /app/tasks': () => ({ tasks: [current] }),
        [`GET /app/tasks/${ID}`]: () => ({ task: current }),
      });
      await openEditor(app, ID);
      await flush();
      assert.equal(doc.getElementById('task-builtin-bar').textContent.trim(), '');
      current = warming();
      doc.getElementById('task-title').value = 'Renamed';
      doc.getElementById('task-save-btn').click();
      await flush();
      assert.match(doc.getElementById('task-builtin-bar').textContent, /Norvane starts in 1:05/);
      assert.equal(doc.getElementById('task-title').value, 'Renamed', 'the editor is not drawn again');
      assert.equal(board(app).editor.snapshot, snapshot(app));
    },
  );

  await it(t, 'while running the editor is locked, offers Close and Stop Norvane, and Stop confirms', async () => {
    const { app, doc, svc } = await builtinPage(running());
    await openEditor(app, ID);
    await flush();
    assert.equal(
      doc.querySelector('.builtin-lock-banner span').textContent,
      'Norvane is working on this task — fields are locked. Stop it to make changes.',
    );
    assert.equal(doc.getElementById('task-title').disabled, true);
    assert.equal(doc.getElementById('task-description').getAttribute('contenteditable'), 'false');
    assert.ok(doc.getElementById('task-status').classList.contains('locked'));
    assert.deepEqual(
      Array.from(doc.querySelectorAll('.task-editor-foot button'), (b) => b.textContent),
      ['Close', 'Stop Norvane'],
    );
    doc.querySelector('.task-editor-foot [data-action="tasksStopBuiltin"]').click();
    assert.equal(doc.querySelector('.nv-dialog[open] h3').textContent, 'Stop Norvane?');
    dialogButton('Stop Norvane').click();
    await flush();
    assert.deepEqual(svc.sent('POST', `/app/tasks/${ID}/stop`)[0].body, {});
  });

  await it(t, 'the lock check redraws the editor only when the state it draws changes', async () => {
    let t1 = task(ID, { assignee_builtin: true, builtin_run_state: 'done' });
    const { app, doc, svc } = await builtinPage(t1, { [`GET /app/tasks/${ID}`]: () => ({ task: t1 }) });
    await openEditor(app, ID);
    await flush();
    const drawn = doc.querySelector('.task-editor');
    for (let i = 0; i < 3; i++) {
      advance(mock.timers, 4000);
      await flush();
    }
    assert.ok(svc.sent('GET', `/app/tasks/${ID}`).length >= 3, 'the check reads the task');
    assert.equal(doc.querySelector('.task-editor'), drawn, 'no redraw while nothing it shows changed');
    t1 = running();
    advance(mock.timers, 4000);
    await flush();
    assert.ok(doc.querySelector('.builtin-lock-banner'), 'locked once the run starts');
  });
});

test('hand-back prompt', async (t) => {
  await it(t, 'commenting twice on a Verify task the assistant worked on asks once', async () => {
    const verify = task(ID, { status: 'verify' });
    const { app, doc, svc } = await builtinPage(verify, {
      [`GET /app/tasks/${ID}/comments`]: { comments: [{ body: 'Done', author_builtin: true }] },
      [`POST /app/tasks/${ID}/comments`]: {},
    });
    await openEditor(app, ID);
    await flush();
    const comment = async (text) => {
      doc.getElementById('task-comment-input').textContent = text;
      doc.querySelector('[data-action="tasksAddCommentSubmit"]').click();
      await flush();
    };
    await comment('Please redo');
    assert.equal(doc.querySelector('.nv-dialog[open] h3').textContent, 'Have Norvane pick this back up?');
    dialogButton('Move to To-Do & assign Norvane').click();
    await flush();
    assert.deepEqual(svc.sent('PUT', `/app/tasks/${ID}`)[0].body, {
      assignee: 'builtin',
      assigneeAgentId: null,
      assigneeUserId: null,
      status: 'todo',
    });
    assert.ok(
      Array.from(doc.querySelectorAll('.notif-text')).some(
        (e) => e.textContent === 'Moved to To-Do — Norvane will start shortly.',
      ),
    );
    await comment('And again');
    assert.equal(doc.querySelectorAll('.nv-dialog[open]').length, 0);
  });
});
