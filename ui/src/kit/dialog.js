// Dialogs on the native <dialog> element, shown modal: the rest of the page is inert so focus stays
// inside, the dialog sits in the top layer above whatever opened it, and Escape or a click on its
// backdrop closes it. A dialog is a full-window <dialog class="nv-dialog"> around a .modal-panel.

// Escape and the backdrop ask `close`; the browser's own Escape (the cancel event) is taken over so
// that a dialog always closes the way its owner closes it. `escape`, when given, answers Escape
// instead (a dialog that first closes a pop-over inside it).
export function wireDialog(el, close, { escape = close } = {}) {
  if (el.dataset.wired) return el;
  el.dataset.wired = '1';
  el.addEventListener('cancel', (e) => {
    e.preventDefault();
    escape();
  });
  el.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    escape();
  });
  el.addEventListener('click', (e) => {
    if (e.target === el) close();
  });
  return el;
}

export function showDialog(el) {
  if (!el || el.open) return;
  if (typeof el.showModal === 'function') el.showModal();
  else el.setAttribute('open', '');
}

export function hideDialog(el) {
  if (!el?.open) return;
  if (typeof el.close === 'function') el.close();
  else el.removeAttribute('open');
}

export const isDialogShown = (el) => !!el?.open;

// A dialog built once from static markup (no outside value goes into it; its owner fills its parts
// with textContent), then shown and hidden.
export function ensureDialog(app, id, inner, { className = '' } = {}) {
  let el = app.doc.getElementById(id);
  if (el) return el;
  el = app.doc.createElement('dialog');
  el.id = id;
  el.className = `nv-dialog ${className}`.trim();
  el.innerHTML = inner;
  app.doc.body.appendChild(el);
  return wireDialog(el, () => hideDialog(el));
}

// A dialog built for one showing from markup its owner escaped; `close` is the owner's own way of
// closing it (which removes it), so Escape and the backdrop close it the same way.
export function showMarkupDialog(app, { id, className = '', html, close }) {
  app.doc.getElementById(id)?.remove();
  const el = app.doc.createElement('dialog');
  el.id = id;
  el.className = `nv-dialog ${className}`.trim();
  el.innerHTML = html;
  app.doc.body.appendChild(el);
  wireDialog(el, close);
  showDialog(el);
  return el;
}

// A dialog built for one showing: title, a close button "✕", a body (text or a node) and buttons.
// A button's onClick({ close, panel }) may answer true to keep the dialog open.
export function openDialog(app, { title = '', body = null, buttons = [], className = '', onClose = null } = {}) {
  const doc = app.doc;
  const dialog = doc.createElement('dialog');
  dialog.className = 'nv-dialog';
  const panel = doc.createElement('div');
  panel.className = `modal-panel ${className}`.trim();
  panel.setAttribute('role', 'document');

  const head = doc.createElement('div');
  head.className = 'modal-head';
  const h = doc.createElement('h3');
  h.textContent = title;
  const x = doc.createElement('button');
  x.type = 'button';
  x.className = 'modal-close';
  x.textContent = '✕';
  x.setAttribute('aria-label', 'Close');
  head.append(h, x);

  const content = doc.createElement('div');
  content.className = 'modal-body';
  if (typeof body === 'string') content.textContent = body;
  else if (body) content.appendChild(body);

  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    hideDialog(dialog);
    dialog.remove();
    onClose?.();
  };
  const foot = doc.createElement('div');
  foot.className = 'modal-foot';
  for (const b of buttons) {
    const btn = doc.createElement('button');
    btn.type = 'button';
    btn.className = `btn ${b.kind ? 'btn-' + b.kind : ''}`.trim();
    btn.textContent = b.label;
    btn.addEventListener('click', async () => {
      const keep = await b.onClick?.({ close, panel });
      if (keep !== true) close();
    });
    foot.appendChild(btn);
  }

  panel.append(head, content);
  if (buttons.length) panel.appendChild(foot);
  dialog.appendChild(panel);
  dialog.setAttribute('aria-label', title);
  x.addEventListener('click', close);
  wireDialog(dialog, close);
  doc.body.appendChild(dialog);
  showDialog(dialog);
  return { overlay: dialog, panel, content, close };
}
