// Modals built once, on first use, from static markup (no outside value goes
// into it; the screens fill their parts with textContent). They are backdrops of class "quick-overlay"
// shown and hidden by the class "hidden", like the ones the page declares.
export function ensureModal(app, id, inner, { className = '' } = {}) {
  const doc = app.doc;
  let el = doc.getElementById(id);
  if (el) return el;
  el = doc.createElement('div');
  el.id = id;
  el.className = `quick-overlay hidden ${className}`.trim();
  el.setAttribute('data-backdrop', id);
  el.innerHTML = inner;
  doc.body.appendChild(el);
  return el;
}

export function showModal(el) {
  el?.classList.remove('hidden');
}

export function hideModal(el) {
  el?.classList.add('hidden');
}
