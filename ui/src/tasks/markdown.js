// Markdown of task text and feed previews: rendered by marked, always sanitised by DOMPurify, links
// opened safely, and mention tokens drawn as chips on the text nodes (never spliced into markup).
import { marked } from 'marked';
import createDOMPurify from 'dompurify';
import { escapeHtml } from '../kit/text.js';

const purifiers = new WeakMap();
const TOKEN = /@\[(Task|Page|File|Repo|Stash): ([^\]]*)\]/g;
const MENTION_ICONS = { Task: 'bi-check2-square', Page: 'bi-file-text', File: 'bi-paperclip', Repo: 'bi-github', Stash: 'bi-bookmark' };

function purifier(win) {
  if (!purifiers.has(win)) purifiers.set(win, createDOMPurify(win));
  return purifiers.get(win);
}

const SAFE_URL = /^(https?:|mailto:|#|\/(?!\/))/i;
const DROP = 'script,style,iframe,object,embed,form,input,textarea,button,select,link,meta,base';

// A second, narrow pass after the sanitiser: no handlers, no active elements, only plain links.
function scrub(root) {
  for (const el of root.querySelectorAll(DROP)) el.remove();
  for (const el of root.querySelectorAll('*')) {
    for (const name of el.getAttributeNames()) {
      const lower = name.toLowerCase();
      if (lower.startsWith('on') || lower === 'style' || lower === 'srcset') el.removeAttribute(name);
      else if ((lower === 'href' || lower === 'src' || lower === 'xlink:href' || lower === 'action') && !SAFE_URL.test(String(el.getAttribute(name)).trim())) {
        el.removeAttribute(name);
      }
    }
  }
}

function finish(app, html, { chips }) {
  const purify = purifier(app.win);
  if (!purify.isSupported) throw new Error('no sanitiser');
  let box = app.doc.createElement('div');
  // Wrapped so the sanitiser's parse cannot lose a leading text node; unwrapped again below.
  box.innerHTML = purify.sanitize(`<div>${html}</div>`);
  const only = box.children.length === 1 && box.childNodes.length === 1 ? box.firstElementChild : null;
  if (only && only.tagName === 'DIV' && !only.attributes.length) box = only;
  scrub(box);
  for (const a of box.querySelectorAll('a')) a.setAttribute('rel', 'noopener noreferrer');
  if (chips) drawChips(app, box);
  return box.innerHTML;
}

function drawChips(app, root) {
  const walker = app.doc.createTreeWalker(root, 4);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (TOKEN.test(n.nodeValue)) nodes.push(n);
  for (const node of nodes) {
    TOKEN.lastIndex = 0;
    const text = node.nodeValue;
    const frag = app.doc.createDocumentFragment();
    let at = 0;
    for (const m of text.matchAll(TOKEN)) {
      if (m.index > at) frag.appendChild(app.doc.createTextNode(text.slice(at, m.index)));
      const chip = app.doc.createElement('span');
      chip.className = 'mention-chip';
      chip.title = m[2];
      const icon = app.doc.createElement('i');
      icon.className = `bi ${MENTION_ICONS[m[1]]}`;
      chip.append(icon, app.doc.createTextNode(m[2]));
      frag.appendChild(chip);
      at = m.index + m[0].length;
    }
    if (at < text.length) frag.appendChild(app.doc.createTextNode(text.slice(at)));
    node.replaceWith(frag);
  }
  TOKEN.lastIndex = 0;
}

// A description or a comment: single line breaks kept, chips drawn.
export function renderTaskText(app, text) {
  const source = String(text ?? '');
  try {
    return finish(app, marked.parse(source, { breaks: true, gfm: true, async: false }), { chips: true });
  } catch {
    return escapeHtml(source);
  }
}

// A one-line preview (feed rows): inline rules only, no line breaks.
export function renderInline(app, text) {
  const source = String(text ?? '').replace(/\s*\n\s*/g, ' ');
  try {
    return finish(app, marked.parseInline(source, { breaks: false, gfm: true, async: false }), { chips: false });
  } catch {
    return escapeHtml(source);
  }
}
