// The composer's writing tools: saved prompt templates and the service's prompt library (one menu),
// Improve prompt with its typing effect and undo, voice input, and the MCP servers menu. Each puts
// text into the composer; none sends.
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { mcpServersRequest } from '../kit/requests.js';
import { dictationAvailable, createDictation } from '../kit/dictation.js';
import { switchPanel, openModal, closeModal, isModalOpen, openGenericConfirm } from '../spine/frame.js';
import { enc, quickChatApi, qcState } from './state.js';
import { closeModelMenu } from './models.js';

export const MENU_TEMPLATES = 10;
export const LIBRARY_WAIT_MS = 200;
export const TYPE_TICK_MS = 16;
export const NAME_FROM_MESSAGE = 48;

const byId = (app, id) => app.doc.getElementById(id);

// Page-level state of the tools, kept beside the chat's record.
function tools(app) {
  const qc = qcState(app);
  if (!qc.tools) {
    qc.tools = {
      library: [],
      libraryPending: false,
      librarySeq: 0,
      libraryTimer: null,
      undoText: null,
      typingTimer: null,
      typingDone: null,
      dictation: null,
      mcpSeq: 0,
    };
  }
  return qc.tools;
}

export function toolbarLeftHtml() {
  return `<div class="qc-tool-wrap">
      <button type="button" id="qc-tmpl-btn" class="qc-tool-btn" data-action="quickChatToggleTemplateMenu"
          title="Prompt templates"><i class="bi bi-bookmark"></i></button>
      <div id="qc-tmpl-menu" class="qc-pop-menu qc-tmpl-menu hidden" role="menu">
        <input type="search" id="qc-tmpl-search" class="qc-tmpl-search" placeholder="Search templates and the library…"
            autocomplete="off" data-on-input="quickChatFilterTemplates">
        <div id="qc-tmpl-list" class="qc-tmpl-list"></div>
        <button type="button" class="qc-menu-foot"
            data-action="quickChatOpenTemplateManage"><i class="bi bi-gear"></i> Manage templates</button>
      </div>
    </div>
    <div class="qc-tool-wrap">
      <button type="button" id="qc-mcp-btn" class="qc-tool-btn" data-action="quickChatToggleMcpMenu"
          title="MCP servers"><i class="bi bi-plug"></i></button>
      <div id="qc-mcp-menu" class="qc-pop-menu qc-mcp-menu hidden" role="menu">
        <div id="qc-mcp-list" class="qc-mcp-list"></div>
        <button type="button" class="qc-menu-foot"
            data-action="quickChatManageMcpServers"><i class="bi bi-gear"></i> Manage servers</button>
      </div>
    </div>`;
}

export function toolbarRightHtml(app) {
  const mic = dictationAvailable(app)
    ? `<button type="button" id="qc-mic" class="icon-btn" data-action="quickChatToggleVoice"
        title="Voice input"><i class="bi bi-mic"></i></button>`
    : '';
  return `<button type="button" id="qc-improve" class="icon-btn" data-action="quickChatImprovePrompt"
      title="Improve prompt"><i class="bi bi-magic"></i></button>${mic}`;
}

export const undoButtonHtml = () =>
  `<button type="button" id="qc-improve-undo" class="qc-improve-undo hidden"
      data-action="quickChatUndoImprove"><i class="bi bi-arrow-counterclockwise"></i> Undo</button>`;

// ---- templates ----

export async function loadTemplates(app, { force = false } = {}) {
  const qc = qcState(app);
  if (qc.templatesLoaded && !force) return qc.templates;
  try {
    const reply = await quickChatApi(app, 'GET', '/app/quick-chat/templates');
    qc.templates = reply?.ok && Array.isArray(reply.templates) ? reply.templates : [];
  } catch {
    // the earlier list stays
  }
  qc.templatesLoaded = true;
  return qc.templates;
}

const byName = (a, b) => String(a?.name ?? '').localeCompare(String(b?.name ?? ''));

function templateRow(t) {
  return `<button type="button" class="qc-tmpl-row" data-action="quickChatRecallTemplate"
      data-id="${escapeHtml(t.id)}"><span class="qc-tmpl-name">${escapeHtml(t.name)}</span></button>`;
}

function libraryRow(p) {
  const desc = p.description ? `<span class="qc-tmpl-desc">${escapeHtml(p.description)}</span>` : '';
  return `<button type="button" class="qc-tmpl-row" data-action="quickChatRecallPublicPrompt"
      data-id="${escapeHtml(p.id)}"><span class="qc-tmpl-name">${escapeHtml(p.name)}</span>${desc}</button>`;
}

export function drawTemplateMenu(app) {
  const list = byId(app, 'qc-tmpl-list');
  if (!list) return;
  const qc = qcState(app);
  const t = tools(app);
  const query = String(byId(app, 'qc-tmpl-search')?.value ?? '')
    .trim()
    .toLowerCase();
  const all = [...(qc.templates ?? [])].sort(byName);
  if (!query) {
    list.innerHTML = all.length
      ? all.slice(0, MENU_TEMPLATES).map(templateRow).join('')
      : `<div class="qc-menu-empty"
      >No templates yet. Hover one of your messages and click the bookmark to save one.</div>`;
    return;
  }
  const has = (v) =>
    String(v ?? '')
      .toLowerCase()
      .includes(query);
  const mine = all.filter((x) => has(x.name) || has(x.content));
  let html = mine.length ? `<div class="qc-menu-section">Your templates</div>${mine.map(templateRow).join('')}` : '';
  html += '<div class="qc-menu-section">Prompt Library</div>';
  if (t.libraryPending) html += '<div class="qc-menu-empty">Searching…</div>';
  else if (t.library.length) html += t.library.map(libraryRow).join('');
  else html += '<div class="qc-menu-empty">No library prompts match.</div>';
  list.innerHTML = html;
}

const templateMenuOpen = (app) => qcState(app).templateMenuOpen === true;

export function closeTemplateMenu(app) {
  qcState(app).templateMenuOpen = false;
  byId(app, 'qc-tmpl-menu')?.classList.add('hidden');
}

export async function toggleTemplateMenu(app) {
  const qc = qcState(app);
  if (templateMenuOpen(app)) {
    closeTemplateMenu(app);
    return;
  }
  closeModelMenu(app);
  closeMcpMenu(app);
  const menu = byId(app, 'qc-tmpl-menu');
  if (!menu) return;
  qc.templateMenuOpen = true;
  menu.classList.remove('hidden');
  const search = byId(app, 'qc-tmpl-search');
  if (search) search.value = '';
  clearLibrary(app);
  app.clock.setTimeout(() => byId(app, 'qc-tmpl-search')?.focus?.(), 30);
  if (qc.templatesLoaded) {
    drawTemplateMenu(app);
    return;
  }
  byId(app, 'qc-tmpl-list').innerHTML = '<div class="qc-menu-empty">Loading…</div>';
  await loadTemplates(app);
  if (templateMenuOpen(app)) drawTemplateMenu(app);
}

function clearLibrary(app) {
  const t = tools(app);
  if (t.libraryTimer != null) app.clock.clearTimeout(t.libraryTimer);
  t.libraryTimer = null;
  t.library = [];
  t.libraryPending = false;
  t.librarySeq += 1;
}

// Each keystroke restarts the wait; only the reply to the latest search is drawn.
export function filterTemplates(app) {
  const t = tools(app);
  const query = String(byId(app, 'qc-tmpl-search')?.value ?? '').trim();
  clearLibrary(app);
  if (query) {
    t.libraryPending = true;
    t.libraryTimer = app.clock.setTimeout(() => {
      t.libraryTimer = null;
      searchLibrary(app, query).catch(() => {});
    }, LIBRARY_WAIT_MS);
  }
  drawTemplateMenu(app);
}

async function searchLibrary(app, query) {
  const t = tools(app);
  const seq = ++t.librarySeq;
  let prompts = [];
  try {
    const reply = await quickChatApi(app, 'GET', `/app/quick-chat/prompt-library?q=${enc(query)}`);
    prompts = reply?.ok && Array.isArray(reply.prompts) ? reply.prompts : [];
  } catch {
    prompts = [];
  }
  if (seq !== t.librarySeq) return;
  t.library = prompts;
  t.libraryPending = false;
  if (templateMenuOpen(app)) drawTemplateMenu(app);
}

// ---- inserting, improving and undoing ----

// The composer is drawn above this module; the entry module hands its operations in through qc.wire.
const composerText = (app) => qcState(app).wire.composerText(app);
const setComposer = (app, text) => qcState(app).wire.setComposer(app, text);
const refreshComposer = (app) => qcState(app).wire.refreshComposer(app);

function showUndo(app, on) {
  byId(app, 'qc-improve-undo')?.classList.toggle('hidden', !on);
}

export function forgetUndo(app) {
  tools(app).undoText = null;
  showUndo(app, false);
}

export function insertText(app, text, toast) {
  closeTemplateMenu(app);
  const before = composerText(app);
  stopTyping(app);
  tools(app).undoText = before;
  setComposer(app, text);
  showUndo(app, before.trim() !== '');
  showToast(app, toast, 'success');
}

export function recallTemplate(app, id) {
  const t = (qcState(app).templates ?? []).find((x) => String(x.id) === String(id));
  if (t) insertText(app, String(t.content ?? ''), 'Template inserted');
}

export function recallPublicPrompt(app, id) {
  const p = tools(app).library.find((x) => String(x.id) === String(id));
  if (p) insertText(app, String(p.prompt ?? ''), 'Prompt inserted');
}

// A library prompt by id (the search palette's prompt results): fetched, then inserted on the Chats screen.
export async function insertPrompt(app, id) {
  let reply;
  try {
    reply = await quickChatApi(app, 'GET', `/app/quick-chat/prompt-library/${enc(id)}`);
  } catch {
    return;
  }
  const text = reply?.prompt?.prompt;
  if (!reply?.ok || typeof text !== 'string') return;
  if (app.state.panel !== 'quickChat' || !byId(app, 'qc-input')) switchPanel(app, 'quickChat');
  insertText(app, text, 'Prompt inserted');
}

// Ends a running typing effect where it is (a new text for the composer replaces it).
export function stopTyping(app) {
  const t = tools(app);
  if (t.typingTimer != null) app.clock.clearTimeout(t.typingTimer);
  t.typingTimer = null;
  t.typingText = null;
  const done = t.typingDone;
  t.typingDone = null;
  done?.();
}

// Ends a running typing effect as if it had run to its end: the whole improved text, and its undo.
export function finishTyping(app) {
  const t = tools(app);
  const text = t.typingText;
  if (t.typingTimer == null || text == null) return;
  stopTyping(app);
  putPlain(app, text);
  showUndo(app, true);
}

function putPlain(app, text) {
  const input = byId(app, 'qc-input');
  if (!input) return;
  input.textContent = text;
  refreshComposer(app);
  caretToEnd(app, input);
}

function caretToEnd(app, input) {
  const sel = app.win.getSelection?.();
  if (!sel || !app.doc.createRange) return;
  const r = app.doc.createRange();
  r.selectNodeContents(input);
  r.collapse(false);
  sel.removeAllRanges();
  sel.addRange(r);
}

// Reveals the text a slice every tick; resolves when it is all shown or the effect is stopped.
export function typeOut(app, text) {
  const t = tools(app);
  stopTyping(app);
  const step = Math.max(1, Math.ceil(text.length / 120));
  let shown = 0;
  putPlain(app, '');
  return new Promise((resolve) => {
    t.typingDone = resolve;
    t.typingText = text;
    const tick = () => {
      shown = Math.min(text.length, shown + step);
      putPlain(app, text.slice(0, shown));
      if (shown >= text.length) {
        t.typingTimer = null;
        t.typingDone = null;
        t.typingText = null;
        showUndo(app, true);
        resolve();
        return;
      }
      t.typingTimer = app.clock.setTimeout(tick, TYPE_TICK_MS);
    };
    t.typingTimer = app.clock.setTimeout(tick, TYPE_TICK_MS);
  });
}

export async function improvePrompt(app) {
  const btn = byId(app, 'qc-improve');
  if (!btn || btn.classList.contains('is-busy')) return;
  const text = composerText(app).trim();
  if (!text) {
    showToast(app, 'Type a prompt first.', 'info');
    return;
  }
  stopVoice(app);
  forgetUndo(app);
  btn.classList.add('is-busy');
  try {
    const reply = await quickChatApi(app, 'POST', '/app/quick-chat/improve-prompt', {
      prompt: text,
      conversationId: qcState(app).conversationId ?? null,
    });
    if (typeof reply?.improved !== 'string' || !reply.improved) throw new Error('Could not improve the prompt');
    tools(app).undoText = text;
    await typeOut(app, reply.improved);
  } catch (err) {
    showToast(app, err?.message || 'Could not improve the prompt', 'error');
  } finally {
    btn.classList.remove('is-busy');
  }
}

export function undoImprove(app) {
  const t = tools(app);
  stopTyping(app);
  if (t.undoText === null) return;
  putPlain(app, t.undoText);
  byId(app, 'qc-input')?.focus?.();
  forgetUndo(app);
}

// ---- voice input ----

function dictation(app) {
  const t = tools(app);
  if (!t.dictation) {
    t.dictation = createDictation(app, {
      continuous: false,
      onText: (text) => insertAtCaret(app, text),
      onChange: (on) => byId(app, 'qc-mic')?.classList.toggle('recording', on),
    });
  }
  return t.dictation;
}

export const toggleVoice = (app) => dictation(app).toggle();

export function stopVoice(app) {
  tools(app).dictation?.stop();
}

function insertAtCaret(app, text) {
  const input = byId(app, 'qc-input');
  if (!input) return;
  const piece = (composerText(app).trim() ? ' ' : '') + text;
  const node = app.doc.createTextNode(piece);
  const sel = app.win.getSelection?.();
  const range = sel?.rangeCount ? sel.getRangeAt(0) : null;
  if (range && input.contains(range.commonAncestorContainer)) {
    range.deleteContents();
    range.insertNode(node);
  } else input.appendChild(node);
  input.focus?.();
  if (sel && app.doc.createRange) {
    const r = app.doc.createRange();
    r.setStartAfter(node);
    r.collapse(true);
    sel.removeAllRanges();
    sel.addRange(r);
  }
  refreshComposer(app);
}

// ---- template dialogs ----

export function firstLineName(content) {
  return String(content ?? '')
    .split('\n')[0]
    .trim()
    .slice(0, NAME_FROM_MESSAGE);
}

function openTemplateDialog(app, { title, name, content, button, editingId }) {
  const qc = qcState(app);
  qc.templateEditingId = editingId;
  byId(app, 'modal-qc-template-title').textContent = title;
  byId(app, 'qc-tmpl-name').value = name;
  byId(app, 'qc-tmpl-content').value = content;
  const save = byId(app, 'qc-tmpl-save-btn-modal');
  save.textContent = button;
  save.disabled = false;
  openModal(app, 'modal-qc-template');
  app.clock.setTimeout(() => {
    const field = byId(app, 'qc-tmpl-name');
    field?.focus?.();
    field?.select?.();
  }, 40);
}

export function saveAsTemplate(app, index) {
  const m = qcState(app).messages[index];
  if (!m || m.role !== 'user') return;
  const content = String(m.content ?? '');
  openTemplateDialog(app, {
    title: 'Save as template',
    name: firstLineName(content),
    content,
    button: 'Save',
    editingId: null,
  });
}

export function openTemplateEdit(app, id) {
  const t = (qcState(app).templates ?? []).find((x) => String(x.id) === String(id));
  if (!t) return;
  openTemplateDialog(app, {
    title: 'Edit template',
    name: String(t.name ?? ''),
    content: String(t.content ?? ''),
    button: 'Save changes',
    editingId: t.id,
  });
}

export async function saveTemplate(app) {
  const qc = qcState(app);
  const nameField = byId(app, 'qc-tmpl-name');
  const contentField = byId(app, 'qc-tmpl-content');
  const btn = byId(app, 'qc-tmpl-save-btn-modal');
  if (!nameField || !contentField || btn?.disabled) return;
  const name = nameField.value.trim();
  const content = contentField.value.trim();
  if (!name) {
    showToast(app, 'Give your template a name.', 'info');
    nameField.focus?.();
    return;
  }
  if (!content) {
    showToast(app, 'Template content can’t be empty.', 'info');
    contentField.focus?.();
    return;
  }
  const editing = qc.templateEditingId;
  btn.disabled = true;
  try {
    if (editing != null) await quickChatApi(app, 'PUT', `/app/quick-chat/templates/${enc(editing)}`, { name, content });
    else await quickChatApi(app, 'POST', '/app/quick-chat/templates', { name, content });
    closeModal(app, 'modal-qc-template');
    qc.templateEditingId = null;
    showToast(app, editing != null ? 'Template updated' : 'Template saved', 'success');
    await loadTemplates(app, { force: true });
    if (isModalOpen(app, 'modal-qc-templates-manage')) drawManageList(app);
  } catch (err) {
    showToast(app, err?.message || 'Could not save the template', 'error');
  } finally {
    btn.disabled = false;
  }
}

function drawManageList(app) {
  const list = byId(app, 'qc-tmpl-manage-list');
  if (!list) return;
  const all = qcState(app).templates ?? [];
  if (!all.length) {
    list.innerHTML = `<p class="muted">You haven’t saved any templates yet.</p
        ><p class="muted small">Hover one of your messages and click the bookmark icon to save one.</p>`;
    return;
  }
  list.innerHTML = all
    .map((t) => {
      const id = escapeHtml(t.id);
      const preview = String(t.content ?? '')
        .replace(/\s+/g, ' ')
        .trim();
      return `<div class="qc-tmpl-manage-row"
          ><div class="qc-tmpl-manage-text"
            ><div class="qc-tmpl-name">${escapeHtml(t.name)}</div
            ><div class="qc-tmpl-preview muted small">${escapeHtml(preview)}</div
        ></div>
      <button type="button" class="btn btn-ghost btn-small" data-action="quickChatOpenTemplateEdit"
          data-id="${id}">Edit</button>
      <button type="button" class="btn btn-ghost btn-small tone-danger" data-action="quickChatConfirmDeleteTemplate"
          data-id="${id}">Delete</button></div>`;
    })
    .join('');
}

export async function openTemplateManage(app) {
  closeTemplateMenu(app);
  const list = byId(app, 'qc-tmpl-manage-list');
  if (list) list.innerHTML = '<p class="muted">Loading…</p>';
  openModal(app, 'modal-qc-templates-manage');
  await loadTemplates(app, { force: true });
  drawManageList(app);
}

export function confirmDeleteTemplate(app, id) {
  const t = (qcState(app).templates ?? []).find((x) => String(x.id) === String(id));
  if (!t) return;
  openGenericConfirm(app, 'Delete template?', `Delete "${t.name}"? This can’t be undone.`, async () => {
    try {
      await quickChatApi(app, 'DELETE', `/app/quick-chat/templates/${enc(t.id)}`);
      showToast(app, 'Template deleted', 'success');
      await loadTemplates(app, { force: true });
      drawManageList(app);
    } catch (err) {
      showToast(app, err?.message || 'Could not delete the template', 'error');
    }
  });
}

// ---- MCP servers ----

const mcpMenuOpen = (app) => qcState(app).mcpMenuOpen === true;

export function closeMcpMenu(app) {
  qcState(app).mcpMenuOpen = false;
  byId(app, 'qc-mcp-menu')?.classList.add('hidden');
}

function statusClass(status) {
  if (status === 'ok') return 'is-ok';
  if (status === 'error') return 'is-error';
  return 'is-unknown';
}

function mcpRow(s) {
  const count = Number(s?.toolCount) || 0;
  const tools = count > 0 ? `<span class="qc-mcp-tools"><i class="bi bi-tools"></i>${count}</span>` : '';
  const off = count > 0 ? '' : ' disabled title="No tools cached — run a connection test"';
  return `<button type="button" class="qc-mcp-row" data-action="quickChatOpenMcpTools" data-id="${escapeHtml(s?.id)}"
      data-name="${escapeHtml(s?.name)}"${off}><span class="qc-mcp-dot ${statusClass(s?.lastStatus)}"></span
      ><span class="qc-mcp-name">${escapeHtml(s?.name)}</span>${tools}</button>`;
}

export async function toggleMcpMenu(app) {
  const qc = qcState(app);
  if (mcpMenuOpen(app)) {
    closeMcpMenu(app);
    return;
  }
  closeModelMenu(app);
  closeTemplateMenu(app);
  const menu = byId(app, 'qc-mcp-menu');
  if (!menu) return;
  qc.mcpMenuOpen = true;
  menu.classList.remove('hidden');
  const list = byId(app, 'qc-mcp-list');
  list.innerHTML = '<div class="qc-menu-empty">Loading…</div>';
  const seq = ++tools(app).mcpSeq;
  let html;
  try {
    const reply = await mcpServersRequest(app, 'GET', '/app/mcp-servers/list');
    const servers = Array.isArray(reply?.servers) ? reply.servers : [];
    html = servers.length ? servers.map(mcpRow).join('') : '<div class="qc-menu-empty">No MCP servers yet.</div>';
  } catch {
    html = '<div class="qc-menu-empty">Could not load servers.</div>';
  }
  if (mcpMenuOpen(app) && seq === tools(app).mcpSeq) list.innerHTML = html;
}

export function openMcpTools(app, id, name) {
  closeMcpMenu(app);
  return app.screens.mcp.viewTools(id, name);
}

export function manageMcpServers(app) {
  closeMcpMenu(app);
  switchPanel(app, 'mcpServers');
}

// The page's clicks: each menu closes when a click lands outside it and its button.
export function closeToolMenusOutside(app, target) {
  if (mcpMenuOpen(app) && !target.closest('#qc-mcp-menu') && !target.closest('#qc-mcp-btn')) closeMcpMenu(app);
  if (templateMenuOpen(app) && !target.closest('#qc-tmpl-menu') && !target.closest('#qc-tmpl-btn'))
    closeTemplateMenu(app);
}

export const TOOL_ACTIONS = {
  quickChatToggleTemplateMenu: (app, _el, e) => {
    e?.stopPropagation?.();
    return toggleTemplateMenu(app);
  },
  quickChatFilterTemplates: (app) => filterTemplates(app),
  quickChatRecallTemplate: (app, el) => recallTemplate(app, el.getAttribute('data-id')),
  quickChatRecallPublicPrompt: (app, el) => recallPublicPrompt(app, el.getAttribute('data-id')),
  quickChatSaveAsTemplate: (app, el) => saveAsTemplate(app, Number(el.getAttribute('data-msg'))),
  quickChatOpenTemplateEdit: (app, el) => openTemplateEdit(app, el.getAttribute('data-id')),
  quickChatSaveTemplate: (app) => saveTemplate(app),
  quickChatOpenTemplateManage: (app) => openTemplateManage(app),
  quickChatConfirmDeleteTemplate: (app, el) => confirmDeleteTemplate(app, el.getAttribute('data-id')),
  quickChatImprovePrompt: (app) => improvePrompt(app),
  quickChatUndoImprove: (app) => undoImprove(app),
  quickChatToggleVoice: (app) => toggleVoice(app),
  quickChatToggleMcpMenu: (app, _el, e) => {
    e?.stopPropagation?.();
    return toggleMcpMenu(app);
  },
  quickChatOpenMcpTools: (app, el) => openMcpTools(app, el.getAttribute('data-id'), el.getAttribute('data-name')),
  quickChatManageMcpServers: (app) => manageMcpServers(app),
};
