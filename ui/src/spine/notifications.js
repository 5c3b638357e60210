// The system notification permission and the one way the page raises a native notification. macOS and
// Linux both go through the shell's native notification commands.
import { invoke, trackEvent } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { perPage } from '../kit/own.js';
import { loadNotifPrefs, saveNotifPrefs, PROMPTED_KEY } from './notif-prefs.js';

const ON_TITLE = 'Notifications are on';
const ON_BODY = "You'll see an alert here when something finishes in the background.";

// The system's permission as last read: granted, denied, default (not asked yet) or unknown; and who
// shows it (each is told the permission whenever it was read or changed).
const permission = perPage(() => ({ value: 'unknown', shown: [] }));
export const notificationPermission = (app) => permission(app).value;
const setPermission = (app, value) => {
  permission(app).value = value;
};

export function onPermissionShown(app, show) {
  permission(app).shown.push(show);
}

export function usesNativeNotifications(app) {
  const platform = app.state.appInfo?.platform;
  return platform === 'macos' || platform === 'linux';
}

export function mapNativeStatus(status) {
  if (status === 'granted') return 'granted';
  if (status === 'denied') return 'denied';
  if (status === 'notDetermined') return 'default';
  return 'unknown';
}

function updatePermissionLabel(app) {
  const value = notificationPermission(app);
  for (const show of permission(app).shown) show(value);
}

async function readPermission(app) {
  if (usesNativeNotifications(app)) {
    const reply = await invoke(app, 'macos_notification_permission');
    return mapNativeStatus(reply?.status);
  }
  const web = app.win.Notification;
  if (web && web.permission !== 'default') return web.permission === 'granted' ? 'granted' : 'denied';
  const granted = await invoke(app, 'plugin:notification|is_permission_granted');
  return granted === true ? 'granted' : 'default';
}

export async function refreshNotificationPermission(app) {
  let result;
  try {
    result = await readPermission(app);
  } catch {
    result = 'unknown';
  }
  setPermission(app, result);
  updatePermissionLabel(app);
  return result;
}

export async function requestNotificationPermission(app) {
  if (usesNativeNotifications(app)) {
    const reply = await invoke(app, 'macos_request_notification_permission');
    return mapNativeStatus(reply?.status);
  }
  const answer = await app.win.Notification.requestPermission();
  if (answer === 'granted') return 'granted';
  return answer || 'denied';
}

export async function sendDesktopNotification(app, title, body, extra) {
  if (!loadNotifPrefs(app).desktopEnabled) return;
  if ((await refreshNotificationPermission(app)) !== 'granted') return;
  try {
    if (usesNativeNotifications(app)) {
      await invoke(app, 'macos_send_notification', {
        title,
        body: body || '',
        extra: extra && typeof extra === 'object' && !Array.isArray(extra) ? extra : {},
      });
    } else {
      new app.win.Notification(title, { body: body || '' });
    }
  } catch (err) {
    app.log.warn('Desktop notification failed:', errorText(err));
  }
}

// onRefused runs when the permission could not be had, so the control that asked can be drawn again.
export async function toggleDesktopNotifications(app, enabled, { onRefused = () => {} } = {}) {
  const prefs = loadNotifPrefs(app);
  if (!enabled) {
    prefs.desktopEnabled = false;
    saveNotifPrefs(app, prefs);
    updatePermissionLabel(app);
    return;
  }
  if ((await refreshNotificationPermission(app)) !== 'granted') {
    let answer;
    try {
      answer = await requestNotificationPermission(app);
    } catch (err) {
      setPermission(app, 'unknown');
      prefs.desktopEnabled = false;
      saveNotifPrefs(app, prefs);
      showToast(app, `Could not request notification permission: ${errorText(err)}`, 'error');
      onRefused();
      return;
    }
    if (answer !== 'granted') {
      setPermission(app, answer || 'denied');
      prefs.desktopEnabled = false;
      saveNotifPrefs(app, prefs);
      showToast(
        app,
        answer === 'denied' ? 'Notifications are blocked in System Settings' : 'Desktop notifications were not enabled',
        'warn',
      );
      onRefused();
      return;
    }
    setPermission(app, 'granted');
  }
  prefs.desktopEnabled = true;
  saveNotifPrefs(app, prefs);
  showToast(app, 'Desktop notifications enabled', 'success');
  updatePermissionLabel(app);
  await sendDesktopNotification(app, ON_TITLE, ON_BODY);
}

export function updateNotificationPreference(app, key, value) {
  const prefs = loadNotifPrefs(app);
  prefs[key] = !!value;
  saveNotifPrefs(app, prefs);
}

// showSettings, when given, makes the toast after a refusal lead to where notifications are turned on.
export async function promptNotificationsOnce(app, { showSettings = null } = {}) {
  if (!app.storage.readable() || app.storage.get(PROMPTED_KEY) !== null) return;
  const current = await refreshNotificationPermission(app);
  if (current === 'granted' || current === 'denied') {
    app.storage.set(PROMPTED_KEY, '1');
    return;
  }
  let answer;
  try {
    answer = await requestNotificationPermission(app);
  } catch (err) {
    app.log.warn('Notification permission request failed:', errorText(err));
    answer = 'unknown';
  }
  app.storage.set(PROMPTED_KEY, '1');
  if (answer === 'granted') {
    const prefs = loadNotifPrefs(app);
    prefs.desktopEnabled = true;
    saveNotifPrefs(app, prefs);
    setPermission(app, 'granted');
    updatePermissionLabel(app);
    trackEvent(app, 'desktop_notif_permission_granted', { source: 'first_run' });
    await sendDesktopNotification(app, ON_TITLE, ON_BODY);
    return;
  }
  if (answer && answer !== 'unknown') setPermission(app, answer);
  updatePermissionLabel(app);
  trackEvent(app, 'desktop_notif_permission_dismissed', { source: 'first_run', result: answer });
  showToast(app, 'You can turn on desktop notifications anytime in Settings.', 'info', {
    durationMs: 7000,
    onClick: showSettings,
  });
}
