// Actions on single messages (copy, edit and resend, delete, reply to task or page) and the files
// attached to a message: staged in the composer, uploaded to the drop box, opened from the message.
import { escapeHtml } from '../kit/text.js';
import { invoke } from '../kit/bridge.js';
import { showToast } from '../kit/toast.js';
import { showOpenedNotice } from '../kit/opened.js';
import { openDialog } from '../kit/dialog.js';
import { copyText, copyAndTell } from '../kit/clipboard.js';
import { enc, makeId, quickChatApi, qcState } from './state.js';

export const MAX_ATTACHMENTS = 10;

const ICON_RULES = [
  ['bi-file-earmark-image', (m) => m.startsWith('image/'), ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp']],
  ['bi-file-earmark-pdf', (m) => m === 'application/pdf', ['pdf']],
  ['bi-file-earmark-word', (m) => m.includes('word'), ['docx', 'doc']],
  ['bi-file-earmark-spreadsheet', (m) => m.includes('sheet') || m.includes('excel'), ['xlsx', 'xls', 'csv']],
  ['bi-file-earmark-music', (m) => m.startsWith('audio/'), ['mp3', 'wav', 'ogg', 'm4a']],
  ['bi-file-earmark-play', (m) => m.startsWith('video/'), ['mp4', 'mov', 'avi', 'mkv', 'webm']],
  ['bi-file-earmark-zip', (m) => m.includes('zip'), ['zip', 'tar', 'gz', 'rar', '7z']],
  [
    'bi-file-earmark-code',
    (m) => m.includes('json'),
    [
      'js',
      'jsx',
      'ts',
      'tsx',
      'py',
      'rb',
      'go',
      'rs',
      'java',
      'c',
      'cpp',
      'h',
      'sh',
      'html',
      'css',
      'xml',
      'yaml',
      'yml',
    ],
  ],
  ['bi-file-earmark-text', (m) => m.startsWith('text/'), ['txt', 'md', 'log']],
];

export function fileIcon(mimeType, name) {
  const mime = String(mimeType ?? '').toLowerCase();
  const n = String(name ?? '');
  const ext = n.includes('.') ? n.slice(n.lastIndexOf('.') + 1).toLowerCase() : '';
  for (const [icon, rule, exts] of ICON_RULES) if ((mime && rule(mime)) || (ext && exts.includes(ext))) return icon;
  return 'bi-file-earmark';
}

export const isReady = (a) => !!a.fileId && !a.uploading && !a.error;

export function baseName(path) {
  const parts = String(path ?? '').split(/[/\\]/);
  return parts[parts.length - 1] || 'file';
}

// The composer's strip of staged files.
export function drawStrip(app) {
  const qc = qcState(app);
  const strip = app.doc.getElementById('qc-attach-strip');
  if (strip) {
    strip.classList.toggle('hidden', qc.pendingAttachments.length === 0);
    strip.innerHTML = qc.pendingAttachments
      .map((a) => {
        const icon = a.uploading ? 'bi-arrow-repeat qc-spin-icon' : fileIcon(a.mimeType, a.name);
        const sub = a.error ? 'Upload failed' : a.fileSizeFormatted || '';
        return `<span class="qc-attach-chip${a.error ? ' failed' : ''}"><i class="bi ${icon}"></i
            ><span class="qc-attach-text"><span class="qc-attach-name">${escapeHtml(a.name)}</span
              ><span class="qc-attach-sub muted">${escapeHtml(sub)}</span></span
            ><button type="button" class="icon-btn icon-btn-small" data-action="quickChatRemovePendingAttachment"
                data-uid="${escapeHtml(a.uid)}" title="Remove"><i class="bi bi-x"></i></button></span>`;
      })
      .join('');
  }
  app.doc.getElementById('qc-attach')?.classList.toggle('has-attachments', qc.pendingAttachments.some(isReady));
}

export async function attachFiles(app, refresh) {
  let picked;
  try {
    picked = await invoke(app, 'plugin:dialog|open', { options: { multiple: true, directory: false } });
  } catch {
    return;
  }
  if (!picked) return;
  const paths = Array.isArray(picked) ? picked : [picked];
  const qc = qcState(app);
  for (const path of paths) {
    if (qc.pendingAttachments.length >= MAX_ATTACHMENTS) {
      showToast(app, 'You can attach up to 10 files.', 'error');
      break;
    }
    uploadOne(app, path, refresh);
  }
}

async function uploadOne(app, path, refresh) {
  const qc = qcState(app);
  const entry = {
    uid: makeId(app, 'qc_'),
    uploading: true,
    error: false,
    name: baseName(path),
    fileId: null,
    url: '',
    mimeType: '',
    size: null,
    fileSizeFormatted: '',
    extension: '',
  };
  qc.pendingAttachments.push(entry);
  drawStrip(app);
  refresh();
  try {
    const result = await invoke(app, 'upload_to_kitebin', { paths: [path] });
    const id = result?.uploaded?.[0]?.id;
    if (!id) throw new Error(result?.failed?.[0]?.error || 'Upload failed.');
    const reply = await quickChatApi(app, 'POST', '/app/quick-chat/attach', { fileId: id });
    const file = reply?.file;
    if (!file?.fileId) throw new Error('Attach failed.');
    if (!qc.pendingAttachments.includes(entry)) {
      invoke(app, 'delete_kitebin_file', { id: file.fileId }).catch(() => {});
      return;
    }
    const { fileId, url, name, mimeType, size, fileSizeFormatted, extension } = file;
    Object.assign(entry, {
      fileId,
      url,
      name,
      mimeType,
      size,
      fileSizeFormatted,
      extension,
      uploading: false,
      error: false,
    });
  } catch (err) {
    entry.uploading = false;
    entry.error = true;
    showToast(app, `Upload failed: ${err?.message ?? err}`, 'error');
  }
  drawStrip(app);
  refresh();
}

export function removeAttachment(app, uid, refresh) {
  const qc = qcState(app);
  const entry = qc.pendingAttachments.find((a) => a.uid === uid);
  if (!entry) return;
  qc.pendingAttachments = qc.pendingAttachments.filter((a) => a !== entry);
  if (entry.fileId) invoke(app, 'delete_kitebin_file', { id: entry.fileId }).catch(() => {});
  drawStrip(app);
  refresh();
}

// Discards what is staged; `deleteFiles` also removes the stored files.
export function clearAttachments(app, { deleteFiles }) {
  const qc = qcState(app);
  if (deleteFiles) {
    for (const a of qc.pendingAttachments)
      if (a.fileId) invoke(app, 'delete_kitebin_file', { id: a.fileId }).catch(() => {});
  }
  qc.pendingAttachments = [];
  drawStrip(app);
}

// A message's files staged again in front of what the composer already holds: those stay staged
// (an upload still running finds its chip), a file staged twice shows once, and no more than ten.
function restageAttachments(app, files) {
  const qc = qcState(app);
  const staged = qc.pendingAttachments;
  const held = new Set(staged.map((a) => a.fileId).filter(Boolean));
  const fresh = files.filter((f) => !f?.fileId || !held.has(f.fileId));
  const room = Math.max(0, MAX_ATTACHMENTS - staged.length);
  if (fresh.length > room) showToast(app, 'You can attach up to 10 files.', 'error');
  const back = fresh.slice(0, room).map((a) => ({ ...a, uid: makeId(app, 'qc_'), uploading: false, error: false }));
  qc.pendingAttachments = [...back, ...staged];
  drawStrip(app);
}

export function sentFilesHtml(app, m) {
  const files = Array.isArray(m.attachments) ? m.attachments : [];
  if (!files.length) return '';
  const qc = qcState(app);
  qc.fileNames ??= new Map();
  return `<div class="qc-files">${files
    .map((f) => {
      if (f?.fileId) qc.fileNames.set(String(f.fileId), f.name || 'file');
      return `<button type="button" class="qc-file" data-action="quickChatOpenAttachment"
          data-file-id="${escapeHtml(f?.fileId ?? '')}"><i class="bi ${fileIcon(f?.mimeType, f?.name)}"></i
          ><span>${escapeHtml(f?.name || 'file')}</span
        >${
          f?.fileSizeFormatted
            ? `<span class="muted"
      >${escapeHtml(f.fileSizeFormatted)}</span>`
            : ''
        }</button>`;
    })
    .join('')}</div>`;
}

export async function openAttachment(app, fileId) {
  const name = qcState(app).fileNames?.get(String(fileId)) || 'file';
  try {
    showOpenedNotice(app, name, await invoke(app, 'open_kitebin_file', { id: fileId, filename: name }));
  } catch (err) {
    showToast(app, `Could not open file: ${err?.message ?? err}`, 'error');
  }
}

// Copy: a reply says so in a toast, my own message with a check mark on its button; a copy that
// did not reach the clipboard says that instead.
export async function copyMessage(app, index, button) {
  const m = qcState(app).messages[index];
  if (!m) return;
  if (m.role === 'assistant') {
    await copyAndTell(app, m.content, 'Copied to clipboard');
    return;
  }
  if (!(await copyText(app, m.content))) {
    showToast(app, 'Could not copy to clipboard.', 'error');
    return;
  }
  if (!button) return;
  const before = button.innerHTML;
  button.innerHTML = '<i class="bi bi-check2"></i>';
  app.clock.setTimeout(() => {
    button.innerHTML = before;
  }, 1500);
}

async function busy(button, fn) {
  if (button?.disabled) return;
  const before = button?.innerHTML;
  if (button) {
    button.disabled = true;
    button.innerHTML = '<i class="bi bi-hourglass-split"></i>';
  }
  const ok = await fn();
  if (button && !ok) {
    button.disabled = false;
    button.innerHTML = before;
  }
}

function created(kind) {
  return kind === 'task'
    ? {
        path: '/app/quick-chat/message/task',
        key: 'task',
        list: 'tasksCreated',
        done: 'Task created',
        failed: 'Could not create task',
      }
    : {
        path: '/app/quick-chat/message/page',
        key: 'page',
        list: 'pagesCreated',
        done: 'Page created',
        failed: 'Could not save page',
      };
}

export function createFromReply(app, index, button, kind, redraw) {
  const m = qcState(app).messages[index];
  if (!m || !m.content.trim()) return undefined;
  const c = created(kind);
  return busy(button, async () => {
    try {
      const reply = await quickChatApi(app, 'POST', c.path, { content: m.content });
      if (!reply?.ok || !reply[c.key]) throw new Error(reply?.error || 'Failed');
      const item = reply[c.key];
      const list = (m[c.list] ??= []);
      if (!list.some((x) => x.id === item.id)) {
        list.push(
          kind === 'task'
            ? { id: item.id, title: item.title ?? '' }
            : { id: item.id, title: item.title ?? '', slug: item.slug ?? '', url: item.url ?? '' },
        );
      }
      showToast(app, c.done, 'success');
      redraw();
      return true;
    } catch (err) {
      showToast(app, err?.message || c.failed, 'error');
      return false;
    }
  });
}

export function deleteMessage(app, index, button, redraw) {
  const qc = qcState(app);
  const m = qc.messages[index];
  if (!m?.id || button?.disabled) return;
  const doc = app.doc;
  const body = doc.createElement('div');
  const p = doc.createElement('p');
  p.textContent = 'This can’t be undone.';
  body.appendChild(p);
  let box = null;
  if (index < qc.messages.length - 1) {
    const label = doc.createElement('label');
    box = doc.createElement('input');
    box.type = 'checkbox';
    label.append(box, doc.createTextNode(' Also delete all following messages'));
    body.appendChild(label);
  }
  openDialog(app, {
    title: 'Delete this message?',
    body,
    buttons: [
      { label: 'Cancel', kind: 'ghost' },
      {
        label: 'Delete',
        kind: 'danger',
        onClick: () => {
          const cascade = !!box?.checked;
          busy(button, async () => {
            try {
              const reply = await quickChatApi(
                app,
                'DELETE',
                `/app/quick-chat/messages/${enc(m.id)}${cascade ? '?cascade=true' : ''}`,
              );
              if (!reply?.ok) throw new Error(reply?.error || 'Failed');
              const at = qc.messages.indexOf(m);
              if (at >= 0) qc.messages.splice(at, cascade ? qc.messages.length - at : 1);
              redraw();
              showToast(
                app,
                Number(reply.deleted) > 1 ? `Deleted ${reply.deleted} messages` : 'Message deleted',
                'success',
              );
              return true;
            } catch (err) {
              showToast(app, err?.message || 'Could not delete message', 'error');
              return false;
            }
          });
        },
      },
    ],
  });
}

export function editMessage(app, index, { redraw, setComposer, refresh }) {
  const qc = qcState(app);
  const m = qc.messages[index];
  if (!m || m.role !== 'user' || !m.content.trim()) return;
  if (qc.sending) {
    showToast(app, 'Please wait for the current reply to finish', 'warn');
    return;
  }
  const after = qc.messages.length - 1 - index;
  const doc = app.doc;
  const body = doc.createElement('div');
  const p = doc.createElement('p');
  p.textContent =
    after > 0
      ? `This will delete ${after + 1} messages — this one and the ${after} that came after it. This can’t be undone.`
      : 'This will delete this message. This can’t be undone.';
  const note = doc.createElement('p');
  note.className = 'muted';
  note.textContent = 'The message will be placed back in the composer so you can edit and resend it.';
  body.append(p, note);
  openDialog(app, {
    title: 'Edit message?',
    body,
    buttons: [
      { label: 'Cancel', kind: 'ghost' },
      {
        label: 'Edit',
        kind: 'primary',
        onClick: async () => {
          if (m.id) {
            try {
              const reply = await quickChatApi(app, 'DELETE', `/app/quick-chat/messages/${enc(m.id)}?cascade=true`);
              if (!reply?.ok) throw new Error(reply?.error || '');
            } catch (err) {
              showToast(app, err?.message || 'Could not edit message', 'error');
              return;
            }
          }
          const at = qc.messages.indexOf(m);
          if (at >= 0) qc.messages.splice(at);
          redraw();
          setComposer(m.content, m.mentions ?? []);
          restageAttachments(app, m.attachments ?? []);
          refresh();
          app.doc.getElementById('qc-input')?.focus?.();
        },
      },
    ],
  });
}
