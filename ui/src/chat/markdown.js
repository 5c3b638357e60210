// Assistant replies are Markdown: rendered by marked, then sanitised, and every link opened without
// a referrer or a handle on this page.
import { marked } from 'marked';
import createDOMPurify from 'dompurify';
import { escapeHtml } from '../kit/text.js';

const purifiers = new WeakMap();

function purifier(win) {
  let p = purifiers.get(win);
  if (!p) {
    p = createDOMPurify(win);
    p.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A') node.setAttribute('rel', 'noopener noreferrer');
    });
    purifiers.set(win, p);
  }
  return p;
}

export function renderChatMarkdown(app, text) {
  const source = String(text ?? '');
  try {
    const html = marked.parse(source, { breaks: true, async: false });
    return purifier(app.win).sanitize(html);
  } catch {
    return escapeHtml(source);
  }
}
