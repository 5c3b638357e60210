// The stand-by page: the product's name and version from the native side.
import { invoke } from './bridge.js';

export async function startStandby(win, doc) {
  const version = doc.getElementById('version');
  try {
    const info = await invoke('get_app_info', {}, win);
    version.textContent = `Version ${info.version} · ${info.platform} ${info.arch}`;
  } catch (err) {
    version.textContent = `The native side did not answer: ${err?.message ?? err}`;
  }
}
