// App connections: the toolkits the service offers, their connected accounts, the sidebar list, the
// Connect Apps grid and one app's detail; connecting happens in the user's browser.
import { invoke, openExternalUrl, trackEvent } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { openGenericConfirm, renderPanel, switchPanel } from '../spine/frame.js';
import { connectionsState } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);

export const toolkitName = (t) => t?.name || t?.slug || '';

// The lower-cased slugs of the toolkits with a connected account, as last loaded.
export function connectedSlugs(app) {
  const list = connectionsState(app).toolkits;
  return new Set(list.filter((t) => t?.is_connected).map((t) => String(t.slug ?? '').toLowerCase()));
}

export function activeAccounts(t) {
  const accounts = Array.isArray(t?.connected_accounts) ? t.connected_accounts : [];
  return accounts.filter((a) => {
    const s = String(a?.status ?? '').toUpperCase();
    return s === '' || s === 'ACTIVE';
  });
}

export function matchingToolkits(toolkits, search) {
  const needle = String(search ?? '')
    .trim()
    .toLowerCase();
  if (!needle) return toolkits;
  return toolkits.filter((t) => toolkitName(t).toLowerCase().includes(needle));
}

// A logo from the service's reply: only web addresses go into an image source.
function logoHtml(t, cls) {
  const logo = t?.logo;
  if (typeof logo === 'string' && /^https?:\/\//i.test(logo)) {
    return `<img class="${cls}" src="${escapeHtml(logo)}" alt="" referrerpolicy="no-referrer">`;
  }
  return `<i class="bi bi-plug ${cls}"></i>`;
}

// Loads overlap (the refresh, a completed connection, a rename): only the newest answer is drawn.
export async function loadComposioToolkits(app) {
  const s = connectionsState(app);
  if (!app.state.token) return;
  const seq = s.loadSeq + 1;
  s.loadSeq = seq;
  s.loading = true;
  try {
    const list = await invoke(app, 'list_composio_toolkits');
    if (seq !== s.loadSeq) return;
    s.toolkits = Array.isArray(list) ? list : [];
    s.connectedApps = s.toolkits.filter((t) => t?.is_connected === true);
    s.loading = false;
    renderSidebarApps(app);
    const panel = app.state.panel;
    if (panel === 'connectApps' || panel === 'connectAppDetail') renderPanel(app, panel);
  } catch (err) {
    if (seq !== s.loadSeq) return;
    app.log.warn(`App connections did not load: ${errorText(err)}`);
    s.toolkits = [];
    s.connectedApps = [];
    s.loading = false;
    renderSidebarApps(app);
  }
}

export function renderSidebarApps(app) {
  const box = byId(app, 'sidebar-connected-apps');
  if (!box) return;
  box.innerHTML = connectionsState(app)
    .connectedApps.map((t) => {
      const name = toolkitName(t);
      const first = Array.isArray(t?.connected_accounts) ? t.connected_accounts[0] : null;
      const trash = first?.id
        ? `<button type="button" class="icon-btn icon-btn-small app-disconnect"
            title="${escapeHtml(`Disconnect ${name}`)}" data-action="disconnectApp"
            data-account-id="${escapeHtml(first.id)}"
            data-app-name="${escapeHtml(name)}"><i class="bi bi-trash"></i></button>`
        : '';
      return `<div class="sidebar-item app-item" data-action="openConnectedAppDetail"
          data-slug="${escapeHtml(t?.slug)}">${logoHtml(t, 'nav-icon app-logo')}<span class="nav-label"
        >${escapeHtml(name)}</span>${trash}</div>`;
    })
    .join('');
}

function gridHtml(app) {
  const s = connectionsState(app);
  if (s.loading) return '<div class="empty-state">Loading…</div>';
  const shown = matchingToolkits(s.toolkits, s.search);
  if (!shown.length) {
    return `<div class="empty-state"
    >${s.toolkits.length ? 'No apps match your search' : 'App connections not available'}</div>`;
  }
  return shown
    .map((t) => {
      const slug = escapeHtml(t?.slug);
      const right = t?.is_connected
        ? '<span class="app-badge">Connected</span>'
        : `<button type="button" class="btn btn-small" data-action="connectApp" data-slug="${slug}">Connect</button>`;
      return `<div class="app-card${t?.is_connected ? ' connected' : ''}" data-action="openConnectedAppDetail"
          data-slug="${slug}">
  ${logoHtml(t, 'app-card-logo')}<span class="app-card-name">${escapeHtml(toolkitName(t))}</span>${right}
</div>`;
    })
    .join('');
}

export function renderConnectApps(app) {
  return `<section class="screen connect-apps-screen">
  <header class="screen-head">
    <h2>Connect Apps</h2>
    <button type="button" class="icon-btn" data-action="loadComposioToolkits"
        title="Refresh"><i class="bi bi-arrow-clockwise"></i></button>
  </header>
  <p class="muted screen-sub">Connect third-party apps so your agents can take actions on your behalf.</p>
  <input id="composio-search" class="app-search" type="search" placeholder="Search apps…"
      value="${escapeHtml(connectionsState(app).search)}" data-on-input="filterComposioApps" autocomplete="off">
  <div id="composio-grid" class="app-grid">${gridHtml(app)}</div>
</section>`;
}

export function filterComposioApps(app, text) {
  connectionsState(app).search = String(text ?? '');
  const grid = byId(app, 'composio-grid');
  if (grid) grid.innerHTML = gridHtml(app);
}

export function renderConnectAppDetail(app) {
  const s = connectionsState(app);
  const wrap = (inner) => `<section class="screen connect-app-detail">${inner}</section>`;
  if (!s.selectedSlug) return wrap('<div class="empty-state">No app selected.</div>');
  const t = s.toolkits.find((k) => k?.slug === s.selectedSlug);
  if (!t) return wrap('<div class="empty-state">App not found.</div>');
  const name = toolkitName(t);
  const slug = escapeHtml(t.slug);
  const accounts = activeAccounts(t);
  const logo = typeof t.logo === 'string' && t.logo ? logoHtml(t, 'app-detail-logo') : '';
  const head = `<header class="screen-head app-detail-head">
  <button type="button" class="icon-btn" title="Back" data-action="switchPanel"
      data-panel="connectApps"><i class="bi bi-arrow-left"></i></button>
  ${logo}<h2>${escapeHtml(name)}</h2>
  <button type="button" class="btn btn-primary" data-action="connectApp"
      data-slug="${slug}">${accounts.length ? 'Connect another' : 'Connect'}</button>
</header>`;
  if (!accounts.length) {
    return wrap(
      `${head}<div class="empty-state"
          ><p>Not connected</p
          ><button type="button" class="btn" data-action="connectApp"
              data-slug="${slug}">${escapeHtml(`Connect ${name}`)}</button
      ></div>`,
    );
  }
  const appLabel = t.name || 'App';
  const rows = accounts
    .map((a, i) => {
      const label = a?.display_label || `${appLabel} account ${i + 1}`;
      const status = a?.status || 'ACTIVE';
      const attrs = `data-account-id="${escapeHtml(a?.id)}" data-app-name="${escapeHtml(name)}"`;
      return `<div class="app-account">
  <span class="app-account-label">${escapeHtml(label)}</span>
  <span class="agent-tag${status === 'ACTIVE' ? ' done' : ''}">${escapeHtml(status)}</span>
  <button type="button" class="icon-btn icon-btn-small" title="Rename" data-action="renameAppConnection" ${attrs}
      data-label="${escapeHtml(a?.display_label ?? '')}"><i class="bi bi-pencil"></i></button>
  <button type="button" class="btn btn-small btn-ghost" data-action="disconnectApp" ${attrs}>Disconnect</button>
</div>`;
    })
    .join('');
  return wrap(`${head}<div class="app-accounts-label">Connected Accounts (${accounts.length})</div>${rows}`);
}

export function openConnectedAppDetail(app, slug) {
  connectionsState(app).selectedSlug = slug || null;
  switchPanel(app, 'connectAppDetail');
}

export async function connectApp(app, slug) {
  if (!app.state.token) {
    showToast(app, 'Please sign in first', 'warn');
    return;
  }
  showToast(app, 'Opening browser to connect…', 'info');
  try {
    const url = await invoke(app, 'connect_composio_app', { toolkitSlug: slug });
    trackEvent(app, 'desktop_app_connect_started', { toolkit: slug });
    if (!(await openExternalUrl(app, url))) throw new Error('Could not open the browser');
  } catch (err) {
    showToast(app, `Failed to connect: ${errorText(err)}`, 'error');
  }
}

export async function handleComposioConnectedLink(app, link) {
  let toolkit;
  try {
    toolkit = new URL(String(link)).searchParams.get('toolkit');
  } catch {
    return;
  }
  showToast(app, toolkit ? `${toolkit} connected successfully!` : 'App connected successfully!', 'success');
  try {
    await loadComposioToolkits(app);
    // The template dialogs of the runbooks and projects screens show which required apps are connected.
    app.screens.runbooks.appConnected();
    app.screens.templates.appConnected();
  } catch {
    // Ignored: the list keeps its last state.
  }
}

export function disconnectApp(app, accountId, name) {
  const title = `Disconnect ${name || 'App'}`;
  const message = `Are you sure you want to disconnect ${name || 'this app'}? Your agents will lose access to it.`;
  openGenericConfirm(app, title, message, async () => {
    try {
      await invoke(app, 'disconnect_composio_app', { connectedAccountId: accountId });
    } catch (err) {
      showToast(app, `Failed to disconnect: ${errorText(err)}`, 'error');
      return;
    }
    showToast(app, name ? `${name} disconnected` : 'App disconnected', 'success');
    await loadComposioToolkits(app);
    if (app.state.panel === 'connectAppDetail') switchPanel(app, 'connectApps');
  });
}

export async function renameAppConnection(app, accountId, label, name) {
  if (!accountId) return;
  const answer = app.win.prompt(name ? `Rename ${name}` : 'Rename connection', label ?? '');
  if (answer === null || answer === undefined) return;
  try {
    await invoke(app, 'rename_composio_app', { connectedAccountId: accountId, displayName: String(answer).trim() });
  } catch (err) {
    showToast(app, `Failed to rename: ${errorText(err)}`, 'error');
    return;
  }
  showToast(app, 'Connection name saved', 'success');
  await loadComposioToolkits(app);
  if (app.state.panel === 'connectAppDetail' && connectionsState(app).selectedSlug)
    renderPanel(app, 'connectAppDetail');
}

export const CONNECTION_ACTIONS = {
  loadComposioToolkits: (app) => loadComposioToolkits(app),
  filterComposioApps: (app, el) => filterComposioApps(app, el.value),
  openConnectedAppDetail: (app, el) => openConnectedAppDetail(app, el.getAttribute('data-slug')),
  connectApp: (app, el) => connectApp(app, el.getAttribute('data-slug')),
  disconnectApp: (app, el) =>
    disconnectApp(app, el.getAttribute('data-account-id'), el.getAttribute('data-app-name') || ''),
  renameAppConnection: (app, el) =>
    renameAppConnection(
      app,
      el.getAttribute('data-account-id'),
      el.getAttribute('data-label') || '',
      el.getAttribute('data-app-name') || '',
    ),
};

export const connectAppsScreen = { render: renderConnectApps };
export const connectAppDetailScreen = { render: renderConnectAppDetail };
