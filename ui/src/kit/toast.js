// Toasts stack in one container at the lower right; several can stand at once. The container is a
// pop-over in the top layer, raised again with every toast, so a modal dialog never covers it.
// Toasts given the same `key` (the steps of one upload) share one place: a new one replaces the
// one standing.
const MARKS = { success: '✓', error: '✕', info: '›', warn: '⚠' };

function container(doc) {
  let box = doc.getElementById('notif-container');
  if (!box) {
    box = doc.createElement('div');
    box.id = 'notif-container';
    box.className = 'notif-container';
    box.setAttribute('popover', 'manual');
    doc.body.appendChild(box);
  }
  return box;
}

function raise(box) {
  if (typeof box.showPopover !== 'function') return;
  try {
    if (box.matches(':popover-open')) box.hidePopover();
    box.showPopover();
  } catch {
    // stays where it is
  }
}

export function showToast(app, text, level = 'info', options = {}) {
  const doc = app.doc;
  const lvl = level || 'info';
  const toast = doc.createElement('div');
  toast.className = `notif ${lvl}`;
  const mark = doc.createElement('span');
  mark.className = 'notif-mark';
  mark.textContent = MARKS[lvl] ?? '›';
  const body = doc.createElement('span');
  body.className = 'notif-text';
  body.textContent = text == null ? '' : String(text);
  toast.append(mark, body);

  if (typeof options.onClick === 'function') {
    toast.classList.add('notif-clickable');
    toast.setAttribute('role', 'button');
    toast.tabIndex = 0;
    const activate = () => {
      try {
        options.onClick();
      } finally {
        toast.remove();
      }
    };
    toast.addEventListener('click', activate);
    toast.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        activate();
      }
    });
  }
  const box = container(doc);
  const standing = options.key ? Array.from(box.children).find((t) => t.dataset.toastKey === options.key) : null;
  if (options.key) toast.dataset.toastKey = options.key;
  if (standing) standing.replaceWith(toast);
  else box.appendChild(toast);
  raise(box);

  // A duration of 0 leaves the toast to its owner, who removes it.
  const duration = options.durationMs ?? 3500;
  if (duration > 0) {
    app.clock.setTimeout(() => {
      toast.style.opacity = '0';
      toast.style.transform = 'translateX(12px)';
      app.clock.setTimeout(() => toast.remove(), 300);
    }, duration);
  }
  return toast;
}
