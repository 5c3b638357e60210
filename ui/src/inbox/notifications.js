// The system notification permission, the one way the page raises a native notification, and what a
// click on one does. macOS and Linux both go through the shell's native notification commands.
import { invoke, trackEvent } from '../kit/bridge.js';
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { loadNotifPrefs, saveNotifPrefs, PROMPTED_KEY } from './prefs.js';
import { isSeen, markSeen } from './seen.js';

const LABELS = { granted: 'Allowed', denied: 'Blocked by system', default: 'Not requested' };
const ON_TITLE = 'Notifications are on';
const ON_BODY = "You'll see an alert here when something finishes in the background.";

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

export function updatePermissionLabel(app) {
  const el = app.doc.getElementById('notif-permission-status');
  if (el) el.textContent = LABELS[app.state.notificationPermission] ?? 'Unknown';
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
  app.state.notificationPermission = result;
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

export async function toggleDesktopNotifications(app, enabled) {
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
      app.state.notificationPermission = 'unknown';
      prefs.desktopEnabled = false;
      saveNotifPrefs(app, prefs);
      showToast(app, `Could not request notification permission: ${errorText(err)}`, 'error');
      app.hooks.redrawSettings();
      return;
    }
    if (answer !== 'granted') {
      app.state.notificationPermission = answer || 'denied';
      prefs.desktopEnabled = false;
      saveNotifPrefs(app, prefs);
      showToast(app, answer === 'denied' ? 'Notifications are blocked in System Settings' : 'Desktop notifications were not enabled', 'warn');
      app.hooks.redrawSettings();
      return;
    }
    app.state.notificationPermission = 'granted';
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

export async function promptNotificationsOnce(app) {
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
    app.state.notificationPermission = 'granted';
    updatePermissionLabel(app);
    trackEvent(app, 'desktop_notif_permission_granted', { source: 'first_run' });
    await sendDesktopNotification(app, ON_TITLE, ON_BODY);
    return;
  }
  if (answer && answer !== 'unknown') app.state.notificationPermission = answer;
  updatePermissionLabel(app);
  trackEvent(app, 'desktop_notif_permission_dismissed', { source: 'first_run', result: answer });
  showToast(app, 'You can turn on desktop notifications anytime in Settings.', 'info', {
    durationMs: 7000,
    onClick: () => {
      app.actions.get('showSettings')?.(app);
      app.clock.setTimeout(() => {
        app.doc.getElementById('notif-settings-heading')?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
      }, 60);
    },
  });
}

function windowHasFocus(app) {
  try {
    return app.doc.hasFocus();
  } catch {
    return true;
  }
}

export async function notifyTidelistItem(app, item) {
  if (!item?.id) return;
  const key = `nv:${item.id}`;
  if (isSeen(app, key)) return;
  const prefs = loadNotifPrefs(app);
  const data = item.data && typeof item.data === 'object' ? item.data : {};
  let tell;
  if (!prefs.desktopEnabled || !prefs.tidelist) tell = false;
  else if (!windowHasFocus(app)) tell = true;
  else if (app.state.panel === 'tidelist') tell = false;
  else if (item.type === 'task_run' && app.state.panel === 'tasks' && app.hooks.isTaskOpenInEditor(data.task_code)) tell = false;
  else if (item.type === 'chat_turn' && app.state.panel === 'quickChat' && app.hooks.isConversationOpen(data.conversation_id)) tell = false;
  else tell = true;
  if (!tell) return;
  markSeen(app, key);
  await sendDesktopNotification(app, item.title || 'Norvane', item.preview || '', {
    kind: 'tidelist',
    id: String(item.id),
    type: item.type || '',
    task_code: data.task_code || '',
    runbook_id: data.runbook_id || '',
    conversation_id: data.conversation_id || '',
  });
}

export function handleNotificationClick(app, extra) {
  if (extra?.kind === 'tidelist') {
    app.hooks.openTidelistItem({
      id: extra.id,
      type: extra.type,
      task_code: extra.task_code,
      runbook_id: extra.runbook_id,
      conversation_id: extra.conversation_id,
    });
  }
}
