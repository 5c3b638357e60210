import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { board } from '../src/tasks/state.js';
import { openEditor } from '../src/tasks/editor.js';
import { exportArgs, exportFileName, openExport, runExport } from '../src/tasks/export.js';
import { openAttachPicker, uploadAndAttach, attachConfirm, attachToggle } from '../src/tasks/attachments.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred, fail } from '../test-support/fake-bridge.js';
import { taskService, task } from '../test-support/task-service.js';

let page;
const it = pageTest;

async function tasksPage(routes = {}) {
  page = makePage();
  signIn(page.app);
  const svc = taskService(page.bridge, {
    'GET /app/tasks': { tasks: [task('AB23-CD45')] },
    'GET /app/tasks/meta': { agents: [], members: [], tags: ['seo'], team_role: 'owner' },
    'GET /app/projects': { projects: [] },
    'GET /app/tasks/AB23-CD45': { task: task('AB23-CD45') },
    ...routes,
  });
  board(page.app).makeSortable = () => ({ destroy() {} });
  switchPanel(page.app, 'tasks');
  await flush();
  return { ...page, svc };
}

const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);

test('export arguments and file name', () => {
  const base = { format: 'csv', priority: '', tag: '', assignee: '' };
  const cases = [
    ['nothing chosen: no statuses key', base, [], '', '', { format: 'csv' }],
    [
      'everything',
      { format: 'pdf', priority: 'high', tag: 'seo', assignee: 'agent:a1' },
      ['todo', 'done'],
      '2026-12-01',
      '2026-12-21',
      {
        format: 'pdf',
        statuses: ['todo', 'done'],
        priority: 'high',
        tag: 'seo',
        assigneeAgentId: 'a1',
        dateFrom: '2026-12-01',
        dateTo: '2026-12-21',
      },
    ],
    ['a member', { ...base, assignee: 'user:u1' }, [], '', '', { format: 'csv', assigneeUserId: 'u1' }],
    ['unassigned', { ...base, assignee: 'unassigned:' }, [], '', '', { format: 'csv', unassigned: true }],
  ];
  for (const [name, choice, statuses, from, to, want] of cases)
    assert.deepEqual(exportArgs(choice, statuses, from, to), want, name);
  // 00:30 on the 22nd in UTC+2 is still the 21st in UTC.
  assert.equal(exportFileName('xlsx', Date.UTC(2026, 11, 21, 22, 30)), 'norvane-tasks-20261221.xlsx');
});

test('export dialog', async (t) => {
  await it(t, 'defaults come from the board filters; the save dialog gets the name and one filter', async () => {
    const { app, bridge } = await tasksPage();
    board(app).filters.tags = ['seo'];
    board(app).filters.priority = 'low';
    bridge.on('plugin:dialog|save', '/tmp/out.csv').on('export_tasks', '/tmp/out.csv');
    await openExport(app);
    byId('tasks-export').querySelector('.export-statuses input[value="verify"]').checked = true;
    await runExport(app);
    await flush();
    assert.deepEqual(bridge.callsOf('plugin:dialog|save')[0].args, {
      options: { defaultPath: 'norvane-tasks-20261221.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
    });
    assert.deepEqual(bridge.callsOf('export_tasks')[0].args, {
      args: { format: 'csv', statuses: ['verify'], priority: 'low', tag: 'seo', destPath: '/tmp/out.csv' },
    });
    assert.equal(byId('tasks-export'), null);
    assert.deepEqual(toasts(), ['Tasks exported successfully']);
  });

  const failures = [
    ['a cancelled save dialog leaves the dialog and the button untouched', null, null, null],
    ['a failing save dialog', fail('no portal'), null, 'Could not open the save dialog: no portal'],
    ['a failing export keeps its own text', '/tmp/x.csv', fail('Export failed: HTTP 500'), 'Export failed: HTTP 500'],
  ];
  for (const [name, save, exported, error] of failures) {
    await it(t, name, async () => {
      const { app, bridge } = await tasksPage();
      bridge.on('plugin:dialog|save', save);
      if (exported) bridge.on('export_tasks', exported);
      await openExport(app);
      await runExport(app);
      await flush();
      assert.ok(byId('tasks-export'));
      assert.equal(byId('tasks-export-run').textContent, 'Export');
      assert.equal(byId('tasks-export-run').disabled, false);
      const area = byId('tasks-export-error');
      if (error) assert.equal(area.textContent, error);
      else assert.ok(area.classList.contains('hidden'));
      if (!exported) assert.equal(bridge.callsOf('export_tasks').length, 0);
    });
  }
});

const attachments = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: `at${i}`,
    filename: `f${i}.txt`,
    mime_type: 'text/plain',
    file_size_formatted: '1 KB',
    available: true,
    kitebin_entry_id: `kb${i}`,
  }));

test('attachments', async (t) => {
  await it(t, 'with 48 attached, uploading 5 keeps the first 2 with a warning', async () => {
    const { app, bridge, svc } = await tasksPage({
      'GET /app/tasks/AB23-CD45/attachments': { attachments: attachments(48) },
      'POST /app/tasks/AB23-CD45/attachments': {},
    });
    bridge.on('list_kitebin_files', { files: [], total: 0 });
    bridge.on('plugin:dialog|open', ['/a', '/b', '/c', '/d', '/e']);
    bridge.on('upload_to_kitebin', ({ paths }) => ({
      ok: true,
      uploaded: paths.map((p) => ({ id: `k${p}`, filename: p })),
      failed: [],
    }));
    await openEditor(app, 'AB23-CD45');
    await flush();
    assert.equal(byId('task-attachments-summary').textContent, '48 files');
    await openAttachPicker(app);
    await uploadAndAttach(app);
    await flush();
    assert.deepEqual(bridge.callsOf('upload_to_kitebin')[0].args, { paths: ['/a', '/b'] });
    assert.equal(toasts()[0], 'Only 2 more attachments can be added (max 50).');
    assert.deepEqual(
      svc.sent('POST', '/app/tasks/AB23-CD45/attachments').map((r) => r.body),
      [
        { fileId: 'k/a', source: 'upload' },
        { fileId: 'k/b', source: 'upload' },
      ],
    );
    assert.equal(byId('attach-picker'), null);
  });

  await it(t, 'attaching files already on the task sends, reloads and warns once with the count', async () => {
    const { app, bridge, svc } = await tasksPage({
      'GET /app/tasks/AB23-CD45/attachments': { attachments: [] },
      'POST /app/tasks/AB23-CD45/attachments': { already_attached: true },
    });
    bridge.on('list_kitebin_files', {
      files: [
        { id: 'f1', filename: 'a.pdf' },
        { id: 'f2', filename: 'b.pdf' },
      ],
      total: 2,
    });
    await openEditor(app, 'AB23-CD45');
    await flush();
    await openAttachPicker(app);
    assert.deepEqual(bridge.callsOf('list_kitebin_files')[0].args, { q: null, limit: 50 });
    attachToggle(app, 'f1');
    attachToggle(app, 'f2');
    assert.equal(byId('attach-confirm').textContent, 'Attach 2');
    const lists = svc.sent('GET', '/app/tasks/AB23-CD45/attachments').length;
    await attachConfirm(app);
    await flush();
    assert.equal(svc.sent('POST', '/app/tasks/AB23-CD45/attachments').length, 2);
    assert.equal(svc.sent('GET', '/app/tasks/AB23-CD45/attachments').length, lists + 1);
    assert.deepEqual(toasts(), ['2 files were already attached to this task.']);
  });

  await it(t, 'a full task refuses a new selection', async () => {
    const { app, bridge } = await tasksPage({
      'GET /app/tasks/AB23-CD45/attachments': { attachments: attachments(50) },
    });
    bridge.on('list_kitebin_files', { files: [{ id: 'f1', filename: 'a.pdf' }], total: 1 });
    await openEditor(app, 'AB23-CD45');
    await flush();
    await openAttachPicker(app);
    attachToggle(app, 'f1');
    assert.deepEqual(toasts(), ['A task can have at most 50 attachments.']);
    assert.equal(byId('attach-confirm').disabled, true);
  });

  await it(t, 'a removed file is listed as removed; service names are escaped', async () => {
    const { app, doc } = await tasksPage({
      'GET /app/tasks/AB23-CD45/attachments': { attachments: [{ id: 'x', filename: '<b>gone</b>', available: false }] },
    });
    await openEditor(app, 'AB23-CD45');
    await flush();
    const row = doc.querySelector('.attachment-row');
    assert.equal(row.querySelector('b'), null);
    assert.match(row.textContent, /File removed from Files/);
    assert.equal(row.querySelector('[data-action="tasksOpenAttachment"]'), null);
  });

  await it(t, "attachment rows and the picker draw the Files screen's file-type icons", async () => {
    const kinds = [
      ['application/msword', 'bi-file-earmark-word'],
      ['application/json', 'bi-file-earmark'],
      ['IMAGE/PNG', 'bi-file-earmark-image'],
      ['text/csv', 'bi-file-earmark-spreadsheet'],
    ];
    const files = kinds.map(([mime], i) => ({ id: `f${i}`, filename: `file${i}`, mime_type: mime, available: true }));
    const { app, bridge, doc } = await tasksPage({ 'GET /app/tasks/AB23-CD45/attachments': { attachments: files } });
    bridge.on('list_kitebin_files', { files, total: files.length });
    await openEditor(app, 'AB23-CD45');
    await flush();
    const icons = (css) => Array.from(doc.querySelectorAll(css), (i) => i.className.replace('bi ', ''));
    const want = kinds.map(([, icon]) => icon);
    assert.deepEqual(icons('#task-attachments-list .attachment-row > i'), want);
    await openAttachPicker(app, 'AB23-CD45');
    await flush();
    assert.deepEqual(icons('#attach-list i.bi'), want);
  });

  await it(t, 'the picker shows the latest search, whatever order the searches answer in', async () => {
    const { app, bridge, doc } = await tasksPage({ 'GET /app/tasks/AB23-CD45/attachments': { attachments: [] } });
    const slow = deferred();
    bridge.on('list_kitebin_files', ({ q }) =>
      q === 'rep' ? slow.promise : { files: q === 'notes' ? [{ id: 'n1', filename: 'notes.txt' }] : [], total: 0 },
    );
    await openEditor(app, 'AB23-CD45');
    await openAttachPicker(app, 'AB23-CD45');
    const names = () => Array.from(doc.querySelectorAll('#attach-list .attachment-name'), (e) => e.textContent);
    const search = async (text) => {
      byId('attach-search').value = text;
      byId('attach-search').dispatchEvent(new page.win.Event('input', { bubbles: true }));
      advance(mock.timers, 250);
      await flush();
    };
    await search('rep');
    await search('notes');
    assert.deepEqual(names(), ['notes.txt']);
    slow.resolve({ files: [{ id: 'r1', filename: 'report.pdf' }], total: 1 });
    await flush();
    assert.deepEqual(names(), ['notes.txt']);
  });

  await it(t, 'a pending file picked for a new task; Delete completely deletes it from KiteBin', async () => {
    const { app, bridge, doc } = await tasksPage();
    bridge.on('list_kitebin_files', {
      files: [{ id: 'f1', filename: 'a.pdf', file_size_formatted: '2 KB' }],
      total: 1,
    });
    bridge.on('delete_kitebin_file', null);
    await openEditor(app, null);
    assert.match(byId('task-attachments-list').textContent, /No files yet/);
    await openAttachPicker(app);
    attachToggle(app, 'f1');
    await attachConfirm(app);
    assert.deepEqual(
      board(app).editor.pending.map((p) => [p.fileId, p.name, p.source]),
      [['f1', 'a.pdf', 'picker']],
    );
    doc.querySelector('[data-action="tasksUnstagePendingAttachment"]').click();
    const dlg = Array.from(doc.querySelectorAll('.nv-dialog[open]')).at(-1);
    assert.equal(dlg.querySelector('h3').textContent, 'Remove “a.pdf”?');
    Array.from(dlg.querySelectorAll('.modal-foot button'))
      .find((b) => b.textContent === 'Delete completely')
      .click();
    await flush();
    assert.deepEqual(bridge.callsOf('delete_kitebin_file')[0].args, { id: 'f1' });
    assert.equal(board(app).editor.pending.length, 0);
  });

  await it(t, 'opening an attachment that can run code says it was revealed', async () => {
    const { app, bridge, doc } = await tasksPage({
      'GET /app/tasks/AB23-CD45/attachments': { attachments: [{ id: 'x', filename: 'run.sh', available: true }] },
    });
    bridge.on('open_task_attachment', { action: 'revealed' });
    await openEditor(app, 'AB23-CD45');
    await flush();
    doc.querySelector('[data-action="tasksOpenAttachment"]').click();
    await flush();
    assert.deepEqual(bridge.callsOf('open_task_attachment')[0].args, {
      taskId: 'AB23-CD45',
      attachmentId: 'x',
      filename: 'run.sh',
    });
    assert.deepEqual(toasts(), [
      'Opening run.sh…',
      "run.sh can run code, so it wasn't opened automatically — it's been revealed in your file manager. Open it yourself only if you trust it.",
    ]);
  });
});
