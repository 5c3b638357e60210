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
