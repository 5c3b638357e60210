// The Files, Upload and Watched Folders screens and every road by which local files arrive. Others may
// open a stored file.
import { registerPanel, switchPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { onNativeEvent, onDeepLink, onKey, eachLink } from '../spine/events.js';
import { onSession } from '../spine/session.js';
import { filesScreen, openKitebinFile, FILES_ACTIONS } from './files.js';
import { DIALOG_ACTIONS } from './dialogs.js';
import {
  uploadScreen,
  installDropZone,
  triggerFilePickerUpload,
  uploadPaths,
  confirmUploadPaths,
  handleKitebinUploadLink,
  onUploadProgress,
} from './upload.js';
import { onWatchedFileDetected, takeWatchedProgress } from './watch-queue.js';
import { watchedScreen, WATCHED_ACTIONS, loadWatchedFolders } from './watched.js';
import { createFilesState, filesState } from './state.js';

function followNativeEvents(app) {
  onDeepLink(app, 'kitebin/upload', (link) => handleKitebinUploadLink(app, link));
  // Upload links handed over by a later launch, whatever their scheme.
  onNativeEvent(app, 'qm-kitebin-deep-link', (p) => eachLink(app, p, (l) => handleKitebinUploadLink(app, String(l))));
  onNativeEvent(app, 'qm-kitebin-cli-upload', (p) => {
    if (Array.isArray(p) && p.length) confirmUploadPaths(app, p);
  });
  onNativeEvent(app, 'folder-watcher-file-detected', (p) => {
    if (p && p.path) onWatchedFileDetected(app, p);
  });
  onNativeEvent(app, 'kitebin-upload-progress', (p) => {
    if (p && !takeWatchedProgress(app, p)) onUploadProgress(app, p);
  });
  // A drop on the window uploads only while the Upload screen is shown.
  onNativeEvent(app, 'drag-drop', (p) => {
    const paths = p?.paths;
    if (Array.isArray(paths) && paths.length && app.state.panel === 'upload') uploadPaths(app, paths);
  });
  // Cmd/Ctrl+1 shows the files, Cmd/Ctrl+O picks files to upload.
  onKey(app, 'modified', (e) => {
    if (e.key === '1') switchPanel(app, 'files');
    else if (e.key.toLowerCase() === 'o') triggerFilePickerUpload(app);
    else return false;
    return true;
  });
}

export const files = {
  name: 'files',
  uses: { inbox: ['sendQuickTask'], projects: ['assignPicker'] },
  install(app) {
    app.state.files = createFilesState(app);
    registerPanel(app, 'files', filesScreen);
    registerPanel(app, 'upload', uploadScreen);
    registerPanel(app, 'watched', watchedScreen);
    registerActions(app, {
      ...FILES_ACTIONS,
      ...DIALOG_ACTIONS,
      ...WATCHED_ACTIONS,
      triggerFilePickerUpload: (a) => triggerFilePickerUpload(a),
    });
    followNativeEvents(app);
    installDropZone(app);
    onSession(app, { load: () => loadWatchedFolders(app) });
    return {
      // Opens a stored file; name is the file name it is saved under.
      openFile: (id, name) => openKitebinFile(app, id, name || 'file'),
      // The project filter (and the first page) the next entry to the Files screen lists with.
      setProjectFilter: (projectId) => {
        const s = filesState(app);
        s.projectFilter = projectId ? String(projectId) : '';
        s.page = 1;
      },
    };
  },
};
