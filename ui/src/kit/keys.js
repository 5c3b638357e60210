// Key combinations as the platform names them: the macOS symbols on macOS, words elsewhere, where
// the page's ⌘ keys are Ctrl keys (the page takes either modifier).
const WORDS = { '⌘': 'Ctrl', '⇧': 'Shift', '⌥': 'Alt', '⌃': 'Ctrl' };

export const isMac = (app) => app.state.appInfo?.platform === 'macos';

export function keyText(app, macText) {
  if (isMac(app)) return macText;
  return macText.replace(/[⌘⇧⌥⌃]+\S/g, (combo) => Array.from(combo, (c) => WORDS[c] ?? c.toUpperCase()).join('+'));
}
