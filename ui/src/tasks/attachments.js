// Attachments of a task: KiteBin files linked to it, opened, attached from the drop box or uploaded
// on the spot, detached or deleted; for a task not yet created they wait in a pending list.
import { invoke } from '../kit/bridge.js';
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { showOpenedNotice } from '../kit/opened.js';
import { openDialog, showMarkupDialog } from '../kit/dialog.js';
import { plural } from '../kit/plural.js';
import { mimeIconClass } from '../kit/file-icons.js';
import { board } from './state.js';
import { refreshColumns } from './board.js';
import { openQuietWindow } from './data.js';

export const MAX_ATTACHMENTS = 50;
const byId = (app, id) => app.doc.getElementById(id);
const path = (taskId) => `/app/tasks/${encodeURIComponent(taskId)}/attachments`;

export function attachmentsSectionHtml() {
  return `<details id="task-attachments" class="task-section">
  <summary>Attachments <span id="task-attachments-summary" class="muted"></span></summary>
  <div id="task-attachments-list" class="task-attachments-list"></div>
  <button type="button" class="btn btn-small" data-action="tasksOpenAttachPicker">Attach files</button>
</details>`;
}

function setSummary(app, n) {
  const sum = byId(app, 'task-attachments-summary');
  if (sum) sum.textContent = n ? plural(n, 'file', 'files') : '';
  const sec = byId(app, 'task-attachments');
  if (sec && n > 0) sec.open = true;
}

export async function loadAttachments(app) {
  const b = board(app);
  const ed = b.editor;
  const id = b.openTaskId;
  const list = byId(app, 'task-attachments-list');
  if (!ed || !id || !list) return;
  try {
    const reply = await tasksRequest(app, 'GET', path(id));
    const records = Array.isArray(reply?.attachments) ? reply.attachments : [];
    if (board(app).openTaskId !== id || !board(app).editor) return;
    ed.attachments = new Map(records.map((r) => [String(r.id), r]));
    setSummary(app, records.length);
    list.innerHTML = records.length
      ? records
          .map((r) => {
            const name = escapeHtml(r.filename ?? '');
            const gone = r.available === false;
            return `<div class="attachment-row"><i class="bi ${mimeIconClass(r.mime_type)}"></i>
${
  gone
    ? `<span class="attachment-name">${name}</span><span class="muted">File removed from Files</span>`
    : `<a href="#" class="attachment-name" data-action="tasksOpenAttachment" data-attachment-id="${escapeHtml(r.id)}"
        title="Open ${name}">${name}</a><span class="muted">${escapeHtml(r.file_size_formatted ?? '')}</span>`
}
<button type="button" class="icon-btn" data-action="tasksDetachAttachment" data-attachment-id="${escapeHtml(r.id)}"
    title="Remove file">✕</button></div>`;
          })
          .join('')
      : '<div class="muted">No files attached.</div>';
  } catch (err) {
    list.textContent = errorText(err);
  }
}

export function drawPending(app) {
  const ed = board(app).editor;
  const list = byId(app, 'task-attachments-list');
  if (!ed || !list) return;
  setSummary(app, ed.pending.length);
  list.innerHTML = ed.pending.length
    ? ed.pending
        .map(
          (p) => `<div class="attachment-row"><i class="bi ${mimeIconClass(p.mime)}"></i
              ><span class="attachment-name">${escapeHtml(p.name)}</span
              ><span class="muted">${escapeHtml(p.size ?? '')}</span>
<button type="button" class="icon-btn" data-action="tasksUnstagePendingAttachment"
    data-file-id="${escapeHtml(p.fileId)}" title="Remove file">✕</button></div>`,
        )
        .join('')
    : '<div class="muted">No files yet — they’ll be attached when you create the task.</div>';
}

export function addPending(app, file, source) {
  const ed = board(app).editor;
  if (!ed || ed.pending.some((p) => p.fileId === file.id)) return;
  ed.pending.push({
    fileId: file.id,
    name: file.filename || 'file',
    size: file.file_size_formatted ?? '',
    mime: file.mime_type ?? '',
    source,
  });
}

// After a new task is created its pending files are attached; failures are ignored.
export async function attachPending(app, taskId, pending) {
  for (const p of pending) {
    await tasksRequest(app, 'POST', path(taskId), { fileId: p.fileId, source: p.source }).catch(() => {});
  }
}

export async function openAttachment(app, attachmentId) {
  const b = board(app);
  const rec = b.editor?.attachments?.get(String(attachmentId));
  const name = rec?.filename || 'file';
  showToast(app, `Opening ${name}…`, 'info');
  try {
    showOpenedNotice(
      app,
      name,
      await invoke(app, 'open_task_attachment', { taskId: b.openTaskId, attachmentId, filename: name }),
    );
  } catch (err) {
    showToast(app, `Failed to open: ${errorText(err)}`, 'error');
  }
}

function askRemove(app, name, first) {
  return new Promise((resolve) => {
    const body = app.doc.createElement('div');
    const lead =
      first === 'Remove'
        ? '<strong>Remove</strong> takes it off this task but keeps it in your Files.'
        : '<strong>Detach</strong> removes the file from this task but keeps it in your Files.';
    body.innerHTML = `<p>${lead}</p
      ><p
        ><strong>Delete completely</strong
      > also permanently deletes the file from your Files — this can’t be undone, and removes it from any other task it’s attached to.</p>`;
    let answer = null;
    openDialog(app, {
      title: `Remove “${name || 'this file'}”?`,
      body,
      className: 'task-dialog',
      onClose: () => resolve(answer),
      buttons: [
        { label: 'Cancel', kind: 'ghost' },
        {
          label: first,
          onClick: () => {
            answer = 'detach';
          },
        },
        {
          label: 'Delete completely',
          kind: 'danger',
          onClick: () => {
            answer = 'delete';
          },
        },
      ],
    });
  });
}

export async function detachAttachment(app, attachmentId) {
  const b = board(app);
  const taskId = b.openTaskId;
  const rec = b.editor?.attachments?.get(String(attachmentId));
  const choice = await askRemove(app, rec?.filename, 'Detach');
  if (!choice) return;
  try {
    await tasksRequest(app, 'DELETE', `${path(taskId)}/${encodeURIComponent(attachmentId)}`);
    openQuietWindow(app);
    if (choice === 'delete' && rec?.kitebin_entry_id) {
      await invoke(app, 'delete_kitebin_file', { id: rec.kitebin_entry_id }).catch((err) =>
        showToast(app, `Detached, but could not delete from Files: ${errorText(err)}`, 'warn'),
      );
    }
    await loadAttachments(app);
    await refreshColumns(app);
  } catch (err) {
    showToast(app, errorText(err), 'error');
  }
}

export async function unstagePending(app, fileId) {
  const ed = board(app).editor;
  const p = ed?.pending.find((x) => x.fileId === fileId);
  if (!p) return;
  const choice = await askRemove(app, p.name, 'Remove');
  if (!choice) return;
  if (choice === 'delete') {
    await invoke(app, 'delete_kitebin_file', { id: fileId }).catch((err) =>
      showToast(app, `Removed, but could not delete from Files: ${errorText(err)}`, 'warn'),
    );
  }
  const now = board(app).editor;
  if (!now) return;
  now.pending = now.pending.filter((x) => x.fileId !== fileId);
  drawPending(app);
}

// ---- the attach picker ----

function capacity(app) {
  const b = board(app);
  const ed = b.editor;
  const used = b.openTaskId ? (ed?.attachments?.size ?? 0) : (ed?.pending.length ?? 0);
  return Math.max(0, MAX_ATTACHMENTS - used);
}

function picker(app) {
  return board(app).attachPicker;
}

function drawConfirm(app) {
  const p = picker(app);
  const btn = byId(app, 'attach-confirm');
  if (!p || !btn) return;
  btn.disabled = p.busy || !p.selected.size;
  btn.textContent = p.selected.size ? `Attach ${p.selected.size}` : 'Attach';
}

function drawFiles(app, message = null) {
  const p = picker(app);
  const list = byId(app, 'attach-list');
  if (!p || !list) return;
  if (message !== null) list.textContent = message;
  else if (!p.files.size) list.textContent = 'No files found. Upload one above, or add files in the Files area first.';
  else {
    list.innerHTML = Array.from(p.files.values())
      .map(
        (f) => `<label class="attach-row" data-action="tasksAttachToggle" data-file-id="${escapeHtml(f.id)}">
<input type="checkbox"${p.selected.has(String(f.id)) ? ' checked' : ''}
    tabindex="-1"><i class="bi ${mimeIconClass(f.mime_type)}"></i
  ><span class="attachment-name">${escapeHtml(f.filename ?? '')}</span
  ><span class="muted">${escapeHtml(f.file_size_formatted ?? '')}</span></label>`,
      )
      .join('');
  }
  drawConfirm(app);
}

async function listFiles(app) {
  const p = picker(app);
  if (!p) return;
  const q = String(byId(app, 'attach-search')?.value ?? '').trim();
  byId(app, 'attach-list').textContent = 'Loading…';
  // Only the latest search draws: an earlier one answering late is dropped.
  const seq = (p.listSeq = (p.listSeq ?? 0) + 1);
  const latest = () => picker(app) === p && p.listSeq === seq;
  try {
    const reply = await invoke(app, 'list_kitebin_files', { q: q || null, limit: 50 });
    const files = Array.isArray(reply?.files) ? reply.files : [];
    if (!latest()) return;
    p.files = new Map(files.map((f) => [String(f.id), f]));
    drawFiles(app);
  } catch (err) {
    if (latest()) drawFiles(app, `Could not load your Files: ${errorText(err)}`);
  }
}

export function closeAttachPicker(app) {
  byId(app, 'attach-picker')?.remove();
  const p = picker(app);
  if (p) app.clock.clearTimeout(p.searchTimer);
  board(app).attachPicker = null;
}

export function openAttachPicker(app) {
  closeAttachPicker(app);
  const p = { taskId: board(app).openTaskId, files: new Map(), selected: new Set(), busy: false, searchTimer: null };
  board(app).attachPicker = p;
  showMarkupDialog(app, {
    id: 'attach-picker',
    className: 'task-dialog attach-overlay',
    // Not while files are being attached.
    close: () => {
      if (!picker(app)?.busy) closeAttachPicker(app);
    },
    html: `<div class="modal-panel" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Attach files</h3
      ><button type="button" class="modal-close" data-action="tasksCloseAttachPicker" aria-label="Close">✕</button
  ></div>
  <div class="modal-body"
      ><div class="attach-tools"
        ><input id="attach-search" type="search" placeholder="Search your Files…" data-on-input="tasksAttachSearch"
            autocomplete="off"
        ><button type="button" class="btn btn-small" data-action="tasksUploadAndAttach">Upload new</button
    ></div>
  <div id="attach-status" class="muted hidden"></div><div id="attach-list" class="attach-list">Loading…</div></div>
  <div class="modal-foot"
      ><button type="button" class="btn btn-ghost" data-action="tasksCloseAttachPicker">Cancel</button
      ><button type="button" id="attach-confirm" class="btn btn-primary" data-action="tasksAttachConfirm"
          disabled>Attach</button
  ></div>
</div>`,
  });
  return listFiles(app);
}

export function attachSearch(app) {
  const p = picker(app);
  if (!p) return;
  app.clock.clearTimeout(p.searchTimer);
  p.searchTimer = app.clock.setTimeout(() => listFiles(app), 250);
}

export function attachToggle(app, fileId) {
  const p = picker(app);
  if (!p) return;
  const id = String(fileId);
  if (p.selected.has(id)) p.selected.delete(id);
  else if (p.selected.size >= capacity(app)) showToast(app, 'A task can have at most 50 attachments.', 'warn');
  else p.selected.add(id);
  drawFiles(app);
}

function setBusy(app, text) {
  const p = picker(app);
  if (!p) return;
  p.busy = !!text;
  const status = byId(app, 'attach-status');
  if (status) {
    status.textContent = text || '';
    status.classList.toggle('hidden', !text);
  }
  drawConfirm(app);
}

// Attaches files to an existing task in turn; answers the duplicates and the failures.
async function attachAll(app, taskId, files, source) {
  let duplicates = 0;
  const failures = [];
  for (const f of files) {
    try {
      const reply = await tasksRequest(app, 'POST', path(taskId), { fileId: f.id, source });
      if (reply?.already_attached === true) duplicates += 1;
    } catch (err) {
      failures.push(errorText(err));
    }
  }
  return { duplicates, failures };
}

function reportAttach(app, { duplicates, failures }) {
  if (duplicates === 1) showToast(app, 'One file was already attached to this task.', 'warn');
  else if (duplicates > 1) showToast(app, `${duplicates} files were already attached to this task.`, 'warn');
  if (failures.length) showToast(app, failures[0], 'error');
}

async function finish(app, taskId, files, source) {
  if (taskId) {
    const outcome = await attachAll(app, taskId, files, source);
    openQuietWindow(app);
    closeAttachPicker(app);
    await loadAttachments(app);
    await refreshColumns(app);
    return outcome;
  }
  for (const f of files) addPending(app, f, source);
  closeAttachPicker(app);
  drawPending(app);
  return { duplicates: 0, failures: [] };
}

export async function attachConfirm(app) {
  const p = picker(app);
  if (!p || p.busy || !p.selected.size) return;
  const files = Array.from(p.selected, (id) => p.files.get(id)).filter(Boolean);
  setBusy(app, `Attaching ${plural(files.length, 'file', 'files')}…`);
  try {
    reportAttach(app, await finish(app, p.taskId, files, 'picker'));
  } catch (err) {
    showToast(app, errorText(err), 'error');
    setBusy(app, null);
    listFiles(app);
  }
}

export async function uploadAndAttach(app) {
  const p = picker(app);
  if (!p || p.busy) return;
  let chosen;
  try {
    chosen = await invoke(app, 'plugin:dialog|open', { options: { multiple: true, directory: false } });
  } catch {
    return;
  }
  let paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
  if (!paths.length) return;
  const room = capacity(app);
  if (room === 0) {
    showToast(app, 'A task can have at most 50 attachments.', 'warn');
    return;
  }
  if (paths.length > room) {
    showToast(app, `Only ${room} more ${room === 1 ? 'attachment' : 'attachments'} can be added (max 50).`, 'warn');
    paths = paths.slice(0, room);
  }
  setBusy(app, `Uploading ${plural(paths.length, 'file', 'files')}…`);
  try {
    const result = await invoke(app, 'upload_to_kitebin', { paths });
    const uploaded = Array.isArray(result?.uploaded) ? result.uploaded : [];
    const failed = Array.isArray(result?.failed) ? result.failed : [];
    if (!uploaded.length) throw new Error(failed[0]?.error || 'Upload failed.');
    const outcome = await finish(app, p.taskId, uploaded, 'upload');
    if (failed.length) showToast(app, `${plural(failed.length, 'file', 'files')} failed to upload.`, 'warn');
    reportAttach(app, outcome);
  } catch (err) {
    showToast(app, `Upload failed: ${errorText(err)}`, 'error');
    setBusy(app, null);
    listFiles(app);
  }
}

export const attachmentActions = {
  tasksOpenAttachPicker: (app) => openAttachPicker(app),
  tasksCloseAttachPicker: (app) => closeAttachPicker(app),
  tasksAttachToggle: (app, el, e) => {
    e?.preventDefault?.();
    return attachToggle(app, el.getAttribute('data-file-id'));
  },
  tasksAttachConfirm: (app) => attachConfirm(app),
  tasksUploadAndAttach: (app) => uploadAndAttach(app),
  tasksAttachSearch: (app) => attachSearch(app),
  tasksOpenAttachment: (app, el, e) => {
    e?.preventDefault?.();
    return openAttachment(app, el.getAttribute('data-attachment-id'));
  },
  tasksDetachAttachment: (app, el) => detachAttachment(app, el.getAttribute('data-attachment-id')),
  tasksUnstagePendingAttachment: (app, el) => unstagePending(app, el.getAttribute('data-file-id')),
};
