import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService, task } from '../test-support/task-service.js';
import { fakeRecognition } from '../test-support/fake-recognition.js';

let page;
const it = pageTest;

async function editorOn(routes = {}, { speech = null } = {}) {
  page = makePage();
  if (speech) page.win.SpeechRecognition = speech;
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [] },
    'GET /app/tasks/meta': { agents: [{ id: 'ag', display_name: 'Scout' }], members: [], tags: [], team_role: 'owner' },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/AB23-CD45': { task: task('AB23-CD45', { description: 'Draft' }) },
    'GET /app/tasks/AB23-CD45/attachments': { attachments: [] },
    'GET /app/tasks/AB23-CD45/comments': { comments: [] },
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  await openEditor(page.app, 'AB23-CD45');
  await flush();
  return { ...page, svc };
}

const byId = (id) => page.doc.getElementById(id);
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);

test('description tools and comments', async (t) => {
  await it(t, 'a rewrite into other text offers undo; into the same text it does not', async () => {
    for (const [improved, undo] of [
      ['Better draft', true],
      ['Draft', false],
    ]) {
      const { app, svc } = await editorOn({ 'POST /app/tasks/improve-description': { improved } });
      byId('task-desc-improve').click();
      await flush();
      assert.deepEqual(svc.sent('POST', '/app/tasks/improve-description')[0].body, {
        description: 'Draft',
        title: 'Task AB23-CD45',
        taskId: 'AB23-CD45',
      });
      assert.equal(byId('task-description').textContent, improved);
      assert.equal(!byId('task-desc-undo').classList.contains('hidden'), undo, improved);
      if (undo) {
        byId('task-desc-undo').click();
        assert.equal(byId('task-description').textContent, 'Draft');
      }
      assert.equal(board(app).editor.improving, false);
      page.close();
    }
  });

  await it(t, 'an empty description is not sent for a rewrite', async () => {
    const { svc } = await editorOn();
    byId('task-description').textContent = '   ';
    byId('task-desc-improve').click();
    await flush();
    assert.deepEqual(toasts(), ['Write a description first.']);
    assert.equal(svc.sent('POST', '/app/tasks/improve-description').length, 0);
  });

  await it(t, 'the Markdown preview toggles with its titles', async () => {
    await editorOn();
    byId('task-description').textContent = 'Some **bold**';
    byId('task-desc-md').click();
    assert.match(byId('task-desc-preview').textContent, /Some .*bold/);
    assert.equal(byId('task-desc-md').title, 'Editing (raw)');
    byId('task-desc-preview').click();
    assert.ok(byId('task-desc-preview').classList.contains('hidden'));
    assert.equal(byId('task-desc-md').title, 'Render Markdown');
  });

  await it(t, 'comments: authors, empty comment not sent, adding posts and lists again', async () => {
    let comments = [
      { body: 'Looks **good**', author_agent_id: 'ag', created_at: '2026-12-21T11:00:00Z' },
      { body: 'x', author_agent_id: 'gone' },
      { body: 'y', author_builtin: true, model: 'm-1' },
      { body: 'z' },
    ];
    const { svc, doc } = await editorOn({
      'GET /app/tasks/AB23-CD45/comments': () => ({ comments }),
      'POST /app/tasks/AB23-CD45/comments': ({ body }) => {
        comments = [...comments, { body: body.body, author_user_id: 'u9' }];
        return {};
      },
    });
    const authors = () => Array.from(doc.querySelectorAll('.task-comment-head strong'), (e) => e.textContent);
    assert.deepEqual(authors(), ['Scout', 'Agent', 'Norvane', '—']);
    assert.match(doc.querySelector('.task-comment-body').textContent, /Looks .*good/);
    const chip = doc.querySelector('.task-comment-head .qc-model-chip');
    assert.equal(chip.lastChild.textContent, 'm-1');
    assert.equal(chip.title, 'Model: m-1');
    byId('task-comment-input').textContent = '   ';
    doc.querySelector('[data-action="tasksAddCommentSubmit"]').click();
    await flush();
    assert.equal(svc.sent('POST', '/app/tasks/AB23-CD45/comments').length, 0);
    byId('task-comment-input').textContent = ' Done ';
    doc.querySelector('[data-action="tasksAddCommentSubmit"]').click();
    await flush();
    assert.deepEqual(svc.sent('POST', '/app/tasks/AB23-CD45/comments')[0].body, { body: 'Done' });
    assert.equal(byId('task-comment-input').textContent, '');
    assert.deepEqual(authors(), ['Scout', 'Agent', 'Norvane', '—', 'Member']);
  });
});

test('dictation in the description', async (t) => {
  await it(t, 'offered only where the web view recognises speech', async () => {
    await editorOn();
    assert.equal(byId('task-desc-dictate'), null);
  });

  await it(t, 'what it hears goes in at the caret, after a blank where needed; the undo is forgotten', async () => {
    const { FakeRecognition, made } = fakeRecognition();
    await editorOn({ 'POST /app/tasks/improve-description': { improved: 'Better' } }, { speech: FakeRecognition });
    const btn = byId('task-desc-dictate');
    assert.equal(btn.title, 'Dictate description');
    byId('task-desc-improve').click();
    await flush();
    assert.ok(!byId('task-desc-undo').classList.contains('hidden'));
    btn.click();
    assert.equal(made.length, 1);
    assert.equal(made[0].continuous, true);
    assert.equal(byId('task-desc-dictate').title, 'Stop dictation');
    byId('task-title').focus();
    made[0].hear([['ship it']]);
    const ed = board(page.app).editor;
    assert.equal(ed.desc.text(), 'Better ship it', 'the caret was elsewhere: at the end');
    assert.ok(byId('task-desc-undo').classList.contains('hidden'));
    assert.equal(ed.undoText, null);
    const box = byId('task-description');
    const r = page.doc.createRange();
    r.setStart(box.firstChild, 'Better'.length);
    r.collapse(true);
    page.win.getSelection().removeAllRanges();
    page.win.getSelection().addRange(r);
    made[0].hear([['now']]);
    assert.equal(ed.desc.text(), 'Better now ship it', 'at the caret');
    made[0].end();
    assert.equal(byId('task-desc-dictate').title, 'Dictate description');
  });

  await it(t, 'a second click stops it; closing the editor ends it at once', async () => {
    const { FakeRecognition, made } = fakeRecognition();
    await editorOn({}, { speech: FakeRecognition });
    byId('task-desc-dictate').click();
    byId('task-desc-dictate').click();
    assert.equal(made[0].stopped, 1);
    made[0].end();
    byId('task-desc-dictate').click();
    page.doc.querySelector('#task-editor .modal-close').click();
    await flush();
    assert.equal(made[1].aborted, 1);
    made[1].hear([['too late']]);
    assert.equal(byId('task-description'), null);
  });
});
