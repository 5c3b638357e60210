// The Agents screen: the team agents with their menus, the confirmed server actions, renaming and
// repurposing, notes, and the in-app creation of a managed bot with its poll.
import { invoke, openExternalUrl } from '../kit/bridge.js';
import { escapeHtml, errorText, friendlyError } from '../kit/text.js';
import { formatRelativeTime } from '../kit/time.js';
import { showToast } from '../kit/toast.js';
import { openGenericConfirm, renderPanel } from '../spine/frame.js';
import { ensureDialog, showDialog, hideDialog } from '../kit/dialog.js';
import { agentsState, loadAgents } from './state.js';

export const AGENT_ROLES = [
  ['generalist', 'Generalist'],
  ['personal-assistant', 'Personal Assistant'],
  ['sales', 'Sales'],
  ['marketing', 'Marketing'],
  ['customer-experience', 'Customer Service'],
  ['product', 'Product'],
  ['engineering', 'Engineering'],
  ['design', 'Design'],
  ['finance', 'Finance'],
  ['human-resources', 'Human Resources'],
  ['operations', 'Operations'],
  ['legal', 'Legal'],
  ['information-technology', 'IT'],
  ['data-analytics-business-intelligence', 'Data & Analytics'],
  ['information-security-cybersecurity', 'Cybersecurity'],
  ['business-development', 'Business Development'],
  ['research-and-development', 'R&D'],
  ['procurement', 'Procurement'],
  ['supply-chain-logistics', 'Supply Chain'],
  ['quality-assurance', 'QA'],
  ['corporate-strategy', 'Strategy'],
  ['corporate-communications-pr', 'PR & Comms'],
  ['risk-management', 'Risk Management'],
  ['facilities-administration', 'Admin & Facilities'],
];

const POLL_MS = 5000;
const POLL_LIMIT = 60;

const byId = (app, id) => app.doc.getElementById(id);

export function displayName(agent) {
  return agent?.display_name || agent?.agent_nickname || 'Agent';
}

const lower = (v) => String(v ?? '').toLowerCase();
export const isActive = (agent) => lower(agent?.status) === 'active';
export const isReady = (agent) => isActive(agent) && !!agent?.agent_id && lower(agent?.setup_step) === 'active';

// The service's web app, where agents are added and Telegram is linked.
export function webAppUrl(app, path) {
  const base = app.config.webAppUrl || app.config.siteUrl;
  return new URL(path, base).href;
}

export function suggestBotUsername(name) {
  const core = lower(name)
    .replace(/[^a-z0-9]/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '')
    .slice(0, 28);
  return core ? `${core}_bot` : 'norvane_bot';
}

function currentIs(app) {
  return app.state.panel === 'agents';
}

function redrawIfCurrent(app) {
  if (currentIs(app)) renderPanel(app, 'agents');
}

// Rendering ------------------------------------------------------------------------------------------

function rowHtml(agent) {
  const id = escapeHtml(agent?.id);
  const name = displayName(agent);
  const ready = isReady(agent);
  const status = agent?.status || 'pending';
  const tag = ready
    ? '<span class="agent-tag done">active</span>'
    : `<span class="agent-tag">${escapeHtml(status)}</span>`;
  const right =
    ready && agent?.bot_username
      ? `<button type="button" class="icon-btn agent-chat" title="Chat on Telegram"
          data-qm-tg-username="${escapeHtml(agent.bot_username)}"><i class="bi bi-telegram"></i></button>`
      : `<span class="agent-setup muted">${isActive(agent) ? 'setting up…' : escapeHtml(status)}</span>`;
  const item = (action, label, cls = '') =>
    `<button type="button" class="agent-menu-item${cls}" data-action="${action}" data-agent-id="${id}"
        data-agent-name="${escapeHtml(name)}">${label}</button>`;
  const serverItems = ready
    ? `${item('confirmRebootAgent', 'Reboot')}${item('confirmRepairAgent', 'Repair')}${item('confirmResetAgent', 'Reset')}<div class="agent-menu-divider"
    ></div>`
    : '';
  return `<div class="agent-row" data-agent-id="${id}">
  <i class="bi bi-robot agent-icon"></i>
  <div class="agent-main"><span class="agent-name">${escapeHtml(name)}</span>${tag}</div>
  ${right}
  <div class="agent-menu-container">
    <button type="button" class="icon-btn" title="Agent actions" data-action="toggleAgentMenu"
        data-agent-id="${id}"><i class="bi bi-three-dots"></i></button>
    <div class="agent-menu-dropdown" data-agent-id="${id}">
      ${item('openRepurposeModal', 'Rename / Repurpose')}${item('openNotesModal', 'Notes')}<div class="agent-menu-divider"
      ></div>
      ${serverItems}${item('confirmDestroyAgent', 'Destroy', ' danger')}
    </div>
  </div>
</div>`;
}

export function renderAgentsScreen(app) {
  const agents = agentsState(app).list;
  const body = agents.length
    ? agents.map(rowHtml).join('')
    : `<div class="empty-state"
        ><p>No agents yet</p
        ><button type="button" class="btn btn-primary" data-action="openAddAgentWeb">Add Your First Agent</button
    ></div>`;
  return `<section class="screen agents-screen">
  <header class="screen-head">
    <h2>Agents</h2>
    <div class="screen-head-actions">
      <button type="button" class="icon-btn" data-action="refreshAgents" title="Refresh"><i id="agents-refresh-icon"
          class="bi bi-arrow-clockwise"></i></button>
      <button type="button" class="btn btn-primary" data-action="openCreateAgentModal">Add Agent</button>
    </div>
  </header>
  <p class="muted screen-sub">Your team agents — click the chat icon to start a conversation on Telegram.</p>
  <div class="agent-list">${body}</div>
</section>`;
}

function closeAgentMenus(app) {
  for (const m of app.doc.querySelectorAll('.agent-menu-dropdown')) m.classList.remove('open');
}

export function toggleAgentMenu(app, event, agentId) {
  event?.stopPropagation?.();
  const menu = Array.from(app.doc.querySelectorAll('.agent-menu-dropdown')).find(
    (m) => m.getAttribute('data-agent-id') === agentId,
  );
  const wasOpen = !!menu?.classList.contains('open');
  closeAgentMenus(app);
  if (menu && !wasOpen) menu.classList.add('open');
}

// A click anywhere: a Telegram button opens the bot's chat in the browser; a click outside the agent
// menus closes them.
export function onAgentsClick(app, e) {
  const tg = e.target.closest('[data-qm-tg-username]');
  if (tg) {
    e.preventDefault();
    openExternalUrl(app, `https://t.me/${encodeURIComponent(tg.getAttribute('data-qm-tg-username'))}`);
    return false;
  }
  if (!e.target.closest('.agent-menu-container')) closeAgentMenus(app);
  return false;
}

export async function refreshAgents(app) {
  const icon = () => byId(app, 'agents-refresh-icon');
  icon()?.classList.add('spinning');
  try {
    await loadAgents(app);
  } finally {
    redrawIfCurrent(app);
    icon()?.classList.remove('spinning');
  }
}

export function openAddAgentWeb(app) {
  return openExternalUrl(app, webAppUrl(app, '/app/configuration?addAgent=1'));
}

// Confirmed actions ----------------------------------------------------------------------------------

const SERVER_ACTIONS = {
  reboot: {
    title: (n) => `Reboot "${n}"?`,
    message: "This will reboot the agent's server. It will be briefly offline.",
    command: 'reboot_agent_instance',
    ok: 'Reboot command sent',
    failed: 'Reboot failed: ',
  },
  repair: {
    title: () => 'Repair this agent?',
    message: 'This will attempt to repair the agent. It may be briefly offline during the process.',
    command: 'repair_agent',
    ok: 'Repair initiated',
    failed: 'Repair failed: ',
  },
  reset: {
    title: (n) => `Reset "${n}"?`,
    message:
      "This rebuilds the agent's server and re-provisions it with a new token. The agent will be offline temporarily.",
    command: 'reset_agent',
    ok: 'Reset initiated',
    failed: 'Reset failed: ',
    after: (app) => app.clock.setTimeout(() => refreshAgents(app), 3000),
  },
  destroy: {
    title: (n) => `Destroy "${n}"?`,
    message: 'This will permanently destroy the agent and its server. This cannot be undone.',
    command: 'destroy_agent',
    extra: { destroyImmediately: true },
    ok: 'Agent destroyed',
    failed: 'Failed to destroy agent: ',
    after: async (app) => {
      await loadAgents(app);
      redrawIfCurrent(app);
    },
  },
};

export function confirmAgentAction(app, kind, agentId, name) {
  const a = SERVER_ACTIONS[kind];
  closeAgentMenus(app);
  openGenericConfirm(app, a.title(name), a.message, async () => {
    try {
      await invoke(app, a.command, { agentId, ...(a.extra ?? {}) });
    } catch (err) {
      showToast(app, `${a.failed}${errorText(err)}`, 'error');
      return;
    }
    showToast(app, a.ok, 'success');
    await a.after?.(app);
  });
}

// Role chips ----------------------------------------------------------------------------------------

function chipsHtml(fieldId, active) {
  const on = new Set(active);
  const chips = AGENT_ROLES.map(
    ([slug, label]) =>
      `<button type="button" class="role-chip${on.has(slug) ? ' active' : ''}" data-action="toggleRoleChip"
          data-role="${slug}">${escapeHtml(label)}</button>`,
  ).join('');
  const value = AGENT_ROLES.map(([s]) => s)
    .filter((s) => on.has(s))
    .join(',');
  return `<div class="role-chips" data-field="${fieldId}">${chips}</div
    ><input type="hidden" id="${fieldId}" value="${value}">`;
}

export function toggleRoleChip(app, row, field, slug) {
  const chip = Array.from(row.querySelectorAll('.role-chip')).find((c) => c.getAttribute('data-role') === slug);
  chip?.classList.toggle('active');
  const active = new Set(Array.from(row.querySelectorAll('.role-chip.active'), (c) => c.getAttribute('data-role')));
  field.value = AGENT_ROLES.map(([s]) => s)
    .filter((s) => active.has(s))
    .join(',');
}

export function readRoles(field) {
  return String(field?.value ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}

// Rename / repurpose --------------------------------------------------------------------------------

const REPURPOSE_MODAL = `<div class="modal-panel" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Rename / Repurpose Agent</h3
      ><button type="button" class="modal-close" data-action="closeModal" data-modal="modal-repurpose-agent"
          aria-label="Close">✕</button
  ></div>
  <div class="modal-body agent-form">
    <label>Agent Name<input id="repurpose-agent-name" type="text" autocomplete="off"></label>
    <div class="agent-field-label">Roles</div><div id="repurpose-agent-roles"></div>
    <label>What should this agent do?<textarea id="repurpose-agent-desc" rows="3"></textarea></label>
    <label class="agent-check"
        ><input id="repurpose-agent-reset" type="checkbox"> Reset agent identity (regenerate IDENTITY.md)</label>
    <div id="repurpose-agent-error" class="agent-error"></div>
  </div>
  <div class="modal-foot">
    <button type="button" class="btn btn-ghost" data-action="closeModal"
        data-modal="modal-repurpose-agent">Cancel</button>
    <button id="repurpose-agent-submit" type="button" class="btn btn-primary"
        data-action="submitRepurpose">Save Changes</button>
  </div>
</div>`;

export function openRepurposeModal(app, agentId) {
  closeAgentMenus(app);
  const modal = ensureDialog(app, 'modal-repurpose-agent', REPURPOSE_MODAL);
  const agent = agentsState(app).list.find((a) => a?.id === agentId);
  agentsState(app).repurposeAgentId = agentId;
  byId(app, 'repurpose-agent-name').value = agent ? displayName(agent) : '';
  byId(app, 'repurpose-agent-roles').innerHTML = chipsHtml(
    'repurpose-agent-roles-value',
    Array.isArray(agent?.role_slugs) ? agent.role_slugs : [],
  );
  byId(app, 'repurpose-agent-desc').value = agent?.functionality_descriptor || '';
  byId(app, 'repurpose-agent-reset').checked = false;
  byId(app, 'repurpose-agent-error').textContent = '';
  showDialog(modal);
}

export async function submitRepurpose(app) {
  const errorLine = byId(app, 'repurpose-agent-error');
  const name = byId(app, 'repurpose-agent-name').value.trim();
  if (!name) {
    errorLine.textContent = 'Agent name is required.';
    return;
  }
  const roles = readRoles(byId(app, 'repurpose-agent-roles-value'));
  const desc = byId(app, 'repurpose-agent-desc').value.trim();
  const btn = byId(app, 'repurpose-agent-submit');
  btn.disabled = true;
  btn.textContent = 'Saving…';
  const args = { agentId: agentsState(app).repurposeAgentId, name };
  if (roles.length) args.roleSlugs = roles;
  if (desc) args.functionalityDescriptor = desc;
  if (byId(app, 'repurpose-agent-reset').checked) args.resetIdentity = true;
  try {
    await invoke(app, 'repurpose_agent', args);
    hideDialog(byId(app, 'modal-repurpose-agent'));
    showToast(app, 'Agent updated successfully', 'success');
    await loadAgents(app);
    redrawIfCurrent(app);
  } catch (err) {
    errorLine.textContent = friendlyError(err, 'Could not update the agent.');
  } finally {
    btn.disabled = false;
    btn.textContent = 'Save Changes';
  }
}

// Notes ---------------------------------------------------------------------------------------------

const NOTES_MODAL = `<div class="modal-panel" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Agent Notes</h3
      ><button type="button" class="modal-close" data-action="closeModal" data-modal="modal-agent-notes"
          aria-label="Close">✕</button
  ></div>
  <div class="modal-body agent-form">
    <div id="agent-notes-list" class="agent-notes-list"></div>
    <textarea id="agent-note-input" rows="3" placeholder="Add a note…" data-on-keydown="agentNoteKey"></textarea>
    <div id="agent-notes-error" class="agent-error"></div>
  </div>
  <div class="modal-foot">
    <button type="button" class="btn btn-ghost" data-action="closeModal" data-modal="modal-agent-notes">Close</button>
    <button id="agent-note-submit" type="button" class="btn btn-primary" data-action="addNoteSubmit">Add Note</button>
  </div>
</div>`;

export function openNotesModal(app, agentId) {
  closeAgentMenus(app);
  const modal = ensureDialog(app, 'modal-agent-notes', NOTES_MODAL);
  agentsState(app).notesAgentId = agentId;
  modal.setAttribute('data-agent-id', agentId ?? '');
  byId(app, 'agent-note-input').value = '';
  byId(app, 'agent-notes-error').textContent = '';
  showDialog(modal);
  return loadAgentNotes(app);
}

// Only the newest load draws: the dialog may have been opened for another agent meanwhile.
export async function loadAgentNotes(app) {
  const list = byId(app, 'agent-notes-list');
  if (!list) return;
  const m = agentsState(app);
  const agentId = m.notesAgentId;
  const seq = (m.notesSeq ?? 0) + 1;
  m.notesSeq = seq;
  list.innerHTML = '<div class="muted">Loading…</div>';
  try {
    const notes = await invoke(app, 'list_agent_notes', { agentId });
    if (seq !== m.notesSeq) return;
    const items = Array.isArray(notes) ? notes : [];
    if (!items.length) {
      list.innerHTML = '<div class="muted">No notes yet.</div>';
      return;
    }
    list.innerHTML = items
      .map((n) => {
        const by = n?.created_by_email ? ` · ${escapeHtml(n.created_by_email)}` : '';
        const del =
          n?.can_delete === false
            ? ''
            : `<button type="button" class="icon-btn icon-btn-small" title="Delete note" data-action="deleteNote"
                data-agent-id="${escapeHtml(agentId)}"
                data-note-id="${escapeHtml(n?.id)}"><i class="bi bi-trash"></i></button>`;
        return `<div class="agent-note"
            ><div class="agent-note-text">${escapeHtml(n?.content)}</div
            ><div class="agent-note-meta muted"
          >${escapeHtml(formatRelativeTime(n?.created_at, app.clock.now()))}${by}${del}</div
        ></div>`;
      })
      .join('');
  } catch (err) {
    if (seq === m.notesSeq) list.innerHTML = `<div class="agent-error">${escapeHtml(friendlyError(err))}</div>`;
  }
}

export async function addNoteSubmit(app) {
  const input = byId(app, 'agent-note-input');
  const errorLine = byId(app, 'agent-notes-error');
  const text = (input?.value ?? '').trim();
  if (!text) {
    errorLine.textContent = 'Note text is required.';
    return;
  }
  const btn = byId(app, 'agent-note-submit');
  btn.disabled = true;
  btn.textContent = 'Saving…';
  try {
    await invoke(app, 'create_agent_note', { agentId: agentsState(app).notesAgentId, text });
    input.value = '';
    errorLine.textContent = '';
    await loadAgentNotes(app);
  } catch (err) {
    errorLine.textContent = friendlyError(err, 'Could not add the note.');
  } finally {
    btn.disabled = false;
    btn.textContent = 'Add Note';
  }
}

export async function deleteNote(app, agentId, noteId) {
  try {
    await invoke(app, 'delete_agent_note', { agentId, noteId });
    await loadAgentNotes(app);
  } catch (err) {
    showToast(app, `Failed to delete note: ${errorText(err)}`, 'error');
  }
}

// Add agent -----------------------------------------------------------------------------------------

const CREATE_MODAL = `<div class="modal-panel" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Add Agent</h3
      ><button type="button" class="modal-close" data-action="closeModal" data-modal="modal-create-agent"
          aria-label="Close">✕</button
  ></div>
  <div class="modal-body agent-form">
    <label>Agent Name<input id="create-agent-name" type="text" placeholder="e.g. Sales Assistant" autocomplete="off"
        data-on-input="createAgentNameInput"></label>
    <label>Bot Username<input id="create-agent-username" type="text" placeholder="e.g. sales_assistant_bot"
        autocomplete="off" data-on-input="createAgentUsernameInput" data-on-focusin="createAgentUsernameFocus"></label>
    <div class="muted agent-hint">Telegram username for the bot. Must end in _bot.</div>
    <div class="agent-field-label">Roles</div><div id="create-agent-roles"></div>
    <label>What should this agent do?<textarea id="create-agent-desc" rows="3"></textarea></label>
    <div id="create-agent-error" class="agent-error"></div>
  </div>
  <div class="modal-foot">
    <button type="button" class="btn btn-ghost" data-action="closeModal" data-modal="modal-create-agent">Cancel</button>
    <button id="create-agent-submit" type="button" class="btn btn-primary"
        data-action="submitCreateAgent">Create Agent</button>
  </div>
</div>`;

export function openCreateAgentModal(app) {
  const modal = ensureDialog(app, 'modal-create-agent', CREATE_MODAL);
  for (const id of ['create-agent-name', 'create-agent-username', 'create-agent-desc']) byId(app, id).value = '';
  byId(app, 'create-agent-error').replaceChildren();
  byId(app, 'create-agent-roles').innerHTML = chipsHtml('create-agent-roles-value', []);
  agentsState(app).usernameTyped = false;
  showDialog(modal);
}

export function onCreateAgentNameInput(app) {
  if (agentsState(app).usernameTyped) return;
  byId(app, 'create-agent-username').value = suggestBotUsername(byId(app, 'create-agent-name').value);
}

function showCreateError(app, err) {
  const line = byId(app, 'create-agent-error');
  line.replaceChildren();
  const text = errorText(err);
  if (text === 'TELEGRAM_REQUIRED') {
    line.append('You need to link your Telegram account first. ');
    const link = app.doc.createElement('a');
    link.href = '#';
    link.textContent = 'Link Telegram';
    link.setAttribute('data-action', 'agentsLinkTelegram');
    line.append(link);
  } else if (text.startsWith('QUANTITY_CONFIRM:')) {
    const parts = text.split(':');
    const current = parts[1] || '?';
    const required = parts[2] || '?';
    line.textContent = `This will increase your subscription from ${current} to ${required} agents. Please confirm on the dashboard.`;
  } else {
    line.textContent = text;
  }
}

export async function submitCreateAgent(app) {
  const line = byId(app, 'create-agent-error');
  const name = byId(app, 'create-agent-name').value.trim();
  const username = byId(app, 'create-agent-username').value.trim().replace(/^@/, '');
  if (!name) {
    line.textContent = 'Agent name is required.';
    return;
  }
  if (!username) {
    line.textContent = 'Bot username is required.';
    return;
  }
  const desc = byId(app, 'create-agent-desc').value.trim();
  const args = {
    name,
    suggestedUsername: username,
    roleSlugs: readRoles(byId(app, 'create-agent-roles-value')),
    confirmQuantityIncrease: false,
  };
  if (desc) args.functionalityDescriptor = desc;
  const btn = byId(app, 'create-agent-submit');
  btn.disabled = true;
  btn.textContent = 'Creating…';
  try {
    const reply = await invoke(app, 'request_managed_bot_agent', args);
    hideDialog(byId(app, 'modal-create-agent'));
    const link = reply?.creationLink ?? reply?.creation_link;
    if (link) {
      // The prompts are in the browser: the toast says to follow them only once it opened.
      if (await openExternalUrl(app, link))
        showToast(app, 'Follow the Telegram prompts to finish creating your agent.', 'info');
      else showToast(app, 'Could not open your browser to finish creating the agent.', 'error');
      const requestId = reply?.requestId ?? reply?.request_id;
      if (requestId) pollAgentCreation(app, requestId);
    }
  } catch (err) {
    showCreateError(app, err);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Create Agent';
  }
}

export function stopAgentPoll(app) {
  const m = agentsState(app);
  if (m.createPollTimer !== null) app.clock.clearTimeout(m.createPollTimer);
  m.createPollTimer = null;
  m.poll = null;
}

// A tick every 5 s, each scheduled before its request is answered, so a slow reply can overlap the next.
export function pollAgentCreation(app, requestId) {
  stopAgentPoll(app);
  const m = agentsState(app);
  const poll = { count: 0 };
  m.poll = poll;
  const live = () => m.poll === poll;
  const schedule = () => {
    m.createPollTimer = app.clock.setTimeout(tick, POLL_MS);
  };
  const tick = () => {
    if (!live()) return;
    poll.count += 1;
    if (poll.count > POLL_LIMIT) {
      stopAgentPoll(app);
      return;
    }
    schedule();
    invoke(app, 'poll_managed_bot_request', { requestId }).then(
      async (reply) => {
        if (!live()) return;
        if (reply?.status === 'completed' || reply?.team_agent) {
          stopAgentPoll(app);
          showToast(app, 'New agent created and ready!', 'success');
          await loadAgents(app);
          redrawIfCurrent(app);
        } else if (reply?.status === 'error') {
          stopAgentPoll(app);
          showToast(app, `Agent creation failed: ${reply?.error_message || 'Unknown error'}`, 'error');
        }
      },
      () => {
        // The poll goes on.
      },
    );
  };
  schedule();
}

const agentArgs = (el) => [el.getAttribute('data-agent-id'), el.getAttribute('data-agent-name') || ''];

export const AGENT_ACTIONS = {
  refreshAgents: (app) => refreshAgents(app),
  openAddAgentWeb: (app) => openAddAgentWeb(app),
  toggleAgentMenu: (app, el, e) => toggleAgentMenu(app, e, el.getAttribute('data-agent-id')),
  openRepurposeModal: (app, el) => openRepurposeModal(app, el.getAttribute('data-agent-id')),
  submitRepurpose: (app) => submitRepurpose(app),
  confirmDestroyAgent: (app, el) => confirmAgentAction(app, 'destroy', ...agentArgs(el)),
  confirmRepairAgent: (app, el) => confirmAgentAction(app, 'repair', ...agentArgs(el)),
  confirmResetAgent: (app, el) => confirmAgentAction(app, 'reset', ...agentArgs(el)),
  confirmRebootAgent: (app, el) => confirmAgentAction(app, 'reboot', ...agentArgs(el)),
  openNotesModal: (app, el) => openNotesModal(app, el.getAttribute('data-agent-id')),
  addNoteSubmit: (app) => addNoteSubmit(app),
  agentNoteKey: (app, _el, e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      return addNoteSubmit(app);
    }
    return undefined;
  },
  deleteNote: (app, el) => deleteNote(app, el.getAttribute('data-agent-id'), el.getAttribute('data-note-id')),
  openCreateAgentModal: (app) => openCreateAgentModal(app),
  submitCreateAgent: (app) => submitCreateAgent(app),
  createAgentNameInput: (app) => onCreateAgentNameInput(app),
  createAgentUsernameInput: (app) => {
    agentsState(app).usernameTyped = true;
  },
  // The suggestion is offered whole: the first keystroke replaces it instead of adding to it. A click
  // would put the caret back at its point on mouse-up, so that one mouse-up keeps the selection.
  createAgentUsernameFocus: (app, el) => {
    if (agentsState(app).usernameTyped || !el.value) return;
    el.select();
    el.addEventListener('mouseup', (e) => e.preventDefault(), { once: true });
  },
  toggleRoleChip: (app, el) => {
    const row = el.closest('.role-chips');
    const field = row && app.doc.getElementById(row.getAttribute('data-field'));
    if (row && field) toggleRoleChip(app, row, field, el.getAttribute('data-role'));
  },
  agentsLinkTelegram: (app, _el, e) => {
    e?.preventDefault?.();
    hideDialog(byId(app, 'modal-create-agent'));
    return openExternalUrl(app, webAppUrl(app, '/app/telegram/link'));
  },
};

export const agentsScreen = { render: renderAgentsScreen };
