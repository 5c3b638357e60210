// The Upload screen and every road by which local files reach the drop box: the picker, a drop on the
// window, upload links, command-line paths and watched folders. They all end in uploadPaths.
import { invoke, trackEvent } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { openGenericConfirm, renderPanel } from '../spine/frame.js';
import { loadNotifPrefs } from '../spine/notif-prefs.js';
import { sendDesktopNotification } from '../spine/notifications.js';

export function renderUploadScreen() {
  return `<section class="screen upload-screen">
  <header class="screen-head"><h2>Upload Files</h2></header>
  <p class="muted screen-sub">Select or drag &amp; drop files to share with your agent via Files.</p>
  <div id="drop-zone-upload" class="drop-zone" role="button" tabindex="0" data-action="triggerFilePickerUpload">
    <i class="bi bi-cloud-arrow-up drop-zone-icon"></i>
    <div class="drop-zone-title">Drop files here</div>
    <div class="muted">or click to browse</div>
  </div>
</section>`;
}

// The zone only shows the drag; the files themselves arrive once, through the window's drop event.
export function installDropZone(app) {
  const zone = () => app.doc.getElementById('drop-zone-upload');
  const inZone = (e) => e.target?.closest?.('#drop-zone-upload');
  app.doc.addEventListener('dragover', (e) => {
    if (!inZone(e)) return;
    e.preventDefault();
    zone()?.classList.add('drag-over');
  });
  app.doc.addEventListener('dragleave', (e) => {
    if (!inZone(e)) return;
    e.preventDefault();
    zone()?.classList.remove('drag-over');
  });
  app.doc.addEventListener('drop', (e) => {
    if (!inZone(e)) return;
    e.preventDefault();
    zone()?.classList.remove('drag-over');
  });
}

export async function triggerFilePickerUpload(app) {
  let picked;
  try {
    picked = await invoke(app, 'plugin:dialog|open', {
      options: { multiple: true, title: 'Choose files to upload to Files' },
    });
  } catch (err) {
    showToast(app, `Could not open file picker: ${errorText(err)}`, 'error');
    return;
  }
  if (picked === null || picked === undefined) return;
  const paths = (Array.isArray(picked) ? picked : [picked]).filter((p) => typeof p === 'string' && p);
  if (paths.length) await uploadPaths(app, paths);
}

function redrawAfterUpload(app) {
  const panel = app.state.panel;
  if (panel === 'files' || panel === 'upload') renderPanel(app, panel);
}

// The steps of an upload (sending, each file, the outcome) follow each other in one toast; a file's
// failure gets a toast of its own, so it stays readable while the rest go on.
export const UPLOAD_TOAST = { key: 'upload' };

const COUNTS = new Intl.NumberFormat('en-US');
// "1 file", "10,000 files".
export const fileCount = (n) => `${COUNTS.format(n)} ${n === 1 ? 'file' : 'files'}`;

// Before an upload of n files: false, with the warning, when no session is held.
export function startSending(app, n, toast = UPLOAD_TOAST) {
  if (!app.state.token) {
    showToast(app, 'Please sign in first to upload files', 'warn');
    return false;
  }
  showToast(app, `Sending ${fileCount(n)} to Files…`, 'info', toast);
  return true;
}

// The outcome of an upload of n files: its toast, the analytics event of a success and the redraw.
export function reportUploaded(app, n, reply, toast = UPLOAD_TOAST) {
  const uploaded = Array.isArray(reply?.uploaded) ? reply.uploaded.length : 0;
  const failed = Array.isArray(reply?.failed) ? reply.failed : [];
  if (reply?.ok === true) {
    trackEvent(app, 'desktop_kitebin_upload', { count: uploaded || n });
    showToast(app, `${fileCount(uploaded)} uploaded to Files`, 'success', toast);
  } else if (uploaded > 0) {
    showToast(app, `${COUNTS.format(uploaded)} uploaded, ${COUNTS.format(failed.length)} failed`, 'warn', toast);
  } else {
    showToast(app, `Upload failed: ${failed[0]?.error || 'unknown error'}`, 'error', toast);
  }
  redrawAfterUpload(app);
}

// The upload command failed as a whole.
export function reportUploadError(app, err, toast = UPLOAD_TOAST) {
  const text = errorText(err);
  showToast(
    app,
    text.includes('not_authenticated') ? 'Session expired — please sign in again' : `Upload failed: ${text}`,
    'error',
    toast,
  );
}

export async function uploadPaths(app, paths) {
  if (!startSending(app, paths.length)) return;
  let reply;
  try {
    reply = await invoke(app, 'upload_to_kitebin', { paths });
  } catch (err) {
    reportUploadError(app, err);
    return;
  }
  reportUploaded(app, paths.length, reply);
}

export function onUploadProgress(app, p) {
  if (!p || typeof p !== 'object') return;
  const prefs = loadNotifPrefs(app);
  const name = p.filename ?? '';
  if (p.status === 'started') {
    if (prefs.inAppToasts)
      showToast(app, `Uploading ${name} (${Number(p.index) + 1}/${p.total})...`, 'info', UPLOAD_TOAST);
  } else if (p.status === 'completed') {
    if (prefs.inAppToasts) showToast(app, `Uploaded ${name}`, 'success', UPLOAD_TOAST);
    if (prefs.uploadResults) sendDesktopNotification(app, 'Upload completed', name || 'File uploaded');
  } else if (p.status === 'failed') {
    if (prefs.inAppToasts) showToast(app, `Failed: ${name} - ${p.error || 'unknown error'}`, 'error');
    if (prefs.uploadResults)
      sendDesktopNotification(app, 'Upload failed', `${name || 'File'}: ${p.error || 'unknown error'}`);
  }
}

// The paths of an upload link: its query key "paths", split at "|" when it holds one, else at ",".
export function uploadLinkPaths(link) {
  const value = new URL(link).searchParams.get('paths');
  if (!value) return [];
  return value.split(value.includes('|') ? '|' : ',').filter((p) => p !== '');
}

export function handleKitebinUploadLink(app, link) {
  let paths;
  try {
    paths = uploadLinkPaths(String(link));
  } catch (err) {
    app.log.error('Failed to parse kitebin deep link:', err);
    return;
  }
  if (paths.length) confirmUploadPaths(app, paths);
}

export function confirmMessage(paths) {
  const n = paths.length;
  let list = paths
    .slice(0, 10)
    .map((p) => `• ${p}`)
    .join('\n');
  if (n > 10) list += `\n…and ${n - 10} more`;
  const subject = n === 1 ? 'this file' : `these ${n} files`;
  return `Something requested that ${subject} be uploaded to your Files storage:\n\n${list}\n\nOnly continue if you started this yourself.`;
}

export function confirmUploadPaths(app, paths) {
  const list = (Array.isArray(paths) ? paths : []).filter((p) => typeof p === 'string' && p !== '');
  if (!list.length) return;
  openGenericConfirm(app, 'Upload to Files?', confirmMessage(list), () => uploadPaths(app, list));
}

export const uploadScreen = { render: renderUploadScreen };
