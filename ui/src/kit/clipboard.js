import { showToast } from './toast.js';

// Copying text: the system clipboard, else a hidden text field and the copy command (the clipboard
// API is refused in some contexts). Answers whether the text was copied.
export async function copyText(app, text) {
  const value = String(text ?? '');
  try {
    const clip = app.win.navigator?.clipboard;
    if (clip?.writeText) {
      await clip.writeText(value);
      return true;
    }
  } catch {
    // falls back to the hidden field
  }
  const field = app.doc.createElement('textarea');
  try {
    field.value = value;
    field.setAttribute('readonly', '');
    field.style.position = 'fixed';
    field.style.opacity = '0';
    (app.doc.querySelector('dialog[open]') ?? app.doc.body).appendChild(field);
    field.select();
    return typeof app.doc.execCommand === 'function' && app.doc.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    field.remove();
  }
}

// Copies and says so: the success toast given, or that nothing reached the clipboard. Answers whether
// the text was copied.
export async function copyAndTell(app, text, toast) {
  const ok = await copyText(app, text);
  showToast(app, ok ? toast : 'Could not copy to clipboard.', ok ? 'success' : 'error');
  return ok;
}
