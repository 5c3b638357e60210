// A native notification for a feed item, unless the user is already looking at what it is about;
// a click on it opens the item.
import { loadNotifPrefs } from '../spine/notif-prefs.js';
import { isSeen, markSeen } from '../spine/seen.js';
import { sendDesktopNotification } from '../spine/notifications.js';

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
  else if (item.type === 'task_run' && app.state.panel === 'tasks' && app.screens.tasks.isTaskOpen(data.task_code))
    tell = false;
  else if (
    item.type === 'chat_turn' &&
    app.state.panel === 'quickChat' &&
    app.screens.chat.isConversationOpen(data.conversation_id)
  )
    tell = false;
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

// The click's extra fields are the item itself.
export function itemOfNotification(extra) {
  if (extra?.kind !== 'tidelist') return null;
  return {
    id: extra.id,
    type: extra.type,
    task_code: extra.task_code,
    runbook_id: extra.runbook_id,
    conversation_id: extra.conversation_id,
  };
}
