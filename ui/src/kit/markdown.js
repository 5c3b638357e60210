// Markdown from the service or the user, with one sanitising policy for the whole page: rendered by
// marked, sanitised by DOMPurify (no script, no handlers, no styles, no forms or frames, links and
// images only to web, mail, in-page or same-origin addresses, every link without a referrer), and
// mention tokens drawn as chips on the text nodes, never spliced into markup.
import { marked } from 'marked';
import createDOMPurify from 'dompurify';
import { escapeHtml } from './text.js';

const FORBID_TAGS = [
  'style',
  'form',
  'input',
  'textarea',
  'button',
  'select',
  'option',
  'iframe',
  'frame',
  'object',
  'embed',
  'link',
  'meta',
  'base',
  'svg',
  'math',
];
const POLICY = {
  FORBID_TAGS,
  FORBID_ATTR: ['style', 'srcset', 'action', 'formaction'],
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|\/(?!\/))/i,
};
const PROBE = '<p><img src="x" onerror="x()"><a href="javascript:x()">a</a><form></form><script>x()</script></p>';

const TOKEN = /@\[(Task|Page|File|Repo|Stash): ([^\]]*)\]/g;
const MENTION_ICONS = {
  Task: 'bi-check2-square',
  Page: 'bi-file-text',
  File: 'bi-paperclip',
  Repo: 'bi-github',
  Stash: 'bi-bookmark',
};

const purifiers = new WeakMap();

// One sanitiser per window, or null when it does not sanitise there (a DOM it cannot work with):
// the text is then shown as plain text rather than trusted.
function purifier(app) {
  if (purifiers.has(app.win)) return purifiers.get(app.win);
  let purify = null;
  try {
    purify = createDOMPurify(app.win);
    purify.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A') node.setAttribute('rel', 'noopener noreferrer');
    });
    const probe = purify.isSupported ? purify.sanitize(PROBE, POLICY) : PROBE;
    if (/onerror|javascript:|<form|<script/i.test(probe)) {
      app.log?.warn?.('The Markdown sanitiser does not work here; Markdown is shown as plain text');
      purify = null;
    }
  } catch {
    purify = null;
  }
  purifiers.set(app.win, purify);
  return purify;
}

function drawChips(app, root) {
  const walker = app.doc.createTreeWalker(root, 4);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.nodeValue.includes('@[')) nodes.push(n);
  for (const node of nodes) {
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
}

// Options: breaks (a single line break is a break; default true), inline (one line: inline rules
// only, line breaks become blanks), chips (mention tokens drawn as chips).
export function renderMarkdown(app, text, { breaks = true, inline = false, chips = false } = {}) {
  const source = inline ? String(text ?? '').replace(/\s*\n\s*/g, ' ') : String(text ?? '');
  const purify = purifier(app);
  const box = app.doc.createElement('div');
  try {
    if (!purify) throw new Error('no sanitiser');
    const html = inline
      ? marked.parseInline(source, { gfm: true, breaks: false, async: false })
      : marked.parse(source, { gfm: true, breaks, async: false });
    box.innerHTML = purify.sanitize(html, POLICY);
  } catch {
    if (!chips) return escapeHtml(source);
    box.textContent = source;
  }
  if (chips) drawChips(app, box);
  return box.innerHTML;
}
