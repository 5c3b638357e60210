// External MCP servers: add them from a pasted configuration or a form, see their state, test,
// enable, disable, configure and delete them, and list the tools they expose.
import { mcpServersRequest, percentEncode as enc } from '../kit/requests.js';
import { openExternalUrl } from '../kit/bridge.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { openDialog } from '../kit/dialog.js';
import { plural } from '../kit/plural.js';
import { switchPanel, openGenericConfirm } from '../spine/frame.js';
import { mcpState, emptyHeaderRows } from './state.js';

export const mcpApi = (app, method, path, body) => mcpServersRequest(app, method, path, body);

const byId = (app, id) => app.doc.getElementById(id);
const message = (err, fallback) => errorText(err) || fallback;

const CONFIG_PLACEHOLDER =
  '{\n  "mcpServers": {\n    "my-server": {\n      "url": "https://example.com/mcp",\n      "headers": { "Authorization": "Bearer …" }\n    }\n  }\n}';
const JSON_HEADERS_PLACEHOLDER = '{\n  "Authorization": "Bearer …"\n}';

export function renderMcp() {
  return `<div class="settings-screen mcp-screen">
  <button type="button" class="back-link" data-action="switchPanel" data-panel="settings"
      title="Back to Settings">← Settings</button>
  <h1>MCP Servers</h1>
  <p class="muted"
  >Connect external MCP servers so their tools are available in chat. Remote https servers only — local command/stdio servers aren't supported.</p
  >
  <div class="settings-card mcp-add">
    <h2>Add server</h2>
    <label class="settings-label" for="mcp-config-input">Paste configuration JSON</label>
    <textarea id="mcp-config-input" class="mono" rows="7" placeholder="${escapeHtml(CONFIG_PLACEHOLDER)}"></textarea>
    <div class="settings-actions">
      <button type="button" id="mcp-preview-btn" class="btn" data-action="mcpPreview">Parse &amp; preview</button>
      <button type="button" id="mcp-add-config-btn" class="btn btn-primary hidden"
          data-action="mcpAddFromConfig">Add servers</button>
    </div>
    <div id="mcp-preview" class="mcp-preview hidden"></div>
    <hr>
    <label class="settings-label" for="mcp-name">Name</label>
    <input type="text" id="mcp-name" maxlength="60" placeholder="My MCP server">
    <label class="settings-label" for="mcp-url">Server URL (https)</label>
    <input type="url" id="mcp-url" placeholder="https://example.com/mcp">
    <div class="mcp-headers-head"><span class="settings-label">Headers (optional)</span>
      <div class="mcp-switch segmented" role="group">
        <button type="button" id="mcp-mode-fields" data-action="mcpHeadersSetMode" data-mode="fields"
            aria-pressed="true">Fields</button>
        <button type="button" id="mcp-mode-json" data-action="mcpHeadersSetMode" data-mode="json"
            aria-pressed="false">JSON</button>
      </div></div>
    <div id="mcp-header-rows"></div>
    <textarea id="mcp-headers-json" class="mono hidden" rows="4"
        placeholder="${escapeHtml(JSON_HEADERS_PLACEHOLDER)}"></textarea>
    <p id="mcp-headers-hint" class="muted small hidden"></p>
    <div class="settings-actions"
        ><button type="button" id="mcp-add-manual-btn" class="btn btn-primary"
            data-action="mcpAddManual">Add server</button
    ></div>
  </div>
  <div class="settings-card">
    <h2>Your MCP servers</h2>
    <div id="mcp-server-list">Loading…</div>
  </div>
</div>`;
}

export function loadMcp(app) {
  mcpState(app).previewServers = [];
  mcpState(app).headerRows = emptyHeaderRows();
  mcpState(app).headerMode = 'fields';
  drawHeaderRows(app);
  showMode(app, 'fields');
  return mcpLoadServers(app);
}

function stateMark(server) {
  if (server?.lastStatus === 'ok') return ['● Connected', 'success'];
  if (server?.lastStatus === 'error') return ['● Error', 'danger'];
  return ['○ Untested', 'muted'];
}

const hasTools = (s) => typeof s?.toolCount === 'number' && s.toolCount > 0;
const toolText = (s) =>
  s?.toolCount === null || s?.toolCount === undefined ? null : plural(Number(s.toolCount), 'tool');

function serverRow(s) {
  const [mark, tone] = stateMark(s);
  const oauth = s.authType === 'oauth';
  const parts = [];
  const tools = toolText(s);
  if (tools) parts.push(escapeHtml(tools));
  if (s.hasHeaders) parts.push(`🔑 ${escapeHtml((Array.isArray(s.headerNames) ? s.headerNames : []).join(', '))}`);
  if (oauth) {
    if (s.oauthStatus === 'connected') parts.push('<span class="tone-success">🔒 OAuth connected</span>');
    else if (s.oauthStatus === 'needs_reauth')
      parts.push('<span class="tone-danger">🔒 OAuth — reconnect needed</span>');
    else parts.push('<span class="tone-muted">🔒 OAuth — not connected</span>');
  }
  if (s.lastStatus === 'error' && s.lastError)
    parts.push(`<span class="tone-danger">${escapeHtml(s.lastError)}</span>`);
  const id = escapeHtml(s.id);
  const buttons = [
    oauth
      ? `<button type="button" class="btn btn-small"
          data-action="mcpOauthConnect">${s.oauthStatus === 'connected' ? 'Reconnect' : 'Connect'}</button>`
      : '',
    hasTools(s)
      ? `<button type="button" class="btn btn-small" data-action="mcpViewTools" data-id="${id}"
          data-name="${escapeHtml(s.name)}">Tools</button>`
      : '',
    `<button type="button" class="btn btn-small" data-action="mcpOpenConfig" data-id="${id}"
        title="View / edit configuration">Configure</button>`,
    `<button type="button" class="btn btn-small" data-action="mcpTest" data-id="${id}">Test</button>`,
    `<button type="button" class="btn btn-small" data-action="mcpToggle" data-id="${id}"
        data-enabled="${s.enabled ? 'false' : 'true'}">${s.enabled ? 'Disable' : 'Enable'}</button>`,
    `<button type="button" class="btn btn-danger btn-small" data-action="mcpDelete" data-id="${id}">Delete</button>`,
  ].join('');
  return `<div class="mcp-server" data-server-id="${id}">
    <div class="mcp-server-head"
        ><strong>${escapeHtml(s.name)}</strong> <span class="mcp-mark tone-${tone}">${mark}</span></div>
    <div class="mono small">${escapeHtml(s.url)}</div>
    ${parts.length ? `<div class="mcp-details small">${parts.join(' · ')}</div>` : ''}
    <div class="mcp-buttons">${buttons}</div>
  </div>`;
}

// Reloads overlap (after a test, a toggle, a delete): only the newest answer is drawn.
export async function mcpLoadServers(app) {
  const list = byId(app, 'mcp-server-list');
  if (!list) return;
  const seq = mcpState(app).loadSeq + 1;
  mcpState(app).loadSeq = seq;
  let servers;
  try {
    const reply = await mcpApi(app, 'GET', '/app/mcp-servers/list');
    servers = Array.isArray(reply?.servers) ? reply.servers : [];
  } catch (err) {
    if (seq === mcpState(app).loadSeq) list.textContent = `Could not load servers: ${errorText(err)}`;
    return;
  }
  if (seq !== mcpState(app).loadSeq) return;
  mcpState(app).servers = servers;
  list.innerHTML = mcpState(app).servers.length
    ? mcpState(app).servers.map(serverRow).join('')
    : '<p class="muted">No MCP servers yet. Add one above.</p>';
}

// ---- preview and add ----

export async function mcpPreview(app) {
  const text = (byId(app, 'mcp-config-input')?.value ?? '').trim();
  if (!text) {
    showToast(app, 'Paste a configuration first.', 'error');
    return;
  }
  const btn = byId(app, 'mcp-preview-btn');
  btn.disabled = true;
  try {
    const reply = await mcpApi(app, 'POST', '/app/mcp-servers/sanitize', { config: text });
    const servers = Array.isArray(reply?.servers) ? reply.servers : [];
    mcpState(app).previewServers = servers;
    const dropped = Array.isArray(reply?.dropped) ? reply.dropped : [];
    const warnings = Array.isArray(reply?.warnings) ? reply.warnings : [];
    let html = '';
    if (servers.length) {
      html += `<p class="tone-success">${plural(servers.length, 'server')} ready:</p><ul>${servers
        .map((s) => {
          const names = s?.headers && typeof s.headers === 'object' ? Object.keys(s.headers) : [];
          return `<li
          >${escapeHtml(s?.name)} — ${escapeHtml(s?.url)}${names.length ? ` (headers: ${escapeHtml(names.join(', '))})` : ''}</li>`;
        })
        .join('')}</ul>`;
    }
    if (dropped.length)
      html += `<p class="tone-danger">Skipped:</p
        ><ul>${dropped
          .map(
            (d) => `<li
      >${escapeHtml(d?.name)} — ${escapeHtml(d?.reason)}</li>`,
          )
          .join('')}</ul>`;
    if (warnings.length) html += warnings.map((w) => `<p class="tone-muted">${escapeHtml(w)}</p>`).join('');
    if (reply?.usedLlm === true) html += '<p class="tone-muted">Auto-corrected with AI.</p>';
    if (!html) html = '<p class="tone-danger">No valid servers found.</p>';
    const preview = byId(app, 'mcp-preview');
    preview.innerHTML = html;
    preview.classList.remove('hidden');
    byId(app, 'mcp-add-config-btn')?.classList.toggle('hidden', !servers.length);
  } catch (err) {
    showToast(app, message(err, 'Could not parse config.'), 'error');
  } finally {
    btn.disabled = false;
  }
}

export async function mcpAddFromConfig(app) {
  const servers = mcpState(app).previewServers;
  if (!servers.length) return;
  const btn = byId(app, 'mcp-add-config-btn');
  if (btn) btn.disabled = true;
  try {
    const reply = await mcpApi(app, 'POST', '/app/mcp-servers', { servers });
    const n = Array.isArray(reply?.created) ? reply.created.length : 0;
    showToast(app, `Added ${plural(n, 'server')}.`, 'success');
    if (reply?.note) showToast(app, String(reply.note), 'info');
    byId(app, 'mcp-config-input').value = '';
    byId(app, 'mcp-preview')?.classList.add('hidden');
    btn?.classList.add('hidden');
    mcpState(app).previewServers = [];
    await mcpLoadServers(app);
  } catch (err) {
    showToast(app, message(err, 'Could not add servers.'), 'error');
  } finally {
    if (btn) btn.disabled = false;
  }
}

// ---- header rows ----

export function headersOfRows(rows) {
  const out = {};
  for (const r of rows ?? []) {
    const name = String(r?.name ?? '').trim();
    if (name) out[name] = String(r?.value ?? '').trim();
  }
  return out;
}

function drawHeaderRows(app) {
  const box = byId(app, 'mcp-header-rows');
  if (!box) return;
  const rows = mcpState(app).headerRows;
  box.innerHTML =
    rows
      .map(
        (r, i) => `<div class="mcp-header-row">
    <input type="text" placeholder="Header name (e.g. Authorization)" value="${escapeHtml(r.name)}"
        data-on-input="mcpHeaderRowInput" data-index="${i}" data-field="name">
    <input type="text" placeholder="Value (e.g. Bearer …)" value="${escapeHtml(r.value)}"
        data-on-input="mcpHeaderRowInput" data-index="${i}" data-field="value">
    <button type="button" class="icon-btn icon-btn-small" title="Remove header" data-action="mcpHeadersRemoveRow"
        data-index="${i}">✕</button>
  </div>`,
      )
      .join('') + '<button type="button" class="btn btn-small" data-action="mcpHeadersAddRow">Add header</button>';
}

function showMode(app, mode) {
  const fields = mode === 'fields';
  byId(app, 'mcp-header-rows')?.classList.toggle('hidden', !fields);
  byId(app, 'mcp-headers-json')?.classList.toggle('hidden', fields);
  byId(app, 'mcp-mode-fields')?.setAttribute('aria-pressed', String(fields));
  byId(app, 'mcp-mode-json')?.setAttribute('aria-pressed', String(!fields));
}

export function mcpHeadersAddRow(app) {
  mcpState(app).headerRows.push({ name: '', value: '' });
  drawHeaderRows(app);
}

export function mcpHeadersRemoveRow(app, index) {
  mcpState(app).headerRows.splice(index, 1);
  if (!mcpState(app).headerRows.length) mcpState(app).headerRows.push({ name: '', value: '' });
  drawHeaderRows(app);
}

export function mcpHeaderRowInput(app, index, field, text) {
  const row = mcpState(app).headerRows[index];
  if (row && (field === 'name' || field === 'value')) row[field] = text;
}

export function mcpHeadersSetMode(app, mode) {
  const hint = byId(app, 'mcp-headers-hint');
  hint?.classList.add('hidden');
  if (mode === mcpState(app).headerMode || (mode !== 'json' && mode !== 'fields')) return;
  const area = byId(app, 'mcp-headers-json');
  if (mode === 'json') {
    const headers = headersOfRows(mcpState(app).headerRows);
    area.value = Object.keys(headers).length ? JSON.stringify(headers, null, 2) : '';
  } else {
    const text = (area?.value ?? '').trim();
    if (text) {
      let parsed;
      let ok = false;
      try {
        parsed = JSON.parse(text);
        ok = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed);
      } catch {
        ok = false;
      }
      if (ok) {
        const keys = Object.keys(parsed);
        mcpState(app).headerRows = keys.length
          ? keys.map((k) => ({ name: k, value: parsed[k] === null ? '' : String(parsed[k]) }))
          : emptyHeaderRows();
      } else {
        if (hint) {
          hint.textContent = "Couldn't parse JSON — starting from empty fields.";
          hint.classList.remove('hidden');
        }
        mcpState(app).headerRows = emptyHeaderRows();
      }
    }
  }
  drawHeaderRows(app);
  mcpState(app).headerMode = mode;
  showMode(app, mode);
}

export async function mcpAddManual(app) {
  const name = (byId(app, 'mcp-name')?.value ?? '').trim();
  const url = (byId(app, 'mcp-url')?.value ?? '').trim();
  if (!name || !url) {
    showToast(app, 'Name and URL are required.', 'error');
    return;
  }
  let headers;
  if (mcpState(app).headerMode === 'json') {
    const text = (byId(app, 'mcp-headers-json')?.value ?? '').trim();
    try {
      headers = text ? JSON.parse(text) : {};
    } catch {
      showToast(app, 'Headers must be valid JSON.', 'error');
      return;
    }
  } else {
    headers = headersOfRows(mcpState(app).headerRows);
  }
  const btn = byId(app, 'mcp-add-manual-btn');
  if (btn) btn.disabled = true;
  try {
    const reply = await mcpApi(app, 'POST', '/app/mcp-servers', { name, url, headers });
    if (!Array.isArray(reply?.created) || !reply.created.length) {
      const reason = Array.isArray(reply?.dropped) ? reply.dropped[0]?.reason : null;
      throw new Error(reason || 'Could not add server.');
    }
    showToast(app, 'Server added.', 'success');
    if (reply.note) showToast(app, String(reply.note), 'info');
    byId(app, 'mcp-name').value = '';
    byId(app, 'mcp-url').value = '';
    byId(app, 'mcp-headers-json').value = '';
    mcpState(app).headerRows = emptyHeaderRows();
    mcpState(app).headerMode = 'fields';
    drawHeaderRows(app);
    showMode(app, 'fields');
    await mcpLoadServers(app);
  } catch (err) {
    showToast(app, message(err, 'Could not add server.'), 'error');
  } finally {
    if (btn) btn.disabled = false;
  }
}

// ---- per-server actions ----

export async function mcpTest(app, id, btn) {
  const label = btn?.textContent;
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'Testing…';
  }
  try {
    const reply = await mcpApi(app, 'POST', `/app/mcp-servers/${enc(id)}/test`);
    if (reply?.ok === true) {
      const n = Number(reply.toolCount ?? 0);
      showToast(app, `Connected — ${plural(n, 'tool')} found.`, 'success');
    } else {
      showToast(app, `Connection failed: ${reply?.error || 'unknown error'}`, 'error');
    }
  } catch (err) {
    showToast(app, message(err, 'Test failed.'), 'error');
  } finally {
    if (btn) {
      btn.disabled = false;
      btn.textContent = label;
    }
  }
  await mcpLoadServers(app);
}

// The toast tells the user to go on in the browser, so it shows only once the browser was opened.
export async function mcpOauthConnect(app) {
  if (await openExternalUrl(app, new URL('/app/mcp-servers', app.config.siteUrl).href)) {
    showToast(app, 'Opening your browser to connect. Sign in there if prompted, then click Connect.', 'info');
  } else showToast(app, 'Could not open your browser to connect.', 'error');
}

export async function mcpToggle(app, id, enabled) {
  try {
    await mcpApi(app, 'PATCH', `/app/mcp-servers/${enc(id)}`, { enabled });
    await mcpLoadServers(app);
  } catch (err) {
    showToast(app, message(err, 'Could not update server.'), 'error');
  }
}

export function mcpDelete(app, id) {
  const server = mcpState(app).servers.find((s) => String(s?.id) === String(id));
  const name = server?.name || 'this server';
  openGenericConfirm(
    app,
    'Delete MCP server?',
    `Remove "${name}"? Its tools will no longer be available in chat. This cannot be undone.`,
    async () => {
      try {
        await mcpApi(app, 'DELETE', `/app/mcp-servers/${enc(id)}`);
        showToast(app, 'Server deleted.', 'success');
        await mcpLoadServers(app);
      } catch (err) {
        showToast(app, message(err, 'Could not delete server.'), 'error');
      }
    },
  );
}

// ---- configuration dialog ----

export async function mcpOpenConfig(app, id) {
  closeConfig(app);
  const editor = app.doc.createElement('textarea');
  editor.className = 'mono mcp-config-editor';
  editor.rows = 14;
  editor.value = 'Loading…';
  editor.disabled = true;
  const body = app.doc.createElement('div');
  const line = app.doc.createElement('p');
  line.className = 'muted';
  line.textContent =
    "View and edit this server's configuration. Changing the url, transport, or headers re-tests on the next Test.";
  body.append(line, editor);
  const dialog = openDialog(app, {
    title: 'Server configuration',
    body,
    className: 'modal-mcp-config',
    buttons: [
      { label: 'Cancel', kind: 'ghost' },
      {
        label: 'Save configuration',
        kind: 'primary',
        onClick: ({ panel }) => mcpSaveConfig(app, panel).then(() => true),
      },
    ],
    onClose: () => {
      if (mcpState(app).config?.dialog === dialog) mcpState(app).config = null;
    },
  });
  dialog.overlay.id = 'modal-mcp-config';
  mcpState(app).config = { id, dialog, editor };
  try {
    const reply = await mcpApi(app, 'GET', `/app/mcp-servers/${enc(id)}/config`);
    const c = reply?.config && typeof reply.config === 'object' ? reply.config : {};
    const shown = { name: c.name, url: c.url, transport: c.transport };
    if (c.authType === 'oauth') shown.authType = 'oauth';
    else shown.headers = c.headers && typeof c.headers === 'object' ? c.headers : {};
    if (mcpState(app).config?.dialog !== dialog) return;
    editor.value = JSON.stringify(shown, null, 2);
    editor.disabled = false;
    editor.focus();
  } catch (err) {
    showToast(app, `Could not load configuration: ${errorText(err)}`, 'error');
    dialog.close();
  }
}

function closeConfig(app) {
  mcpState(app).config?.dialog?.close();
  mcpState(app).config = null;
}

export async function mcpSaveConfig(app, panel) {
  const cfg = mcpState(app).config;
  if (!cfg?.id) return;
  let parsed;
  try {
    parsed = JSON.parse(cfg.editor.value);
  } catch (err) {
    showToast(app, `Invalid JSON — ${err.message}`, 'error');
    return;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    showToast(app, 'Configuration must be a JSON object.', 'error');
    return;
  }
  const body = {};
  for (const key of ['name', 'url', 'transport', 'headers']) {
    if (parsed[key] !== undefined && parsed[key] !== null) body[key] = parsed[key];
  }
  const save = Array.from(panel?.querySelectorAll('.modal-foot .btn') ?? []).find(
    (b) => b.textContent === 'Save configuration',
  );
  if (save) save.disabled = true;
  try {
    await mcpApi(app, 'PATCH', `/app/mcp-servers/${enc(cfg.id)}`, body);
    showToast(app, 'Configuration saved.', 'success');
    closeConfig(app);
    await mcpLoadServers(app);
  } catch (err) {
    showToast(app, `Could not save configuration: ${errorText(err)}`, 'error');
  } finally {
    if (save) save.disabled = false;
  }
}

// ---- tools dialog ----

export function typeText(schema) {
  if (!schema || typeof schema !== 'object' || Array.isArray(schema)) return 'any';
  if (Array.isArray(schema.type)) return schema.type.join(' | ');
  if (schema.type === 'array') return `array<${schema.items ? typeText(schema.items) : 'any'}>`;
  if (Array.isArray(schema.enum)) return 'enum';
  if (schema.type) return String(schema.type);
  if (schema.properties) return 'object';
  return 'any';
}

function toolCard(tool) {
  const schema = tool?.inputSchema && typeof tool.inputSchema === 'object' ? tool.inputSchema : {};
  const props = schema.properties && typeof schema.properties === 'object' ? schema.properties : {};
  const required = Array.isArray(schema.required) ? schema.required : [];
  const keys = Object.keys(props);
  const params = keys.length
    ? keys
        .map((k) => {
          const p = props[k];
          return `<div class="mcp-param"
              ><code>${escapeHtml(k)}</code
            >${
              required.includes(k)
                ? ` <span class="tone-danger small"
          >required</span>`
                : ''
            }
        <span class="muted small">${escapeHtml(typeText(p))}</span>
        ${p?.description ? `<div class="small">${escapeHtml(p.description)}</div>` : ''}
        ${
          Array.isArray(p?.enum)
            ? `<div class="small muted"
        >options: ${escapeHtml(p.enum.join(', '))}</div>`
            : ''
        }</div>`;
        })
        .join('')
    : '<p class="muted small">No parameters.</p>';
  return `<div class="mcp-tool"
      ><div
        ><code class="mono">${escapeHtml(tool?.name)}</code> <span class="muted small"
      >${plural(keys.length, 'param')}</span></div>
    ${tool?.description ? `<p class="small">${escapeHtml(tool.description)}</p>` : ''}${params}</div>`;
}

export async function mcpViewTools(app, id, name) {
  const body = app.doc.createElement('div');
  const sub = app.doc.createElement('p');
  sub.className = 'muted mcp-tools-sub';
  const list = app.doc.createElement('div');
  list.className = 'mcp-tools-body';
  list.textContent = 'Loading tools…';
  body.append(sub, list);
  const dialog = openDialog(app, { title: `${name ?? ''} — tools`, body, className: 'modal-mcp-tools' });
  dialog.overlay.id = 'modal-mcp-tools';
  dialog.overlay.classList.add('overlay-top');
  try {
    const reply = await mcpApi(app, 'GET', `/app/mcp-servers/${enc(id)}/tools`);
    const tools = Array.isArray(reply?.tools) ? reply.tools : [];
    if (!tools.length) {
      list.textContent = 'No tools cached. Run a connection test first.';
      return;
    }
    let when = '';
    if (reply?.toolsCachedAt) {
      const d = new Date(reply.toolsCachedAt);
      if (!Number.isNaN(d.getTime())) when = ` · discovered ${d.toLocaleString()}`;
    }
    sub.textContent = `${plural(tools.length, 'tool')}${when}`;
    list.innerHTML = tools.map(toolCard).join('');
  } catch (err) {
    list.textContent = `Could not load tools: ${errorText(err)}`;
  }
}

// ---- the read-only connections view ----

export async function openMcpConnections(app) {
  const body = app.doc.createElement('div');
  const line = app.doc.createElement('p');
  line.className = 'muted';
  line.textContent = 'Connected MCP servers and the tools they expose in chat.';
  const list = app.doc.createElement('div');
  list.className = 'mcp-connections-list';
  list.textContent = 'Loading…';
  body.append(line, list);
  const dialog = openDialog(app, {
    title: 'MCP Connections',
    body,
    className: 'modal-mcp-connections',
    buttons: [{ label: 'Manage servers', kind: 'primary', onClick: () => switchPanel(app, 'mcpServers') }],
  });
  dialog.overlay.id = 'modal-mcp-connections';
  try {
    const reply = await mcpApi(app, 'GET', '/app/mcp-servers/list');
    mcpState(app).servers = Array.isArray(reply?.servers) ? reply.servers : [];
  } catch (err) {
    list.textContent = `Could not load servers: ${errorText(err)}`;
    return;
  }
  if (!mcpState(app).servers.length) {
    list.textContent = 'No MCP servers connected yet. Use “Manage servers” to add one.';
    return;
  }
  list.innerHTML = mcpState(app)
    .servers.map((s) => {
      const [mark, tone] = stateMark(s);
      const parts = [];
      const tools = toolText(s);
      if (tools) parts.push(escapeHtml(tools));
      if (s.enabled === false) parts.push('disabled');
      return `<div class="mcp-server"
          ><div><strong>${escapeHtml(s.name)}</strong> <span class="tone-${tone}">${mark}</span></div>
      ${parts.length ? `<div class="small muted">${parts.join(' · ')}</div>` : ''}
      ${
        hasTools(s)
          ? `<button type="button" class="btn btn-small" data-action="mcpViewTools"
          data-id="${escapeHtml(s.id)}" data-name="${escapeHtml(s.name)}">Tools</button>`
          : ''
      }</div>`;
    })
    .join('');
}

export const mcpScreen = { render: renderMcp, load: loadMcp };

export const MCP_ACTIONS = {
  openMcpConnections: (app) => openMcpConnections(app),
  mcpLoadServers: (app) => mcpLoadServers(app),
  mcpPreview: (app) => mcpPreview(app),
  mcpAddFromConfig: (app) => mcpAddFromConfig(app),
  mcpAddManual: (app) => mcpAddManual(app),
  mcpOauthConnect: (app) => mcpOauthConnect(app),
  mcpTest: (app, el) => mcpTest(app, el.getAttribute('data-id'), el),
  mcpToggle: (app, el) => mcpToggle(app, el.getAttribute('data-id'), el.getAttribute('data-enabled') === 'true'),
  mcpDelete: (app, el) => mcpDelete(app, el.getAttribute('data-id')),
  mcpOpenConfig: (app, el) => mcpOpenConfig(app, el.getAttribute('data-id')),
  mcpViewTools: (app, el) => mcpViewTools(app, el.getAttribute('data-id'), el.getAttribute('data-name')),
  mcpHeadersSetMode: (app, el) => mcpHeadersSetMode(app, el.getAttribute('data-mode')),
  mcpHeadersAddRow: (app) => mcpHeadersAddRow(app),
  mcpHeadersRemoveRow: (app, el) => mcpHeadersRemoveRow(app, Number(el.getAttribute('data-index'))),
  mcpHeaderRowInput: (app, el) =>
    mcpHeaderRowInput(app, Number(el.getAttribute('data-index')), el.getAttribute('data-field'), el.value),
};
