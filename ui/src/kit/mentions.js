// The mention token "@[Type: label]" (the text form of a chip in a text box) and the chips drawn for
// it: reading a box as text with its tokens, and drawing a text back as a box with chips.
import { escapeHtml } from './text.js';

export const MENTION_TYPES = { task: 'Task', page: 'Page', file: 'File', repo: 'Repo', stash: 'Stash' };
export const MENTION_RE = /@\[(Task|Page|File|Repo|Stash): ([^\]]*)\]/g;
const ICONS = { page: 'bi-file-earmark-text', file: 'bi-paperclip', repo: 'bi-github', stash: 'bi-bookmark-heart' };

export const mentionIcon = (type) => ICONS[type] ?? 'bi-check2-square';
export const mentionName = (type) => MENTION_TYPES[type] ?? 'Task';
export const cleanLabel = (label) =>
  String(label ?? '')
    .replace(/[[\]]/g, '')
    .trim();
export const mentionToken = (type, label) => `@[${mentionName(type)}: ${cleanLabel(label)}]`;
// Mention tokens reduced to their labels.
export const labelsOnly = (text) => String(text ?? '').replace(MENTION_RE, (_m, _t, label) => label);

export const CHIP_CLASS = 'qc-chip';

export function chipHtml(type, id, label) {
  const clean = cleanLabel(label);
  return `<span class="${CHIP_CLASS}" contenteditable="false" data-type="${escapeHtml(type)}"
      data-id="${escapeHtml(id ?? '')}" data-label="${escapeHtml(clean)}"
      title="${escapeHtml(clean)}"><i class="bi ${mentionIcon(type)}"></i>${escapeHtml(clean)}</span>`;
}

// A text form drawn with each token as a chip; the i-th token takes the i-th mention's type and id
// when a list is given.
export function textToChipsHtml(text, mentions = []) {
  const src = String(text ?? '');
  let out = '';
  let last = 0;
  let i = 0;
  for (const m of src.matchAll(MENTION_RE)) {
    out += escapeHtml(src.slice(last, m.index));
    const mention = mentions[i++];
    out += chipHtml(mention?.type ?? m[1].toLowerCase(), mention?.id, m[2]);
    last = m.index + m[0].length;
  }
  return out + escapeHtml(src.slice(last));
}

// The text form of a box: text as it is, a chip as its token, a line break as "\n", other elements
// by their children with "\n" after a block; no-break spaces become blanks, trailing breaks go. The
// chips that carry an id are listed too.
export function readMentionBox(box) {
  const mentions = [];
  let text = '';
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) text += child.nodeValue;
      else if (child.nodeType === 1) {
        if (child.classList.contains(CHIP_CLASS)) {
          const type = child.getAttribute('data-type') || 'task';
          const label = child.getAttribute('data-label') || '';
          const id = child.getAttribute('data-id');
          text += mentionToken(type, label);
          if (id) mentions.push({ type, id, label: cleanLabel(label) });
        } else if (child.tagName === 'BR') text += '\n';
        else {
          walk(child);
          if (child.tagName === 'DIV') text += '\n';
        }
      }
    }
  };
  if (box) walk(box);
  text = text.replace(/\u00a0/g, ' ').replace(/\n+$/, '');
  return { text, mentions };
}
