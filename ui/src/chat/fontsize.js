// The chat's text size: kept in web storage and in the service's advanced settings.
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
