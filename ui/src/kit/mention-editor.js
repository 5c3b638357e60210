// The mention editor over an editable box (the chat's composer, a task's description and comment
// box): "@" at the start of a text or after a blank opens a search of tasks, pages, files,
// repositories and stash items; the chosen result becomes a chip, stored in the text as its token.
// Its menu is its own, in fixed position under the box (above it when there is no room).
import { escapeHtml } from './text.js';
import { quickChatRequest, percentEncode as enc } from './requests.js';
import { placePopover, popoverHost } from './popover.js';
import { CHIP_CLASS, cleanLabel, mentionIcon, mentionName, readMentionBox, textToChipsHtml } from './mentions.js';

export const MENTION_QUIET_MS = 140;
export const MAX_QUERY = 40;
const BLUR_CLOSE_MS = 150;
const ALL_TYPES = 'task,page,file,repo,stash';

// The "@" query before a collapsed caret at `caret` in a text, or null.
export function mentionQuery(text, caret) {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  if (at > 0 && !/[\s\u00a0]/.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (query.length > MAX_QUERY || query.includes('\n')) return null;
  return { start: at, query };
}

// options: boxId, menuId (default "<boxId>-mentions") and listId ("<menuId>-list"), types,
// onChoose(result) after a chip was put in, emptyClass (the box's class while it is empty, which
// shows its placeholder).
export function createMentionEditor(app, options) {
  const o = { types: ALL_TYPES, onChoose: () => {}, emptyClass: 'mention-empty', ...options };
  const menuId = o.menuId ?? `${o.boxId}-mentions`;
  const listId = o.listId ?? `${menuId}-list`;
  const doc = app.doc;
  const st = { open: false, items: [], recent: false, active: -1, range: null, seq: 0, timer: null, blurTimer: null };
  let stopPlacing = () => {};
  let unlisten = () => {};

  const box = () => doc.getElementById(o.boxId);
  const menuEl = () => doc.getElementById(menuId);

  function ensureMenu(at) {
    let el = menuEl();
    if (el) return el;
    el = doc.createElement('div');
    el.id = menuId;
    el.className = 'qc-mention-menu mention-menu-floating hidden';
    el.innerHTML = `<div id="${listId}" class="qc-mention-list"></div>`;
    // A press on the menu keeps the focus in the box; a click chooses.
    el.addEventListener('mousedown', (e) => e.preventDefault());
    el.addEventListener('click', (e) => {
      const row = e.target.closest?.('[data-index]');
      if (row) choose(Number(row.getAttribute('data-index')));
    });
    popoverHost(at).appendChild(el);
    return el;
  }

  function caretInBox() {
    const sel = app.win.getSelection?.();
    const b = box();
    if (!sel || !b || sel.rangeCount === 0 || !sel.isCollapsed) return null;
    const node = sel.anchorNode;
    if (!node || node.nodeType !== 3 || !b.contains(node)) return null;
    return { node, offset: sel.anchorOffset };
  }

  function isEmpty() {
    const b = box();
    return !b || (readMentionBox(b).text.trim() === '' && !b.querySelector(`.${CHIP_CLASS}`));
  }

  function refreshEmpty() {
    box()?.classList.toggle(o.emptyClass, isEmpty());
  }

  function close() {
    st.open = false;
    st.items = [];
    st.active = -1;
    st.range = null;
    st.seq++;
    if (st.timer != null) app.clock.clearTimeout(st.timer);
    st.timer = null;
    menuEl()?.classList.add('hidden');
    stopPlacing();
    stopPlacing = () => {};
    unlisten();
    unlisten = () => {};
  }

  function draw(searching) {
    const list = doc.getElementById(listId);
    if (!list) return;
    if (searching) {
      list.innerHTML = '<div class="qc-mention-note muted">Searching…</div>';
      return;
    }
    const head = st.recent ? '<div class="qc-mention-heading">Recent</div>' : '';
    list.innerHTML =
      head +
      st.items
        .map(
          (r, i) =>
            `<div class="qc-mention-row${i === st.active ? ' active' : ''}"
                data-index="${i}"><i class="bi ${mentionIcon(r.type)}"></i><span class="qc-mention-text"
                  ><span>${escapeHtml(r.label)}</span
                  ><span class="muted"
                >${escapeHtml(mentionName(r.type))}${r.sublabel ? ` · ${escapeHtml(r.sublabel)}` : ''}</span></span
            ></div>`,
        )
        .join('');
    list.querySelector('.qc-mention-row.active')?.scrollIntoView?.({ block: 'nearest' });
  }

  function show() {
    const b = box();
    const el = ensureMenu(b);
    if (!el.classList.contains('hidden')) return;
    el.classList.remove('hidden');
    el.style.minWidth = `${Math.max(240, b.getBoundingClientRect?.().width ?? 0)}px`;
    stopPlacing = placePopover(b, el, {
      placement: 'bottom-start',
      gap: 4,
      margin: 8,
      fallbackPlacements: ['top-start'],
    });
    // A scroll of what holds the box (the editor's body) closes the menu.
    const onScroll = (e) => {
      if (e.target?.contains?.(b) && e.target !== el) close();
    };
    app.win.addEventListener('scroll', onScroll, true);
    unlisten = () => app.win.removeEventListener('scroll', onScroll, true);
  }

  function search(query) {
    if (st.timer != null) app.clock.clearTimeout(st.timer);
    const seq = ++st.seq;
    st.timer = app.clock.setTimeout(async () => {
      st.timer = null;
      let results = [];
      let recent = false;
      try {
        const reply = await quickChatRequest(app, 'GET', `/app/quick-chat/mentions?types=${o.types}&q=${enc(query)}`);
        results = Array.isArray(reply?.results) ? reply.results : [];
        recent = reply?.recent === true;
      } catch {
        results = [];
      }
      if (seq !== st.seq || !st.open) return;
      if (!results.length) {
        close();
        return;
      }
      st.items = results;
      st.recent = recent;
      st.active = 0;
      draw(false);
    }, MENTION_QUIET_MS);
  }

  function onInput() {
    refreshEmpty();
    const caret = caretInBox();
    const found = caret ? mentionQuery(caret.node.nodeValue ?? '', caret.offset) : null;
    if (!found) {
      if (st.open) close();
      return;
    }
    st.open = true;
    st.range = { node: caret.node, start: found.start, end: caret.offset };
    show();
    if (!st.items.length) draw(true);
    search(found.query);
  }

  function placeCaretAfter(node, offset) {
    const sel = app.win.getSelection?.();
    if (!sel || !doc.createRange) return;
    const r = doc.createRange();
    r.setStart(node, offset);
    r.collapse(true);
    sel.removeAllRanges();
    sel.addRange(r);
  }

  function choose(index) {
    const item = st.items[index];
    const range = st.range;
    const b = box();
    if (!item || !range || !b || !range.node.parentNode) {
      close();
      return;
    }
    const label = cleanLabel(item.label);
    const holder = doc.createElement('span');
    holder.innerHTML = textToChipsHtml(`@[${mentionName(item.type)}: ${label}]`, [
      { type: item.type || 'task', id: item.id },
    ]);
    const chip = holder.firstChild;
    const text = range.node.nodeValue ?? '';
    const after = doc.createTextNode(` ${text.slice(range.end)}`);
    range.node.nodeValue = text.slice(0, range.start);
    range.node.after(chip, after);
    placeCaretAfter(after, 1);
    b.focus?.();
    close();
    refreshEmpty();
    o.onChoose(item);
  }

  // Keys while the menu is open; answers true when the key was the menu's.
  function onKeydown(e) {
    if (!st.open) return false;
    const n = st.items.length;
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && n) {
      e.preventDefault();
      st.active = (st.active + (e.key === 'ArrowDown' ? 1 : -1) + n) % n;
      draw(false);
      return true;
    }
    if ((e.key === 'Enter' || e.key === 'Tab') && n) {
      e.preventDefault();
      choose(st.active >= 0 ? st.active : 0);
      return true;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      return true;
    }
    return false;
  }

  function onBlur() {
    app.clock.clearTimeout(st.blurTimer);
    st.blurTimer = app.clock.setTimeout(close, BLUR_CLOSE_MS);
  }

  // Only the plain text of a paste goes in.
  function onPaste(e) {
    e.preventDefault();
    const text = e.clipboardData?.getData?.('text/plain') ?? '';
    let done = false;
    try {
      done = doc.execCommand?.('insertText', false, text) === true;
    } catch {
      done = false;
    }
    if (!done) {
      const sel = app.win.getSelection?.();
      const node = doc.createTextNode(text);
      if (sel && sel.rangeCount) {
        const r = sel.getRangeAt(0);
        r.deleteContents();
        r.insertNode(node);
        r.setStartAfter(node);
        r.collapse(true);
      } else box()?.appendChild(node);
    }
    onInput();
  }

  // Puts text in at the caret, or at the end when the caret is elsewhere, after a blank when the
  // text before it does not end in one (dictation adds what it heard this way).
  function insertText(text) {
    const b = box();
    if (!b || !text) return;
    const sel = app.win.getSelection?.();
    let at = null;
    if (sel && sel.rangeCount && b.contains(sel.getRangeAt(0).startContainer)) at = sel.getRangeAt(0);
    else {
      at = doc.createRange();
      at.selectNodeContents(b);
      at.collapse(false);
    }
    at.deleteContents();
    const before = doc.createRange();
    before.setStart(b, 0);
    before.setEnd(at.startContainer, at.startOffset);
    const prior = before.toString();
    const node = doc.createTextNode(prior && !/\s$/.test(prior) ? ` ${text}` : text);
    at.insertNode(node);
    placeCaretAfter(node, node.nodeValue.length);
    refreshEmpty();
  }

  function setText(text, mentions = []) {
    const b = box();
    if (!b) return;
    b.innerHTML = textToChipsHtml(text, mentions);
    refreshEmpty();
  }

  function focusEnd() {
    const b = box();
    if (!b) return;
    b.focus?.();
    const sel = app.win.getSelection?.();
    if (sel && doc.createRange) {
      const r = doc.createRange();
      r.selectNodeContents(b);
      r.collapse(false);
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }

  // Wires the box's own events (for a box whose screen does not route them itself).
  function attach() {
    const b = box();
    if (!b || b.dataset.mentions) return;
    b.dataset.mentions = '1';
    b.addEventListener('input', onInput);
    b.addEventListener('keydown', (e) => {
      if (onKeydown(e)) e.stopPropagation();
    });
    b.addEventListener('blur', onBlur);
    b.addEventListener('paste', onPaste);
    refreshEmpty();
  }

  return {
    text: () => readMentionBox(box()).text,
    read: () => readMentionBox(box()),
    setText,
    insertText,
    focus: focusEnd,
    refreshEmpty,
    isEmpty,
    close,
    isOpen: () => st.open,
    onInput,
    onKeydown,
    onBlur,
    onPaste,
    choose,
    attach,
  };
}
