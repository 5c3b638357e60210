// The composer's mention menu: "@" followed by a few characters searches tasks, pages, files,
// repositories and stash items; picking one puts an atomic chip in the text. Also the chip that the
// first Backspace arms and the second removes.
import { escapeHtml } from '../kit/text.js';
import { enc, quickChatApi, mentionIcon, mentionName, cleanLabel } from './state.js';

export const MENTION_QUIET_MS = 140;
export const MAX_QUERY = 40;

const qcOf = (app) => app.state.quickChat;
const byId = (app, id) => app.doc.getElementById(id);

// The "@" query before a collapsed caret inside a text node of the input, or null.
export function mentionQuery(text, caret) {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  if (at > 0 && !/[\s\u00a0]/.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (query.length > MAX_QUERY || query.includes('\n')) return null;
  return { start: at, query };
}

function caretInInput(app) {
  const sel = app.win.getSelection?.();
  const input = byId(app, 'qc-input');
  if (!sel || !input || sel.rangeCount === 0 || !sel.isCollapsed) return null;
  const node = sel.anchorNode;
  if (!node || node.nodeType !== 3 || !input.contains(node)) return null;
  return { node, offset: sel.anchorOffset };
}

export function closeMention(app) {
  const m = qcOf(app).mention;
  m.open = false;
  m.items = [];
  m.active = -1;
  m.range = null;
  m.reqId++;
  if (m.timer != null) app.clock.clearTimeout(m.timer);
  m.timer = null;
  byId(app, 'qc-mention-menu')?.classList.add('hidden');
}

export function mentionStep(app) {
  const caret = caretInInput(app);
  const found = caret ? mentionQuery(caret.node.nodeValue ?? '', caret.offset) : null;
  if (!found) {
    if (qcOf(app).mention.open) closeMention(app);
    return;
  }
  const m = qcOf(app).mention;
  m.open = true;
  m.range = { node: caret.node, start: found.start, end: caret.offset };
  if (!m.items.length) drawMention(app, true);
  if (m.timer != null) app.clock.clearTimeout(m.timer);
  const seq = ++m.reqId;
  m.timer = app.clock.setTimeout(async () => {
    m.timer = null;
    let results = [];
    let recent = false;
    try {
      const reply = await quickChatApi(app, 'GET', `/app/quick-chat/mentions?types=task,page,file,repo,stash&q=${enc(found.query)}`);
      results = Array.isArray(reply?.results) ? reply.results : [];
      recent = reply?.recent === true;
    } catch {
      results = [];
    }
    if (seq !== m.reqId || !m.open) return;
    if (!results.length) {
      closeMention(app);
      return;
    }
    m.items = results;
    m.recent = recent;
    m.active = 0;
    drawMention(app, false);
  }, MENTION_QUIET_MS);
}

function drawMention(app, searching) {
  const m = qcOf(app).mention;
  const menu = byId(app, 'qc-mention-menu');
  const list = byId(app, 'qc-mention-list');
  if (!menu || !list) return;
  menu.classList.remove('hidden');
  if (searching) {
    list.innerHTML = '<div class="qc-mention-note muted">Searching…</div>';
    return;
  }
  const head = m.recent ? '<div class="qc-mention-heading">Recent</div>' : '';
  list.innerHTML = head + m.items
    .map((r, i) => `<div class="qc-mention-row${i === m.active ? ' active' : ''}" data-on-pointerdown="quickChatSelectMention" data-index="${i}"><i class="bi ${mentionIcon(r.type)}"></i><span class="qc-mention-text"><span>${escapeHtml(r.label)}</span><span class="muted">${escapeHtml(mentionName(r.type))}${r.sublabel ? ` · ${escapeHtml(r.sublabel)}` : ''}</span></span></div>`)
    .join('');
}

export function selectMention(app, index) {
  const m = qcOf(app).mention;
  const item = m.items[index];
  const range = m.range;
  const input = byId(app, 'qc-input');
  if (!item || !range || !input || !range.node.parentNode) {
    closeMention(app);
    return;
  }
  const doc = app.doc;
  const label = cleanLabel(item.label);
  const chip = doc.createElement('span');
  chip.className = 'qc-chip';
  chip.contentEditable = 'false';
  chip.setAttribute('contenteditable', 'false');
  chip.setAttribute('data-type', item.type || 'task');
  chip.setAttribute('data-id', item.id ?? '');
  chip.setAttribute('data-label', label);
  chip.title = label;
  const icon = doc.createElement('i');
  icon.className = `bi ${mentionIcon(item.type)}`;
  chip.append(icon, doc.createTextNode(label));
  const text = range.node.nodeValue ?? '';
  const after = doc.createTextNode(` ${text.slice(range.end)}`);
  range.node.nodeValue = text.slice(0, range.start);
  range.node.after(chip, after);
  const sel = app.win.getSelection?.();
  if (sel && doc.createRange) {
    const r = doc.createRange();
    r.setStart(after, 1);
    r.collapse(true);
    sel.removeAllRanges();
    sel.addRange(r);
  }
  input.focus?.();
  closeMention(app);
}

// Keys while the menu is open; answers true when the key was used.
export function mentionKey(app, e) {
  const m = qcOf(app).mention;
  if (!m.open) return false;
  const n = m.items.length;
  if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && n) {
    e.preventDefault();
    m.active = (m.active + (e.key === 'ArrowDown' ? 1 : -1) + n) % n;
    drawMention(app, false);
    return true;
  }
  if ((e.key === 'Enter' || e.key === 'Tab') && n) {
    e.preventDefault();
    selectMention(app, m.active >= 0 ? m.active : 0);
    return true;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    closeMention(app);
    return true;
  }
  return false;
}

// Backspace right after a chip arms it first, then removes it.
export function chipBackspace(app, e) {
  if (e.key !== 'Backspace') return false;
  const m = qcOf(app).mention;
  if (m.armedChip) {
    e.preventDefault();
    m.armedChip.remove();
    m.armedChip = null;
    return true;
  }
  const input = byId(app, 'qc-input');
  const sel = app.win.getSelection?.();
  if (!input || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const node = sel.anchorNode;
  let chip = null;
  if (node === input) chip = input.childNodes[sel.anchorOffset - 1] ?? null;
  else if (node?.nodeType === 3 && sel.anchorOffset === 0) chip = node.previousSibling;
  if (!chip?.classList?.contains('qc-chip')) return false;
  e.preventDefault();
  chip.classList.add('armed');
  m.armedChip = chip;
  return true;
}

export function disarmChip(app) {
  const m = qcOf(app).mention;
  m.armedChip?.classList.remove('armed');
  m.armedChip = null;
}
