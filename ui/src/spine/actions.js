// Delegated event handling. Markup names an action in a data attribute (data-action for clicks,
// data-on-<type> for other events) and carries its arguments in data attributes; one listener per
// event type on the document finds the element and runs the registered action with it. No value is
// ever spliced into script text.
const DELEGATED = ['click', 'keydown', 'input', 'change', 'pointerdown', 'dblclick', 'submit', 'focusin'];

export function registerActions(app, table) {
  for (const [name, fn] of Object.entries(table)) app.actions.set(name, fn);
}

function attrFor(type) {
  return type === 'click' ? 'data-action' : `data-on-${type}`;
}

export function installDelegation(app) {
  for (const type of DELEGATED) {
    const attr = attrFor(type);
    app.doc.addEventListener(type, (event) => {
      const target = event.target;
      if (!target || typeof target.closest !== 'function') return;
      const el = target.closest(`[${attr}]`);
      if (!el) return;
      const name = el.getAttribute(attr);
      const fn = app.actions.get(name);
      if (!fn) {
        app.log.error(`No action is registered under ${name}`);
        return;
      }
      try {
        const out = fn(app, el, event);
        if (out && typeof out.catch === 'function') out.catch((err) => app.log.error(`${name} failed:`, err));
      } catch (err) {
        app.log.error(`${name} failed:`, err);
      }
    });
  }
  // A press on a backdrop itself (not its panel) closes it.
  app.doc.addEventListener('click', (event) => {
    const t = event.target;
    if (t && t.hasAttribute?.('data-backdrop')) {
      const id = t.getAttribute('data-backdrop');
      app.actions.get('closeModal')?.(app, t, event, id);
    }
  });
}
