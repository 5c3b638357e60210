import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { tick, taskStream, onTasksChange } from '../src/tasks/live.js';
import { openQuietWindow } from '../src/tasks/data.js';
import { formatCountdown } from '../src/tasks/parts.js';
import { openEditor } from '../src/tasks/editor.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

// A page whose task stream settles when the test says so.
function streamPage() {
  page = makePage();
  signIn(page.app);
  const opened = [];
  page.bridge.on('tasks_stream', (args) => {
    const d = deferred();
    opened.push({
      id: args.requestId,
      end: () => d.resolve(null),
      fail: () => d.reject(new Error('Network error: reset')),
    });
    return d.promise;
  });
  return { ...page, opened };
}

async function wait(ms) {
  advance(mock.timers, ms, 50);
  await flush();
}

test('task stream', async (t) => {
  await it(t, 'keeps failing before ready: waits 1, 2, 4, 8, 16, 32, then 60 s', async () => {
    const { app, opened } = streamPage();
    taskStream(app).start();
    assert.equal(opened.length, 1);
    assert.match(opened[0].id, /^tasks-\d+-\d+$/);
    for (const gap of [1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000]) {
      opened.at(-1).fail();
      await flush();
      const n = opened.length;
      await wait(gap - 50);
      assert.equal(opened.length, n, `not before ${gap} ms`);
      await wait(100);
      assert.equal(opened.length, n + 1, `after ${gap} ms`);
    }
  });

  await it(t, 'a ready event resets the back-off, so a stream that connected reconnects after 1 s', async () => {
    const { app, opened } = streamPage();
    taskStream(app).start();
    opened[0].end();
    await flush();
    await wait(1000);
    opened[1].end();
    await flush();
    await wait(2000);
    assert.equal(opened.length, 3);
    onTasksChange(app, { event: 'ready', data: {} });
    opened[2].end();
    await flush();
    await wait(1000);
    assert.equal(opened.length, 4);
  });

  await it(t, 'stopping cancels the id; a late settlement and a waiting reconnect do nothing', async () => {
    const { app, bridge, opened } = streamPage();
    taskStream(app).start();
    const id = opened[0].id;
    taskStream(app).stop();
    assert.deepEqual(
      bridge.callsOf('tasks_stream_cancel').map((c) => c.args),
      [{ requestId: id }],
    );
    assert.equal(taskStream(app).state.requestId, null);
    opened[0].end();
    await wait(5000);
    assert.equal(opened.length, 1);
    taskStream(app).start();
    opened[1].end();
    await flush();
    app.state.token = null;
    await wait(5000);
    assert.equal(opened.length, 2, 'signed out while waiting: no reconnect');
  });

  await it(t, 'after a reconnect with the board shown, the board catches up', async () => {
    const { app, opened } = streamPage();
    const svc = taskService(page.bridge, {
      'GET /app/tasks': { tasks: [] },
      'GET /app/tasks/meta': {},
      'GET /app/projects': {},
    });
    switchPanel(app, 'tasks');
    await flush();
    taskStream(app).start();
    const reads = svc.sent('GET', '/app/tasks?').length;
    opened[0].end();
    await flush();
    await wait(1100);
    assert.equal(svc.sent('GET', '/app/tasks?').length, reads + 1);
  });
});

const change = (data) => ({ request_id: 'x', event: 'change', data });

async function boardPage(tasks = [task('A1'), task('B2')]) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks },
    'GET /app/tasks/meta': { agents: [], members: [], tags: [], team_role: 'owner' },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/A1': () => ({ task: board(page.app).tasks.find((x) => x.id === 'A1') ?? tasks[0] }),
    'PUT /app/tasks/A1': {},
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const bannerText = (doc) => doc.getElementById('tasks-stale-banner')?.querySelector('span')?.textContent ?? null;

test('changes from the stream', async (t) => {
  await it(t, 'a burst on the board costs one list read 300 ms after the last change', async () => {
    const { app, svc } = await boardPage();
    const reads = () => svc.sent('GET', '/app/tasks?').length;
    const before = reads();
    for (let i = 0; i < 5; i++) {
      onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
      await wait(100);
    }
    assert.equal(reads(), before);
    await wait(300);
    assert.equal(reads(), before + 1);
  });

  await it(t, 'events that change nothing', async () => {
    const { app, svc } = await boardPage();
    const before = svc.requests.length;
    for (const p of [
      null,
      { event: 'ready', data: {} },
      { event: 'error', data: {} },
      change({ type: 'task.activity', taskId: 'A1' }),
    ])
      onTasksChange(app, p);
    await wait(1000);
    assert.equal(svc.requests.length, before);
    app.state.token = null;
    onTasksChange(app, change({ type: 'task.updated' }));
    await wait(1000);
    assert.equal(svc.requests.length, before, 'without a session token');
  });

  await it(t, 'a change while another screen is shown reads nothing', async () => {
    const { app, svc } = await boardPage();
    switchPanel(app, 'agents');
    const before = svc.requests.length;
    onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
    await wait(1000);
    assert.equal(svc.requests.length, before);
  });

  await it(t, 'the echo of the own save within 2 s: no banner, no toast', async () => {
    const { app, doc } = await boardPage();
    await openEditor(app, 'A1');
    doc.getElementById('task-title').value = 'Typing…';
    openQuietWindow(app);
    onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
    onTasksChange(app, change({ type: 'task.deleted', taskId: 'A1' }));
    await wait(1000);
    assert.equal(bannerText(doc), null);
    assert.deepEqual(toasts(doc), []);
  });

  await it(
    t,
    'a teammate edits while the user types: one stale banner; Dismiss; the next change shows it again; Update discards',
    async () => {
      const { app, doc, svc } = await boardPage();
      await openEditor(app, 'A1');
      doc.getElementById('task-title').value = 'My unsaved title';
      const reads = () => svc.requests.filter((r) => r.path === '/app/tasks/A1').length;
      const before = reads();
      onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
      await wait(400);
      assert.equal(bannerText(doc), 'This task was updated while you were editing');
      onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
      await wait(400);
      assert.equal(doc.querySelectorAll('#tasks-stale-banner').length, 1);
      assert.equal(reads(), before, 'unsaved edits are not overwritten');
      doc.querySelector('[data-action="tasksBannerDismiss"]').click();
      assert.equal(bannerText(doc), null);
      onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
      await wait(400);
      assert.equal(bannerText(doc), 'This task was updated while you were editing');
      doc.querySelector('[data-action="tasksBannerUpdate"]').click();
      await flush();
      assert.equal(bannerText(doc), null);
      assert.equal(doc.getElementById('task-title').value, 'Task A1');
    },
  );

  await it(t, 'without unsaved edits the editor re-reads the task and says so', async () => {
    const { app, doc, svc } = await boardPage();
    await openEditor(app, 'A1');
    svc.route('GET /app/tasks/A1', { task: task('A1', { title: 'Changed by a teammate' }) });
    onTasksChange(app, change({ type: 'task.updated', taskId: 'A1' }));
    onTasksChange(app, change({ type: 'task.updated', taskId: 'B2' }));
    await wait(400);
    assert.equal(doc.getElementById('task-title').value, 'Changed by a teammate');
    assert.deepEqual(toasts(doc), ['Task updated']);
  });

  await it(
    t,
    'a deletion without taskId shows the deleted banner; Close closes the editor without asking',
    async () => {
      const { app, doc } = await boardPage();
      await openEditor(app, 'A1');
      doc.getElementById('task-title').value = 'unsaved';
      onTasksChange(app, change({ type: 'task.deleted' }));
      await flush();
      assert.equal(bannerText(doc), 'This task was deleted');
      assert.ok(doc.getElementById('task-editor'), 'nothing closes by itself');
      doc.querySelector('[data-action="tasksBannerClose"]').click();
      assert.equal(doc.getElementById('task-editor'), null);
      assert.equal(bannerText(doc), null);
    },
  );

  await it(t, 'a deletion of another task leaves the editor alone', async () => {
    const { app, doc } = await boardPage();
    await openEditor(app, 'A1');
    onTasksChange(app, change({ type: 'task.deleted', taskId: 'B2' }));
    await flush();
    assert.equal(bannerText(doc), null);
  });
});

test('ticker', async (t) => {
  assert.deepEqual([245_000, 244_001, 1, 60_000, 600_000].map(formatCountdown), [
    '4:05',
    '4:05',
    '0:01',
    '1:00',
    '10:00',
  ]);

  await it(
    t,
    'countdowns count down and then read starting; the fallback re-reads every 12 s only while the stream is down',
    async () => {
      const { app, doc, svc } = await boardPage();
      const host = doc.createElement('div');
      host.innerHTML = `<span class="builtin-countdown-label">Starting in <span data-countdown-at="${new Date(Date.now() + 3500).toISOString()}"></span></span>`;
      doc.getElementById('tasks-board').appendChild(host);
      const reads = () => svc.sent('GET', '/app/tasks?').length;
      const before = reads();
      tick(app);
      assert.equal(host.textContent, 'Starting in 0:04');
      for (let i = 0; i < 10; i++) tick(app);
      advance(mock.timers, 4000);
      tick(app);
      assert.equal(host.textContent, 'Norvane starting…');
      await flush();
      assert.equal(reads(), before + 1, 'the 12th counted tick');
      taskStream(app).state.active = true;
      for (let i = 0; i < 24; i++) tick(app);
      await flush();
      assert.equal(reads(), before + 1);
    },
  );
});
