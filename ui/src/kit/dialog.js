// A dialog built at run time: a full-window backdrop of class "quick-overlay" around a panel, with a
// title, a close button "✕", a body and buttons. A click on the backdrop itself closes it.
export function openDialog(app, { title = '', body = null, buttons = [], className = '', onClose = null } = {}) {
  const doc = app.doc;
  const overlay = doc.createElement('div');
  overlay.className = 'quick-overlay nv-dialog';
  const panel = doc.createElement('div');
  panel.className = `modal-panel ${className}`.trim();
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');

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

  const foot = doc.createElement('div');
  foot.className = 'modal-foot';
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    overlay.remove();
    onClose?.();
  };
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
  overlay.appendChild(panel);
  x.addEventListener('click', close);
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) close();
  });
  doc.body.appendChild(overlay);
  return { overlay, panel, content, close };
}
