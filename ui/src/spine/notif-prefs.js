// Notification preferences in web storage; stored keys lie over the defaults, unknown keys are kept.
export const NOTIF_PREFS_KEY = 'qm_desktop_notif_prefs_v1';
export const PROMPTED_KEY = 'qm_desktop_notif_prompted_v1';

export const DEFAULT_NOTIF_PREFS = Object.freeze({
  desktopEnabled: false,
  inAppToasts: true,
  inboxNew: true,
  inboxCompleted: true,
  uploadResults: true,
  tidelist: true,
});

export function loadNotifPrefs(app) {
  const stored = app.storage.getJSON(NOTIF_PREFS_KEY);
  const isObject = stored && typeof stored === 'object' && !Array.isArray(stored);
  return { ...DEFAULT_NOTIF_PREFS, ...(isObject ? stored : {}) };
}

export function saveNotifPrefs(app, prefs) {
  app.storage.setJSON(NOTIF_PREFS_KEY, prefs);
}
