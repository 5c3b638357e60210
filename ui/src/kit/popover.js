// A pop-over anchored under (or beside) an element, kept inside the window; it closes on a press
// outside it and its anchor, and on Escape.
export function placeNear(anchorRect, size, view, { side = 'below', gap = 6, margin = 8 } = {}) {
  let left;
  let top;
  if (side === 'right') {
    left = anchorRect.right + gap;
    top = anchorRect.top;
    if (top + size.height > view.height - margin) top = anchorRect.bottom - size.height;
  } else {
    left = anchorRect.left;
    top = anchorRect.bottom + gap;
    if (top + size.height > view.height - margin) top = anchorRect.top - gap - size.height;
  }
  left = Math.min(left, view.width - size.width - margin);
  top = Math.min(top, view.height - size.height - margin);
  return { left: Math.max(margin, Math.round(left)), top: Math.max(margin, Math.round(top)) };
}

export function openPopover(app, anchor, content, { side = 'below', gap = 6, className = '', onClose = null } = {}) {
  const { doc, win } = app;
  const pop = doc.createElement('div');
  pop.className = `nv-popover ${className}`.trim();
  if (typeof content === 'string') pop.textContent = content;
  else if (content) pop.appendChild(content);
  pop.style.position = 'fixed';
  doc.body.appendChild(pop);

  const place = () => {
    const rect = anchor.getBoundingClientRect();
    const size = { width: pop.offsetWidth, height: pop.offsetHeight };
    const view = { width: win.innerWidth, height: win.innerHeight };
    const { left, top } = placeNear(rect, size, view, { side, gap });
    pop.style.left = `${left}px`;
    pop.style.top = `${top}px`;
  };
  place();

  let open = true;
  const onPress = (e) => {
    if (!pop.contains(e.target) && !anchor.contains(e.target)) close();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') close();
  };
  doc.addEventListener('pointerdown', onPress, true);
  doc.addEventListener('keydown', onKey);
  function close() {
    if (!open) return;
    open = false;
    doc.removeEventListener('pointerdown', onPress, true);
    doc.removeEventListener('keydown', onKey);
    pop.remove();
    onClose?.();
  }
  return { el: pop, close, place, isOpen: () => open };
}
