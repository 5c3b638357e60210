// The notice after a downloaded file was handed to the desktop. A file that can run code is never
// opened; the native side says what showed it instead, and the notice says no more than that.
import { showToast } from './toast.js';

const SHOWN_BY = {
  revealed: "it's been revealed in your file manager",
  folder_opened: 'its folder has been opened instead',
};

export function showOpenedNotice(app, name, result) {
  const shown = SHOWN_BY[result?.action];
  if (!shown) return;
  showToast(
    app,
    `${name} can run code, so it wasn't opened automatically — ${shown}. Open it yourself only if you trust it.`,
    'warn',
  );
}
