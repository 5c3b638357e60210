// The Files screen's dialogs: a file's public link, deleting one file or every file matching the
// filters, and sending a file to the agent.
import { invoke } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { copyText } from '../kit/clipboard.js';
import { plural } from '../kit/plural.js';
import { ensureDialog, showDialog, hideDialog } from '../kit/dialog.js';
import { openGenericConfirm, renderPanel } from '../spine/frame.js';
import { mimeIconClass } from '../kit/file-icons.js';
import { loadKitebinFiles, renderKitebinFileList, orNull } from './files.js';
import { filesState } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);
// Share dialog ---------------------------------------------------------------------------------------

const SHARE_MODAL = `<div class="modal-panel modal-small" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Public link</h3
      ><button type="button" class="modal-close" data-action="closeModal" data-modal="modal-kitebin-share"
          aria-label="Close">✕</button
  ></div>
  <div class="modal-body">
    <p id="modal-kitebin-share-filename" class="kb-share-name"></p>
    <div class="kb-share-row">
      <input id="modal-kitebin-share-url" type="text" readonly data-action="kitebinSelectShareUrl">
      <button id="modal-kitebin-share-copy" type="button" class="btn btn-small"
          data-action="copyKitebinShareLink"><i class="bi bi-clipboard"></i><span> Copy</span></button>
    </div>
    <p class="muted kb-share-note"
    >Anyone with this link can view and download this file. Disabling sharing permanently invalidates the link — re-sharing creates a new one.</p
    >
  </div>
  <div class="modal-foot">
    <button type="button" class="btn btn-ghost" data-action="unshareKitebinFromModal">Unshare</button>
    <button type="button" class="btn btn-primary" data-action="closeModal"
        data-modal="modal-kitebin-share">Done</button>
  </div>
</div>`;

function openShareDialog(app, entry) {
  const modal = ensureDialog(app, 'modal-kitebin-share', SHARE_MODAL);
  filesState(app).shareId = entry.id;
  byId(app, 'modal-kitebin-share-filename').textContent = entry.filename || '';
  byId(app, 'modal-kitebin-share-url').value = entry.share_url || '';
  const label = byId(app, 'modal-kitebin-share-copy').querySelector('span');
  if (label) label.textContent = ' Copy';
  showDialog(modal);
}

export async function toggleKitebinShare(app, id, isPublic) {
  if (!id) return;
  try {
    const entry = await invoke(app, isPublic ? 'unshare_kitebin_file' : 'share_kitebin_file', { id });
    const s = filesState(app);
    s.files = s.files.map((f) => (f?.id === id && entry && typeof entry === 'object' ? entry : f));
    renderKitebinFileList(app);
    if (entry?.is_public && entry.share_url) openShareDialog(app, entry);
  } catch (err) {
    showToast(app, `Share toggle failed: ${errorText(err)}`, 'error');
  }
}

export async function copyKitebinShareLink(app) {
  const field = byId(app, 'modal-kitebin-share-url');
  const link = field?.value || '';
  if (!link) return;
  if (!(await copyText(app, link))) field.select();
  const label = byId(app, 'modal-kitebin-share-copy')?.querySelector('span');
  if (!label) return;
  label.textContent = ' Copied';
  const m = filesState(app);
  if (m.copyTimer !== null) app.clock.clearTimeout(m.copyTimer);
  m.copyTimer = app.clock.setTimeout(() => {
    m.copyTimer = null;
    label.textContent = ' Copy';
  }, 1500);
}

export function unshareKitebinFromModal(app) {
  hideDialog(byId(app, 'modal-kitebin-share'));
  const m = filesState(app);
  const id = m.shareId;
  m.shareId = null;
  if (id) return toggleKitebinShare(app, id, true);
  return undefined;
}

export function confirmUnshareAllKitebin(app) {
  openGenericConfirm(
    app,
    'Unshare all files?',
    'This will revoke every active public link in your Files. Any URLs you previously shared will stop working immediately. Individual files will need to be re-shared if you want new links.',
    async () => {
      try {
        const n = Number(await invoke(app, 'unshare_all_kitebin_files')) || 0;
        showToast(app, `Unshared ${plural(n, 'file', 'files')}.`, 'info');
        await loadKitebinFiles(app);
      } catch (err) {
        showToast(app, `Failed to unshare: ${errorText(err)}`, 'error');
      }
    },
  );
}

// Deletion ------------------------------------------------------------------------------------------

const DELETE_OVERLAY = `<div class="modal-panel modal-small kb-delete" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3 id="confirm-delete-title">Delete File</h3
      ><button id="confirm-delete-close" type="button" class="modal-close" data-action="confirmDeleteCancel"
          aria-label="Close">✕</button
  ></div>
  <div class="modal-body kb-delete-body">
    <i id="confirm-delete-icon" class="bi bi-file-earmark kb-delete-icon"></i>
    <p id="confirm-delete-name" class="kb-delete-name"></p>
    <p id="confirm-delete-sub" class="muted"></p>
  </div>
  <div class="modal-foot">
    <button id="confirm-delete-cancel" type="button" class="btn btn-ghost"
        data-action="confirmDeleteCancel">Cancel</button>
    <button id="confirm-delete-btn" type="button" class="btn btn-danger"
        data-action="confirmDeleteExecute">Delete</button>
  </div>
</div>`;

function deleteOverlay(app) {
  return ensureDialog(app, 'confirm-delete-overlay', DELETE_OVERLAY);
}

function fillDelete(app, { title, icon, name, sub, button }) {
  const overlay = deleteOverlay(app);
  byId(app, 'confirm-delete-title').textContent = title;
  byId(app, 'confirm-delete-icon').className = `bi ${icon} kb-delete-icon`;
  byId(app, 'confirm-delete-name').textContent = name;
  byId(app, 'confirm-delete-sub').textContent = sub;
  const btn = byId(app, 'confirm-delete-btn');
  btn.textContent = button;
  btn.disabled = false;
  showDialog(overlay);
}

export function deleteKitebinFile(app, id, name) {
  if (!id) return;
  const entry = filesState(app).files.find((f) => f?.id === id);
  filesState(app).pendingDelete = { mode: 'single', id, name };
  fillDelete(app, {
    title: 'Delete File',
    icon: mimeIconClass(entry?.mime_type),
    name: name || 'File',
    sub: 'This will permanently remove the file from Files.',
    button: 'Delete',
  });
}

export function deleteKitebinMatching(app) {
  const s = filesState(app);
  const filter = { q: s.search, type: s.type, dateFrom: s.dateFrom, dateTo: s.dateTo };
  if ((!filter.q && !filter.type && !filter.dateFrom && !filter.dateTo) || !s.total) return;
  filter.projectId = s.projectFilter;
  const n = s.total || s.files.length;
  const terms = [];
  if (filter.q) terms.push(`name contains "${filter.q}"`);
  if (filter.type) terms.push(`type: ${filter.type}`);
  if (filter.dateFrom) terms.push(`from ${filter.dateFrom}`);
  if (filter.dateTo) terms.push(`to ${filter.dateTo}`);
  if (filter.projectId) {
    const project = (s.projectsForFilter ?? []).find((p) => String(p?.id) === filter.projectId);
    terms.push(`in project ${project?.name ?? filter.projectId}`);
  }
  const files = plural(n, 'file', 'files');
  filesState(app).pendingDelete = { mode: 'matching', filter };
  fillDelete(app, {
    title: 'Delete matching files',
    icon: 'bi-funnel',
    name: `${files} matching ${terms.join(', ')}`,
    sub: 'Every file matching this filter will be deleted, including files on other pages. This cannot be undone.',
    button: `Delete ${files}`,
  });
}

export function confirmDeleteCancel(app) {
  hideDialog(byId(app, 'confirm-delete-overlay'));
}

// The service's matching deletion knows no project: within one, the files the list counted go one
// by one.
async function deleteListedFiles(app, f, deleted) {
  const reply = await invoke(app, 'list_kitebin_files', {
    q: orNull(f.q),
    fileType: orNull(f.type),
    dateFrom: orNull(f.dateFrom),
    dateTo: orNull(f.dateTo),
    projectId: f.projectId,
  });
  for (const file of Array.isArray(reply?.files) ? reply.files : []) {
    await invoke(app, 'delete_kitebin_file', { id: file.id });
    deleted.count += 1;
  }
  return deleted.count;
}

export async function confirmDeleteExecute(app) {
  const overlay = deleteOverlay(app);
  const btn = byId(app, 'confirm-delete-btn');
  const label = btn.textContent;
  const controls = [btn, byId(app, 'confirm-delete-cancel'), byId(app, 'confirm-delete-close')];
  for (const c of controls) if (c) c.disabled = true;
  btn.innerHTML = '<i class="bi bi-arrow-repeat spinning"></i> Deleting…';
  const pending = filesState(app).pendingDelete ?? { mode: 'single' };
  const deleted = { count: 0 };
  try {
    if (pending.mode === 'matching') {
      const f = pending.filter;
      const n = f.projectId
        ? await deleteListedFiles(app, f, deleted)
        : Number(
            await invoke(app, 'bulk_delete_kitebin_files_matching', {
              q: orNull(f.q),
              fileType: orNull(f.type),
              dateFrom: orNull(f.dateFrom),
              dateTo: orNull(f.dateTo),
            }),
          ) || 0;
      hideDialog(overlay);
      showToast(app, `Deleted ${plural(n, 'file', 'files')}`, 'success');
    } else {
      await invoke(app, 'delete_kitebin_file', { id: pending.id });
      hideDialog(overlay);
      showToast(app, `Deleted ${pending.name}`, 'success');
    }
    filesState(app).pendingDelete = null;
    filesState(app).page = 1;
    renderPanel(app, 'files');
  } catch (err) {
    showToast(app, `Failed to delete: ${errorText(err)}`, 'error');
    if (deleted.count) loadKitebinFiles(app);
  } finally {
    for (const c of controls) if (c) c.disabled = false;
    btn.textContent = label;
  }
}

// Send to agent -------------------------------------------------------------------------------------

const SEND_OVERLAY = `<div class="modal-panel" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Send to Agent</h3
      ><button type="button" class="modal-close" data-action="sendFileTaskCancel" aria-label="Close">✕</button
  ></div>
  <div class="modal-body"
      ><textarea id="send-file-task-input" class="kb-send-input" rows="4" data-on-keydown="sendFileTaskKey"></textarea
  ></div>
  <div class="modal-foot">
    <button type="button" class="btn btn-ghost" data-action="sendFileTaskCancel">Cancel</button>
    <button type="button" class="btn btn-primary" data-action="sendFileTaskExecute">Send to Agent</button>
  </div>
</div>`;

export function sendFileToAgent(app, name) {
  const overlay = ensureDialog(app, 'send-file-overlay', SEND_OVERLAY);
  const input = byId(app, 'send-file-task-input');
  input.value = `Working with the file ${name} perform the following task: `;
  showDialog(overlay);
  input.focus();
  const end = input.value.length;
  input.setSelectionRange?.(end, end);
}

export function sendFileTaskCancel(app) {
  hideDialog(byId(app, 'send-file-overlay'));
}

export function sendFileTaskExecute(app) {
  const text = (byId(app, 'send-file-task-input')?.value ?? '').trim();
  if (!text) return undefined;
  hideDialog(byId(app, 'send-file-overlay'));
  return app.screens.inbox.sendQuickTask(text);
}

const fileArgs = (el) => [el.getAttribute('data-file-id'), el.getAttribute('data-file-name') || 'file'];

export const DIALOG_ACTIONS = {
  toggleKitebinShare: (app, el) =>
    toggleKitebinShare(app, el.getAttribute('data-file-id'), el.getAttribute('data-public') === '1'),
  kitebinSelectShareUrl: (_app, el) => el.select?.(),
  copyKitebinShareLink: (app) => copyKitebinShareLink(app),
  unshareKitebinFromModal: (app) => unshareKitebinFromModal(app),
  confirmUnshareAllKitebin: (app, _el, e) => {
    e?.preventDefault?.();
    confirmUnshareAllKitebin(app);
  },
  deleteKitebinFile: (app, el) => deleteKitebinFile(app, ...fileArgs(el)),
  deleteKitebinMatching: (app) => deleteKitebinMatching(app),
  confirmDeleteCancel: (app) => confirmDeleteCancel(app),
  confirmDeleteExecute: (app) => confirmDeleteExecute(app),
  sendFileToAgent: (app, el) => sendFileToAgent(app, el.getAttribute('data-file-name') || 'file'),
  sendFileTaskCancel: (app) => sendFileTaskCancel(app),
  sendFileTaskExecute: (app) => sendFileTaskExecute(app),
  sendFileTaskKey: (app, _el, e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      return sendFileTaskExecute(app);
    }
    return undefined;
  },
};
