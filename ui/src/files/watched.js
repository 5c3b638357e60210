// The Watched Folders screen: the folders whose new files are uploaded on their own.
import { invoke } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { filesState } from './state.js';

export function renderWatchedScreen() {
  return `<section class="screen watched-screen">
  <header class="screen-head">
    <h2>Watched Folders</h2>
    <button type="button" class="btn btn-primary" data-action="addWatchedFolder">+ Add Folder…</button>
  </header>
  <p class="muted screen-sub">Automatically share new files from these folders.</p>
  <div id="watched-list" class="watched-list"></div>
</section>`;
}

// The Remove button carries its path in an attribute (escaped), which reads back unchanged.
export function renderWatchedList(app) {
  const list = app.doc.getElementById('watched-list');
  if (!list) return;
  const folders = filesState(app).watchedFolders;
  if (!folders.length) {
    list.innerHTML = '<div class="empty-state"><i class="bi bi-folder2-open"></i> No folders watched yet</div>';
    return;
  }
  list.innerHTML = folders
    .map(
      (path) => `<div class="watched-row">
  <i class="bi bi-folder2"></i>
  <span class="watched-path" title="${escapeHtml(path)}">${escapeHtml(path)}</span>
  <button type="button" class="btn btn-small" data-action="removeWatchedFolder"
      data-path="${escapeHtml(path)}">Remove</button>
</div>`,
    )
    .join('');
}

// The folders the native side watches, read once a session is held; a failure keeps the list.
export async function loadWatchedFolders(app) {
  try {
    const folders = await invoke(app, 'get_watched_folders');
    if (Array.isArray(folders)) filesState(app).watchedFolders = folders;
  } catch {
    // The list stays as it was.
  }
}

export async function addWatchedFolder(app) {
  let path;
  try {
    const picked = await invoke(app, 'plugin:dialog|open', {
      options: { directory: true, multiple: false, title: 'Choose folder to watch' },
    });
    path = Array.isArray(picked) ? picked[0] : picked;
    if (path === null || path === undefined || path === '') return;
    await invoke(app, 'watch_folder', { req: { path, recursive: true } });
  } catch (err) {
    showToast(app, `Could not add folder: ${errorText(err)}`, 'error');
    return;
  }
  const folders = filesState(app).watchedFolders;
  if (!folders.includes(path)) folders.push(path);
  showToast(app, 'Folder watching started', 'success');
  renderWatchedList(app);
}

export async function removeWatchedFolder(app, path) {
  try {
    await invoke(app, 'unwatch_folder', { path });
  } catch (err) {
    showToast(app, `Failed: ${errorText(err)}`, 'error');
    return;
  }
  filesState(app).watchedFolders = filesState(app).watchedFolders.filter((p) => p !== path);
  showToast(app, 'Folder removed', 'success');
  renderWatchedList(app);
}

export const WATCHED_ACTIONS = {
  addWatchedFolder: (app) => addWatchedFolder(app),
  removeWatchedFolder: (app, el) => removeWatchedFolder(app, el.getAttribute('data-path')),
};

export const watchedScreen = { render: renderWatchedScreen, load: renderWatchedList };
