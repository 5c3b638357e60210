// The chat's text size: kept in web storage and in the service's advanced settings.
import { placePopover } from '../kit/popover.js';
import { qcState } from './state.js';

export const FONT_SCALE_KEY = 'norvane-chat-font-scale';

export function normaliseScale(value) {
  const n = value === null ? 0 : Number(value);
  if (!Number.isFinite(n)) return 1;
  return Math.round(Math.min(1.5, Math.max(0.8, n)) * 100) / 100;
}

export function applyScale(app, value) {
  const scale = normaliseScale(value);
  app.doc.documentElement?.style?.setProperty('--chat-font-scale', String(scale));
  const pct = app.doc.getElementById('qc-fontsize-pct');
  if (pct) pct.textContent = `${Math.round(scale * 100)}%`;
  const slider = app.doc.getElementById('qc-fontsize-slider');
  if (slider) slider.value = String(scale);
  return scale;
}

export function applyStoredScale(app) {
  const stored = app.storage.get(FONT_SCALE_KEY);
  return applyScale(app, stored === null || stored === undefined ? 1 : stored);
}

export function applyServiceScale(app, adv) {
  const raw = adv && typeof adv === 'object' && 'chat_font_scale' in adv ? adv.chat_font_scale : 1;
  const scale = applyScale(app, raw === undefined ? 1 : raw);
  app.storage.set(FONT_SCALE_KEY, String(scale));
  return scale;
}

export const FONT_SAVE_QUIET_MS = 400;

// The popover: a slider between a small and a large "A", the percentage, and Reset.
export function toggleFontPopover(app, button) {
  const doc = app.doc;
  const open = doc.getElementById('qc-fontsize-pop');
  if (open) {
    open.remove();
    return;
  }
  const pop = doc.createElement('div');
  pop.id = 'qc-fontsize-pop';
  pop.className = 'qc-fontsize-pop';
  pop.innerHTML = `<div class="qc-fontsize-head"><span>Chat text size</span
      ><button type="button" class="btn btn-ghost btn-small" data-action="quickChatFontSizeReset">Reset</button
  ></div>
<div class="qc-fontsize-row"><span class="qc-a-small">A</span
    ><input id="qc-fontsize-slider" type="range" min="0.8" max="1.5" step="0.05"
        data-on-input="quickChatFontSizeInput"><span class="qc-a-large">A</span
></div>
<div class="qc-fontsize-foot muted"><span>Smaller</span><span id="qc-fontsize-pct"></span><span>Bigger</span></div>`;
  doc.body.appendChild(pop);
  applyStoredScale(app);
  placePopover(button, pop, { placement: 'bottom-end', gap: 4 });
}

export function setScaleFromUser(app, value) {
  const scale = applyScale(app, value);
  app.storage.set(FONT_SCALE_KEY, String(scale));
  const holder = qcState(app);
  if (holder.fontSaveTimer != null) app.clock.clearTimeout(holder.fontSaveTimer);
  holder.fontSaveTimer = app.clock.setTimeout(() => {
    holder.fontSaveTimer = null;
    holder.saveFontScale?.(scale);
  }, FONT_SAVE_QUIET_MS);
  return scale;
}
