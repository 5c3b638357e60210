// Registers the Files, Upload and Watched Folders screens, their actions and the hooks the spine calls.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import { filesScreen, initFilesState, loadKitebinFiles, FILES_ACTIONS } from './files.js';
import {
  uploadScreen, installDropZone, triggerFilePickerUpload, uploadPaths, confirmUploadPaths, handleKitebinUploadLink,
  onUploadProgress, onWatchedFileDetected,
} from './upload.js';
import { watchedScreen, WATCHED_ACTIONS } from './watched.js';

export function installFileScreens(app) {
  initFilesState(app);
  registerPanel(app, 'files', filesScreen);
  registerPanel(app, 'upload', uploadScreen);
  registerPanel(app, 'watched', watchedScreen);
  registerActions(app, {
    ...FILES_ACTIONS,
    ...WATCHED_ACTIONS,
    triggerFilePickerUpload: (a) => triggerFilePickerUpload(a),
  });
  Object.assign(app.hooks, {
    loadKitebinFiles: () => loadKitebinFiles(app),
    triggerFilePickerUpload: () => triggerFilePickerUpload(app),
    uploadPaths: (paths) => uploadPaths(app, paths),
    confirmUploadPaths: (paths) => confirmUploadPaths(app, paths),
    handleKitebinUploadLink: (link) => handleKitebinUploadLink(app, link),
    onUploadProgress: (p) => onUploadProgress(app, p),
    onWatchedFileDetected: (p) => onWatchedFileDetected(app, p),
  });
  installDropZone(app);
}
