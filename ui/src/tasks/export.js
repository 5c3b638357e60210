// The export dialog: tasks matching a chosen filter written to a CSV, Excel or PDF file.
import { invoke } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { showMarkupDialog } from '../kit/dialog.js';
import { board, STATUSES, PRIORITIES } from './state.js';
import { ensureMeta } from './data.js';
import { assigneeOptions, priorityPill, statusDot } from './parts.js';
import { pickerHtml, wirePicker, setPickerValue } from '../kit/picker.js';

const FILTER_NAMES = { csv: 'CSV', xlsx: 'Excel Spreadsheet', pdf: 'PDF Document' };

export function exportFileName(format, nowMs) {
  const d = new Date(nowMs);
  const ymd = `${d.getUTCFullYear()}${String(d.getUTCMonth() + 1).padStart(2, '0')}${String(d.getUTCDate()).padStart(2, '0')}`;
  return `norvane-tasks-${ymd}.${format}`;
}

export function exportArgs(choice, statuses, dateFrom, dateTo) {
  const args = { format: choice.format };
  if (statuses.length) args.statuses = statuses;
  if (choice.priority) args.priority = choice.priority;
  if (choice.tag) args.tag = choice.tag;
  const a = choice.assignee;
  if (a.startsWith('agent:')) args.assigneeAgentId = a.slice(6);
  else if (a.startsWith('user:')) args.assigneeUserId = a.slice(5);
  else if (a === 'unassigned:') args.unassigned = true;
  if (dateFrom) args.dateFrom = dateFrom;
  if (dateTo) args.dateTo = dateTo;
  return args;
}

const byId = (app, id) => app.doc.getElementById(id);

export function closeExport(app) {
  byId(app, 'tasks-export')?.remove();
  board(app).exportChoice = null;
}

export async function openExport(app) {
  const b = board(app);
  await ensureMeta(app);
  closeExport(app);
  const f = b.filters;
  const choice = { format: 'csv', priority: f.priority, tag: f.tags[0] ?? '', assignee: f.assignee };
  b.exportChoice = choice;
  const formats = [
    { value: 'csv', label: 'CSV (.csv)' },
    { value: 'xlsx', label: 'Excel (.xlsx)' },
    { value: 'pdf', label: 'PDF (.pdf)' },
  ];
  const prios = [
    { value: '', label: 'All priorities' },
    ...PRIORITIES.map(([k]) => ({ value: k, html: priorityPill(k) })),
  ];
  const tags = [{ value: '', label: 'All tags' }, ...(b.meta.tags ?? []).map((t) => ({ value: t, label: t }))];
  showMarkupDialog(app, {
    id: 'tasks-export',
    className: 'task-dialog',
    close: () => closeExport(app),
    html: `<div class="modal-panel task-export" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Export Tasks</h3
      ><button type="button" class="modal-close" data-action="tasksCloseExport" aria-label="Close">✕</button
  ></div>
  <div class="modal-body task-editor-body">
    <div id="tasks-export-error" class="task-editor-error hidden" role="alert"></div>
    <p class="muted">Download the tasks matching these filters. Leave a filter unset to include everything.</p>
    <label>Format ${pickerHtml(app, 'tasks-export-format', choice.format, formats, { label: 'Format' })}</label>
    <div><span class="task-field-label">Status <span class="muted">(none selected = all statuses)</span></span>
      <div class="export-statuses"
      >${STATUSES.map(
        ([k]) => `<label class="export-status"
          ><input type="checkbox" value="${k}">${statusDot(k)}</label>`,
      ).join('')}</div
      ></div>
    <label>Priority ${pickerHtml(app, 'tasks-export-priority', choice.priority, prios, { label: 'Priority' })}</label>
    <label>Tag ${pickerHtml(app, 'tasks-export-tag', choice.tag, tags, { label: 'Tag' })}</label>
    <label
    >Assignee ${pickerHtml(app, 'tasks-export-assignee', choice.assignee, assigneeOptions(b, { filter: true }), { label: 'Assignee' })}</label
    >
    <div><span class="task-field-label">Updated between</span>
      <input id="tasks-export-from" type="date"> <input id="tasks-export-to" type="date"></div>
  </div>
  <div class="modal-foot"
      ><button type="button" class="btn btn-ghost" data-action="tasksCloseExport">Cancel</button
      ><button type="button" id="tasks-export-run" class="btn btn-primary" data-action="tasksRunExport">Export</button
  ></div>
</div>`,
  });
  for (const [id, key] of [
    ['tasks-export-format', 'format'],
    ['tasks-export-priority', 'priority'],
    ['tasks-export-tag', 'tag'],
    ['tasks-export-assignee', 'assignee'],
  ]) {
    wirePicker(app, id, (value) => {
      choice[key] = value;
      setPickerValue(app, id, value);
    });
  }
}

function showError(app, text) {
  const el = byId(app, 'tasks-export-error');
  if (!el) return;
  el.textContent = text;
  el.classList.remove('hidden');
}

export async function runExport(app) {
  const choice = board(app).exportChoice;
  const root = byId(app, 'tasks-export');
  if (!choice || !root) return;
  const statuses = Array.from(root.querySelectorAll('.export-statuses input:checked'), (i) => i.value);
  const args = exportArgs(choice, statuses, byId(app, 'tasks-export-from')?.value, byId(app, 'tasks-export-to')?.value);
  const name = exportFileName(args.format, app.clock.now());
  let dest;
  try {
    dest = await invoke(app, 'plugin:dialog|save', {
      options: {
        defaultPath: name,
        filters: [{ name: FILTER_NAMES[args.format] ?? 'File', extensions: [args.format] }],
      },
    });
  } catch (err) {
    showError(app, `Could not open the save dialog: ${errorText(err)}`);
    return;
  }
  if (!dest) return;
  args.destPath = dest;
  const btn = byId(app, 'tasks-export-run');
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'Exporting…';
  }
  try {
    await invoke(app, 'export_tasks', { args });
    closeExport(app);
    showToast(app, 'Tasks exported successfully', 'success');
  } catch (err) {
    showError(app, errorText(err));
    if (btn) {
      btn.disabled = false;
      btn.textContent = 'Export';
    }
  }
}

export const exportActions = {
  tasksOpenExport: (app) => openExport(app),
  tasksCloseExport: (app) => closeExport(app),
  tasksRunExport: (app) => runExport(app),
};
