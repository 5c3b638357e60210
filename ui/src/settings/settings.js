// The settings screen: account and version with the update offer, start-up screen, theme,
// notifications, the Finder Quick Action, MCP servers, texting, notification e-mails and advanced.
import { invoke } from '../kit/bridge.js';
import { themeRequest, notificationEmailsRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { startupPanels, getStartupPanel, openGenericConfirm, renderPanel, switchPanel } from '../spine/frame.js';
import { loadNotifPrefs } from '../spine/notif-prefs.js';
import {
  refreshNotificationPermission,
  toggleDesktopNotifications,
  updateNotificationPreference,
  promptNotificationsOnce,
} from '../spine/notifications.js';
import { settingsState } from './state.js';

export const settingsApi = (app, method, path, body) => themeRequest(app, method, path, body);
export const notifEmailApi = (app, method, path, body) => notificationEmailsRequest(app, method, path, body);

const byId = (app, id) => app.doc.getElementById(id);
const dash = (v) => (v === null || v === undefined || v === '' ? '—' : String(v));

function setStatus(el, text, tone) {
  if (!el) return;
  el.textContent = text;
  el.className = `settings-status ${tone ? `tone-${tone}` : ''}`.trim();
}

function hostOf(url) {
  try {
    return new URL(url).host;
  } catch {
    return String(url ?? '');
  }
}

const row = (label, value) =>
  `<div class="settings-row"><span class="settings-label">${escapeHtml(label)}</span
      ><span class="settings-value">${value}</span></div>`;

function check(label, pref, prefs, extra = '') {
  return `<div class="settings-row"><label class="settings-label" for="pref-${pref}">${escapeHtml(label)}</label>
    <span class="settings-value">${extra}<input type="checkbox" id="pref-${pref}" data-pref="${pref}"
        data-on-change="updateNotificationPreference"${prefs[pref] !== false ? ' checked' : ''}></span></div>`;
}

export function renderSettings(app) {
  const info = app.state.appInfo ?? {};
  const prefs = loadNotifPrefs(app);
  const startup = getStartupPanel(app);
  const site = app.config.siteUrl;
  const startupOptions = startupPanels(app)
    .map(
      ([id, label]) =>
        `<option value="${escapeHtml(id)}"${id === startup ? ' selected' : ''}>${escapeHtml(label)}</option>`,
    )
    .join('');
  const macos = info.platform === 'macos';
  return `<div class="settings-screen">
  <h1>Settings</h1>
  <p class="muted">Your Norvane Desktop configuration.</p>
  <div class="settings-card">
    ${row('Connected as', escapeHtml(dash(app.state.user)))}
    ${row(
      'App version',
      `<span>v${escapeHtml(dash(info.version))}</span> <span id="update-badge" class="settings-status"></span>
      <button type="button" id="update-now-btn" class="btn btn-primary btn-small hidden"
          data-action="installDesktopUpdate">Update now</button>`,
    )}
    ${row('Platform', escapeHtml(`${info.platform ?? ''} ${info.arch ?? ''}`.trim()))}
    ${row('Agent backend', `<code class="mono">${escapeHtml(dash(info.base_url))}</code>`)}
    ${row('Inbox items', `${escapeHtml(String(app.screens.inbox.itemCount()))} total`)}
    ${row(
      'Dashboard',
      `<a href="#" class="settings-link" data-action="openSiteUrl"
        data-path="/">${escapeHtml(hostOf(site))} →</a>`,
    )}
  </div>

  <section class="settings-section">
    <h2>General</h2>
    <p class="muted">Choose which screen Norvane opens to on launch.</p>
    <div class="settings-card">
      <div class="settings-row"><label class="settings-label" for="startup-panel-select">Startup screen</label>
        <select id="startup-panel-select" data-on-change="setStartupPanel">${startupOptions}</select></div>
    </div>
  </section>

  ${app.screens.themes.settingsSectionHtml()}

  <section class="settings-section">
    <h2 id="notif-settings-heading">Notifications</h2>
    <p class="muted">Choose when Norvane sends in-app and desktop notifications.</p>
    <div class="settings-card">
      <div class="settings-row"><label class="settings-label" for="pref-desktopEnabled">Desktop notifications</label>
        <span class="settings-value"><span id="notif-permission-status" class="muted"></span>
        <input type="checkbox" id="pref-desktopEnabled"
            data-on-change="toggleDesktopNotifications"${prefs.desktopEnabled ? ' checked' : ''}></span></div>
      ${check('In-app toasts', 'inAppToasts', prefs)}
      ${check('Notify on new inbox items', 'inboxNew', prefs)}
      ${check('Notify on completed inbox items', 'inboxCompleted', prefs)}
      ${check('Notify on upload results', 'uploadResults', prefs)}
      ${check(
        'Notify on Tidelist',
        'tidelist',
        prefs,
        `<span class="muted"
      >When something finishes in the background</span> `,
      )}
    </div>
  </section>

  ${
    macos
      ? `<section class="settings-section" id="finder-section">
    <h2>Finder Integration</h2>
    <p class="muted">Right-click files in Finder to send them to Files.</p>
    <div class="settings-card">
      ${row('Quick Action status', '<span id="finder-status">Checking…</span>')}
      <button type="button" id="finder-action-btn" class="btn btn-primary btn-wide" data-action="toggleFinderAction"
          disabled>Loading…</button>
    </div>
  </section>`
      : ''
  }

  <section class="settings-section">
    <h2>MCP Servers</h2>
    <p class="muted">Connect external MCP servers so their tools are available in chat.</p>
    <div class="settings-card">
      ${row(
        'External MCP servers',
        `<button type="button" class="btn btn-ghost btn-small" data-action="switchPanel"
          data-panel="mcpServers">Manage →</button>`,
      )}
    </div>
  </section>

  <section class="settings-section hidden" id="texting-section"></section>

  <section class="settings-section hidden" id="notif-emails-section">
    <h2>Notification E-mails</h2>
    <p class="muted"
    >When a task says "email me" or "send this to someone", Norvane can only send to your own account email or an address you've verified here. Add an address and we'll email it a code to confirm it's reachable.</p
    >
    <div class="settings-card" id="notif-emails-card"></div>
  </section>

  <details class="settings-section settings-advanced" id="advanced-section">
    <summary><h2>Advanced</h2></summary>
    <p class="muted">Advanced options for power users. More settings will appear here over time.</p>
    <div class="settings-card">
      <div class="settings-row"><label class="settings-label" for="adv-warmup">Agent warm-up countdown (minutes)</label>
        <input type="number" id="adv-warmup" min="0" max="60" step="0.5" value="2"></div>
      <div class="settings-row"><label class="settings-label" for="adv-model-cost">Show model cost in picker</label>
        <input type="checkbox" id="adv-model-cost" data-on-change="nvDesktopToggleModelCost" checked></div>
      <p class="muted small"
      >When you assign a task to Norvane, it waits this long before starting to work — shown as a countdown you can undo. Default: 2 minutes. "Show model cost" displays each paid model's per-1M-token price (including our markup) in the model list.</p
      >
      <div class="settings-actions">
        <button type="button" class="btn btn-primary" data-action="nvDesktopAdvancedSave">Save</button>
        <span id="adv-status" class="settings-status"></span>
      </div>
    </div>
  </details>

  <button type="button" class="btn btn-danger settings-signout" data-action="confirmSignOut">Sign Out</button>
</div>`;
}

export function loadSettings(app) {
  const jobs = [
    checkFinderStatus(app),
    Promise.resolve().then(() => app.screens.themes.wireSettingsSection()),
    refreshNotificationPermission(app),
    loadAdvanced(app),
    Promise.resolve().then(() => app.screens.texting.loadSettingsSection()),
    initNotificationEmailsCard(app),
    checkUpdateOnScreen(app),
  ];
  return Promise.allSettled(jobs);
}

export const showSettings = (app) => switchPanel(app, 'settings');

// The notifications section of the Settings screen, scrolled to once the screen is drawn.
function showNotificationSettings(app) {
  showSettings(app);
  app.clock.setTimeout(() => {
    byId(app, 'notif-settings-heading')?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  }, 60);
}

// A first start asks for the system's permission once, a moment after the app screen shows.
export function promptNotificationsSoon(app) {
  app.clock.setTimeout(() => promptNotificationsOnce(app, { showSettings: () => showNotificationSettings(app) }), 1500);
}

const PERMISSION_LABELS = { granted: 'Allowed', denied: 'Blocked by system', default: 'Not requested' };

export function drawPermissionLabel(app, permission) {
  const el = byId(app, 'notif-permission-status');
  if (el) el.textContent = PERMISSION_LABELS[permission] ?? 'Unknown';
}

export function redrawSettings(app) {
  if (app.state.panel === 'settings') renderPanel(app, 'settings');
}

// ---- updates ----

function updateDot(app) {
  byId(app, 'update-dot')?.classList.toggle('hidden', !settingsState(app).updateAvailable);
}

export async function checkUpdateOnScreen(app) {
  const badge = byId(app, 'update-badge');
  const btn = byId(app, 'update-now-btn');
  if (!badge) return;
  setStatus(badge, 'Checking for updates…', 'muted');
  btn?.classList.add('hidden');
  let reply;
  try {
    reply = await invoke(app, 'check_update_available');
  } catch {
    setStatus(badge, "Couldn't check for updates", 'muted');
    btn?.classList.add('hidden');
    return;
  }
  if (reply?.available === true) {
    setStatus(badge, `New version v${reply.new_version ?? ''} available`, 'accent');
    if (btn) {
      btn.classList.remove('hidden');
      btn.disabled = false;
      btn.textContent = 'Update now';
    }
    settingsState(app).updateAvailable = true;
  } else {
    setStatus(badge, 'Up to date', 'success');
    btn?.classList.add('hidden');
    settingsState(app).updateAvailable = false;
  }
  updateDot(app);
}

export async function installDesktopUpdate(app) {
  const badge = byId(app, 'update-badge');
  const btn = byId(app, 'update-now-btn');
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'Downloading…';
  }
  setStatus(badge, 'Downloading update…', 'accent');
  try {
    await invoke(app, 'install_update');
  } catch {
    if (btn) {
      btn.disabled = false;
      btn.classList.remove('hidden');
      btn.textContent = 'Update now';
    }
    setStatus(badge, 'Update failed — try again', 'danger');
  }
}

export const UPDATE_POLL_MS = 21_600_000;

// Every six hours from sign-in to sign-out.
export function startUpdateChecks(app) {
  const s = settingsState(app);
  refreshUpdateStatus(app);
  if (s.updatePollTimer !== null) return;
  const next = () => {
    s.updatePollTimer = app.clock.setTimeout(() => {
      refreshUpdateStatus(app);
      next();
    }, UPDATE_POLL_MS);
  };
  next();
}

export function stopUpdateChecks(app) {
  const s = settingsState(app);
  if (s.updatePollTimer !== null) app.clock.clearTimeout(s.updatePollTimer);
  s.updatePollTimer = null;
}

export async function refreshUpdateStatus(app) {
  const s = settingsState(app);
  try {
    const reply = await invoke(app, 'check_update_available');
    s.updateAvailable = reply?.available === true;
    s.updateNewVersion = reply?.new_version ?? null;
    if (s.updateNewVersion && s.updateNewVersion !== s.updateToastShownVersion) s.updateToastDismissed = false;
  } catch {
    // a background check fails silently
  }
  updateDot(app);
  updateToast(app);
}

function removeUpdateToast(app) {
  byId(app, 'update-toast')?.remove();
}

function updateToast(app) {
  const { doc } = app;
  const s = settingsState(app);
  const existing = byId(app, 'update-toast');
  if (!s.updateAvailable) {
    existing?.remove();
    return;
  }
  if (s.updateToastDismissed) return;
  if (existing && existing.getAttribute('data-version') === String(s.updateNewVersion ?? '')) return;
  removeUpdateToast(app);
  s.updateToastShownVersion = s.updateNewVersion ?? null;
  let box = byId(app, 'notif-container');
  if (!box) {
    box = doc.createElement('div');
    box.id = 'notif-container';
    box.className = 'notif-container';
    doc.body.appendChild(box);
  }
  const toast = doc.createElement('div');
  toast.id = 'update-toast';
  toast.className = 'notif info update-toast';
  toast.setAttribute('data-version', String(s.updateNewVersion ?? ''));
  const title = doc.createElement('strong');
  title.textContent = 'Update available';
  const text = doc.createElement('span');
  text.className = 'update-toast-text';
  text.textContent = s.updateNewVersion
    ? `Version ${s.updateNewVersion} is ready to install.`
    : 'A new version is ready to install.';
  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'modal-close update-toast-close';
  close.textContent = '✕';
  close.setAttribute('aria-label', 'Close');
  const later = doc.createElement('button');
  later.type = 'button';
  later.className = 'btn btn-ghost btn-small';
  later.textContent = 'Later';
  const now = doc.createElement('button');
  now.type = 'button';
  now.className = 'btn btn-primary btn-small update-toast-install';
  now.textContent = 'Update now';
  const buttons = doc.createElement('div');
  buttons.className = 'update-toast-buttons';
  buttons.append(later, now);
  const body = doc.createElement('div');
  body.className = 'update-toast-body';
  body.append(title, text, buttons);
  toast.append(body, close);
  const dismiss = () => {
    s.updateToastDismissed = true;
    toast.style.opacity = '0';
    app.clock.setTimeout(() => toast.remove(), 250);
  };
  close.addEventListener('click', dismiss);
  later.addEventListener('click', dismiss);
  now.addEventListener('click', async () => {
    now.disabled = true;
    later.disabled = true;
    now.textContent = 'Downloading…';
    try {
      await invoke(app, 'install_update');
    } catch {
      now.disabled = false;
      later.disabled = false;
      now.textContent = 'Update now';
      showToast(app, 'Update failed — please try again.', 'error');
    }
  });
  box.appendChild(toast);
}

// ---- Finder Quick Action ----

export async function checkFinderStatus(app) {
  const status = byId(app, 'finder-status');
  const btn = byId(app, 'finder-action-btn');
  if (!status || !btn) return;
  try {
    const installed = (await invoke(app, 'check_finder_action_installed')) === true;
    settingsState(app).finderActionInstalled = installed;
    setStatus(status, installed ? 'Installed' : 'Not installed', installed ? 'success' : 'muted');
    btn.disabled = false;
    btn.textContent = installed ? 'Uninstall Quick Action' : 'Install Quick Action';
    btn.className = `btn ${installed ? 'btn-ghost' : 'btn-primary'} btn-wide`;
  } catch {
    setStatus(status, 'Error checking status', '');
    btn.disabled = false;
    btn.textContent = 'Install Quick Action';
    btn.className = 'btn btn-primary btn-wide';
  }
}

export async function toggleFinderAction(app) {
  const btn = byId(app, 'finder-action-btn');
  if (btn) btn.disabled = true;
  try {
    if (settingsState(app).finderActionInstalled === true) {
      await invoke(app, 'uninstall_finder_action');
      showToast(app, 'Finder Quick Action uninstalled', 'success');
    } else {
      await invoke(app, 'install_finder_action');
      showToast(app, 'Finder Quick Action installed — right-click any file in Finder!', 'success');
    }
  } catch (err) {
    showToast(app, `Failed: ${errorText(err)}`, 'error');
  }
  await checkFinderStatus(app);
}

// ---- notification e-mails ----

const emails = (app) => settingsState(app).emails;

// Loads overlap (each drawing of the screen, each verify and removal): only the newest is drawn.
export async function initNotificationEmailsCard(app) {
  const section = byId(app, 'notif-emails-section');
  if (!section) return;
  const seq = emails(app).seq + 1;
  emails(app).seq = seq;
  let reply;
  try {
    reply = await notifEmailApi(app, 'GET', '/app/notification-emails');
  } catch {
    if (seq === emails(app).seq) section.classList.add('hidden');
    return;
  }
  if (seq !== emails(app).seq) return;
  emails(app).reply = reply;
  section.classList.remove('hidden');
  drawEmailsCard(app);
}

function drawEmailsCard(app) {
  const card = byId(app, 'notif-emails-card');
  if (!card) return;
  const list = (Array.isArray(emails(app).reply?.emails) ? emails(app).reply.emails : []).filter(
    (e) => e?.verified === true,
  );
  const rows = list.length
    ? list
        .map(
          (e) => `<div class="settings-row"
              ><span class="settings-value"
            >✓ ${escapeHtml(e.email)}${
              e.label
                ? ` <span class="muted"
          >(${escapeHtml(e.label)})</span>`
                : ''
            }</span>
        <button type="button" class="btn btn-ghost btn-small" data-action="notifEmailRemove"
            data-id="${escapeHtml(e.id)}" data-email="${escapeHtml(e.email)}">Remove</button></div>`,
        )
        .join('')
    : '<p class="muted">No addresses verified yet.</p>';
  const pending = !!emails(app).pending;
  card.innerHTML = `${rows}
    <div class="settings-row settings-inline">
      <input type="email" id="notif-email-input" placeholder="name@example.com" autocomplete="email">
      <button type="button" class="btn btn-primary btn-small" data-action="notifEmailRequestCode">Send code</button>
    </div>
    <div class="settings-row settings-inline${pending ? '' : ' hidden'}" id="notif-email-code-row">
      <input type="text" id="notif-email-code" inputmode="numeric" maxlength="6" autocomplete="one-time-code"
          placeholder="123456">
      <button type="button" class="btn btn-primary btn-small" data-action="notifEmailVerifyCode">Verify</button>
      <button type="button" class="btn btn-ghost btn-small" data-action="notifEmailCancelVerify">Cancel</button>
    </div>`;
}

export async function notifEmailRequestCode(app) {
  const email = (byId(app, 'notif-email-input')?.value ?? '').trim();
  if (!email) {
    showToast(app, 'Enter an email address to verify.', 'info');
    return;
  }
  try {
    await notifEmailApi(app, 'POST', '/app/notification-emails/request-code', { email });
  } catch (err) {
    showToast(app, errorText(err) || 'Could not send the code.', 'error');
    return;
  }
  emails(app).pending = email;
  byId(app, 'notif-email-code-row')?.classList.remove('hidden');
  const code = byId(app, 'notif-email-code');
  if (code) {
    code.value = '';
    code.focus();
  }
  showToast(app, 'Verification code sent by email.', 'info');
}

export async function notifEmailVerifyCode(app) {
  const code = (byId(app, 'notif-email-code')?.value ?? '').trim();
  if (!/^\d{6}$/.test(code)) {
    showToast(app, 'Enter the 6-digit code sent to that address.', 'info');
    return;
  }
  try {
    await notifEmailApi(app, 'POST', '/app/notification-emails/verify-code', { email: emails(app).pending, code });
  } catch (err) {
    showToast(app, errorText(err) || 'Could not verify the code.', 'error');
    return;
  }
  emails(app).pending = '';
  showToast(app, 'Email verified — Norvane can now send notifications there.', 'success');
  await initNotificationEmailsCard(app);
}

export function notifEmailCancelVerify(app) {
  emails(app).pending = '';
  byId(app, 'notif-email-code-row')?.classList.add('hidden');
}

export function notifEmailRemove(app, id, address) {
  if (!id) return;
  openGenericConfirm(
    app,
    'Remove address?',
    `Norvane will no longer be able to send notifications to ${address || 'this address'}. You can add it again later.`,
    async () => {
      try {
        await notifEmailApi(app, 'POST', '/app/notification-emails/remove', { id });
      } catch (err) {
        showToast(app, errorText(err) || 'Could not remove the address.', 'error');
        return;
      }
      showToast(app, 'Address removed.', 'info');
      await initNotificationEmailsCard(app);
    },
  );
}

// ---- advanced ----

// What the user changed while the settings were on their way stays as the user left it.
export async function loadAdvanced(app) {
  const field = byId(app, 'adv-warmup');
  const box = byId(app, 'adv-model-cost');
  if (!field && !box) return;
  const shown = { field: field?.value, box: box?.checked };
  let adv;
  try {
    const reply = await settingsApi(app, 'GET', '/app/settings/advanced');
    adv = reply?.advanced_settings && typeof reply.advanced_settings === 'object' ? reply.advanced_settings : {};
  } catch {
    return;
  }
  const secs = typeof adv.warmup_seconds === 'number' ? adv.warmup_seconds : Number(adv.warmup_seconds);
  if (
    field &&
    field.value === shown.field &&
    adv.warmup_seconds !== null &&
    adv.warmup_seconds !== undefined &&
    adv.warmup_seconds !== '' &&
    Number.isFinite(secs)
  ) {
    field.value = String(Math.round((secs / 60) * 100) / 100);
  }
  if (box && box.checked === shown.box) box.checked = adv.show_model_cost !== false;
}

export async function nvDesktopAdvancedSave(app) {
  const status = byId(app, 'adv-status');
  const raw = (byId(app, 'adv-warmup')?.value ?? '').trim();
  const minutes = raw === '' ? 0 : Number(raw);
  if (!Number.isFinite(minutes) || minutes < 0 || minutes > 60) {
    setStatus(status, 'Enter 0–60 minutes.', 'danger');
    return;
  }
  try {
    await settingsApi(app, 'POST', '/app/settings/advanced', { warmup_seconds: Math.round(minutes * 60) });
  } catch {
    setStatus(status, 'Could not save', 'danger');
    showToast(app, 'Could not save advanced settings', 'warn');
    return;
  }
  setStatus(status, 'Saved', 'success');
  showToast(app, 'Advanced settings saved', 'success');
}

export function nvDesktopToggleModelCost(app) {
  const on = !!byId(app, 'adv-model-cost')?.checked;
  app.screens.chat.showModelCost(on);
  return settingsApi(app, 'POST', '/app/settings/advanced', { show_model_cost: on }).catch(() => {});
}

export const settingsScreen = { render: renderSettings, load: loadSettings };

export const SETTINGS_ACTIONS = {
  showSettings: (app) => showSettings(app),
  installDesktopUpdate: (app) => installDesktopUpdate(app),
  toggleFinderAction: (app) => toggleFinderAction(app),
  notifEmailRequestCode: (app) => notifEmailRequestCode(app),
  notifEmailVerifyCode: (app) => notifEmailVerifyCode(app),
  notifEmailCancelVerify: (app) => notifEmailCancelVerify(app),
  notifEmailRemove: (app, el) => notifEmailRemove(app, el.getAttribute('data-id'), el.getAttribute('data-email')),
  nvDesktopAdvancedSave: (app) => nvDesktopAdvancedSave(app),
  nvDesktopToggleModelCost: (app) => nvDesktopToggleModelCost(app),
  toggleDesktopNotifications: (app, el) =>
    toggleDesktopNotifications(app, !!el.checked, { onRefused: () => redrawSettings(app) }),
  updateNotificationPreference: (app, el) =>
    updateNotificationPreference(app, el.getAttribute('data-pref'), !!el.checked),
};
