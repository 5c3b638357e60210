// The option picker: a drop-down list widget rendered from markup and driven by delegated actions
// (`pickerActions`, which every screen that draws one registers). Options: {value, label} (escaped)
// or {value, html} (markup built by the caller), optional group.
import { escapeHtml } from './text.js';
import { placePopover } from './popover.js';
import { perPage } from './own.js';

const registry = perPage(() => ({ options: new Map(), handlers: new Map(), installed: false }));

function optionContent(o) {
  return o.html ?? escapeHtml(o.label ?? '');
}

function triggerContent(options, value, placeholder) {
  const sel = options.find((o) => o.value === value);
  return sel ? optionContent(sel) : `<span class="muted">${escapeHtml(placeholder)}</span>`;
}

function menuHtml(id, options, value) {
  let group;
  let out = '';
  for (const o of options) {
    if (o.group && o.group !== group) out += `<div class="opt-group">${escapeHtml(o.group)}</div>`;
    group = o.group;
    out += `<div class="opt-item${o.value === value ? ' active' : ''}" role="option" data-action="pickerChoose"
        data-picker="${escapeHtml(id)}" data-value="${escapeHtml(o.value)}">${optionContent(o)}</div>`;
  }
  return out;
}

export function pickerHtml(app, id, value, options, { placeholder = 'Select…', label = '' } = {}) {
  registry(app).options.set(id, { options, placeholder });
  return `<div class="opt-picker" id="${escapeHtml(id)}" data-value="${escapeHtml(value ?? '')}">
<button type="button" class="opt-trigger" aria-label="${escapeHtml(label)}" aria-haspopup="listbox"
    data-action="pickerToggle"
    data-picker="${escapeHtml(id)}">${triggerContent(options, value ?? '', placeholder)}</button>
<div class="opt-menu hidden" role="listbox">${menuHtml(id, options, value ?? '')}</div></div>`;
}

export function wirePicker(app, id, handler) {
  registry(app).handlers.set(id, handler);
  installPageListeners(app);
}

export function setPickerValue(app, id, value) {
  const el = app.doc.getElementById(id);
  const entry = registry(app).options.get(id);
  if (!el || !entry) return;
  el.setAttribute('data-value', value ?? '');
  el.querySelector('.opt-trigger').innerHTML = triggerContent(entry.options, value ?? '', entry.placeholder);
  for (const item of el.querySelectorAll('.opt-item')) {
    item.classList.toggle('active', item.getAttribute('data-value') === (value ?? ''));
  }
}

function unplace(menu) {
  for (const k of ['position', 'top', 'left', 'minWidth', 'zIndex', 'bottom']) menu.style[k] = '';
}

export function closeAllPickers(app, except = null) {
  for (const el of app.doc.querySelectorAll('.opt-picker.open')) {
    if (el === except) continue;
    el.classList.remove('open');
    const menu = el.querySelector('.opt-menu');
    menu?.classList.add('hidden');
    if (menu) unplace(menu);
  }
  if (except?.classList?.contains('tag-filter')) return;
  for (const el of app.doc.querySelectorAll('.tag-filter.open')) {
    el.classList.remove('open');
    el.querySelector('.tag-menu')?.classList.add('hidden');
  }
}

// Inside the editor the menu floats above every modal, under the trigger or above it when short of room.
function place(app, el, menu) {
  if (!el.closest('.task-editor-body')) return;
  const trigger = el.querySelector('.opt-trigger');
  menu.style.minWidth = `${trigger.offsetWidth}px`;
  menu.style.zIndex = '10000';
  placePopover(trigger, menu, { placement: 'bottom-start', gap: 4 });
}

export function togglePicker(app, id) {
  const el = app.doc.getElementById(id);
  if (!el || el.classList.contains('locked')) return;
  const open = !el.classList.contains('open');
  closeAllPickers(app, el);
  el.classList.toggle('open', open);
  const menu = el.querySelector('.opt-menu');
  menu.classList.toggle('hidden', !open);
  if (open) place(app, el, menu);
  else unplace(menu);
}

export function choosePicker(app, id, value) {
  const el = app.doc.getElementById(id);
  if (!el) return undefined;
  el.classList.remove('open');
  const menu = el.querySelector('.opt-menu');
  menu.classList.add('hidden');
  unplace(menu);
  return registry(app).handlers.get(id)?.(value);
}

function installPageListeners(app) {
  const reg = registry(app);
  if (reg.installed) return;
  reg.installed = true;
  app.doc.addEventListener('click', (e) => {
    const t = e.target;
    // A click that redrew its own menu leaves a detached target: it was inside.
    if (t && t.isConnected === false) return;
    if (t?.closest?.('.opt-picker') || t?.closest?.('.tag-filter')) return;
    closeAllPickers(app);
  });
  app.doc.addEventListener(
    'scroll',
    (e) => {
      if (e.target?.closest?.('.opt-menu, .tag-menu')) return;
      closeAllPickers(app);
    },
    true,
  );
  app.win.addEventListener('resize', () => closeAllPickers(app));
}

export const pickerActions = {
  pickerToggle: (app, el) => togglePicker(app, el.getAttribute('data-picker')),
  pickerChoose: (app, el) => choosePicker(app, el.getAttribute('data-picker'), el.getAttribute('data-value')),
};
