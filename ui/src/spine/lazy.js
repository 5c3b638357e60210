// Screens whose code (and style) loads when it is first needed: the page starts on the floor alone. A
// screen's door (src/<screen>/door.js) is what the page knows of it before its code is loaded:
//   name, uses   as the screen's record has them (the record takes them from its door)
//   load()       resolves the screen's record, from a chunk of its own
//   members      its interface: member -> the answer while the code is not loaded, or LOAD (load it,
//                then ask: the answer is a promise)
//   panels       its panels: showing one loads the screen, then draws it
//   session      it takes session steps: its code loads before the session's first step
//   events       the native events it follows, links the deep-link routes it takes, actions those of its
//                actions that other screens' markup names: each loads it, then goes to it
//   nav          the rules of its navigator items that hold before its code is in (navigator.js)
// Once loaded, the screen's own registrations stand where an eager install would have put them (keys,
// clicks and session steps run in the order of the screens), and its interface replaces the door's.
import { registerPanel, renderPanel } from './frame.js';
import { deepLinkRoute } from './events.js';
import { onNavItem } from './navigator.js';

export const LOAD = Symbol('load the screen, then ask');

const SLOT_LISTS = (app) => [
  app.slots.native,
  app.slots.deepLinks,
  app.slots.keys.modified,
  app.slots.keys.escape,
  app.slots.keys.plain,
  app.slots.clicks,
  app.slots.session,
];

// The stylesheets of the screens as the build wrote them into the page: [screen, address] in their
// cascade order, which the loaded ones keep whatever order they load in.
function screenStyles(doc) {
  try {
    const list = JSON.parse(doc.getElementById('nv-screen-styles')?.textContent || '[]');
    return new Map(list.map(([screen, href], order) => [screen, { href, order }]));
  } catch {
    return new Map();
  }
}

function loadStyle(app, style) {
  if (!style) return Promise.resolve();
  return new Promise((resolve) => {
    const link = app.doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = style.href;
    link.dataset.screenStyle = String(style.order);
    // A style that fails to load leaves the screen unstyled, not missing.
    link.addEventListener('load', () => resolve(), { once: true });
    link.addEventListener('error', () => {
      app.log.error(`The style ${style.href} could not be loaded`);
      resolve();
    });
    const after = [...app.doc.head.querySelectorAll('link[data-screen-style]')].find(
      (other) => Number(other.dataset.screenStyle) > style.order,
    );
    app.doc.head.insertBefore(link, after ?? null);
  });
}

// The interface while the code is not loaded: each member answers its door's answer, or loads.
function doorFace(app, door, ensure) {
  const face = {};
  for (const [member, answer] of Object.entries(door.members ?? {})) {
    face[member] = (...args) =>
      answer === LOAD
        ? ensure().then((real) => real[member](...args))
        : typeof answer === 'function'
          ? answer()
          : answer;
  }
  return Object.freeze(face);
}

export function installDoors(app, doors) {
  const styles = screenStyles(app.doc);
  const rank = new WeakMap(); // slot entry -> the install position of the screen that put it there
  const known = new Map();

  // Puts what the screen at `at` registered (at the ends of the lists) among the others, in install order.
  const place = (lengths, at) => {
    SLOT_LISTS(app).forEach((list, i) => {
      const added = list.splice(lengths[i]);
      let pos = list.findIndex((entry) => (rank.get(entry) ?? -1) > at);
      if (pos < 0) pos = list.length;
      for (const entry of added) rank.set(entry, at);
      list.splice(pos, 0, ...added);
    });
  };

  const install = (door, at, record) => {
    const forwarders = known.get(door.name).forwarders;
    for (const list of SLOT_LISTS(app)) {
      for (let i = list.length - 1; i >= 0; i--) if (forwarders.has(list[i])) list.splice(i, 1);
    }
    const lengths = SLOT_LISTS(app).map((list) => list.length);
    const face = record.install(app) ?? {};
    place(lengths, at);
    const promised = Object.keys(door.members ?? {});
    for (const member of promised)
      if (typeof face[member] !== 'function')
        app.log.error(`Screen ${door.name} does not supply ${member}, which its door names`);
    for (const member of Object.keys(face))
      if (!promised.includes(member))
        app.log.error(`Screen ${door.name} supplies ${member}, which its door does not name`);
    app.screens[door.name] = Object.freeze({ ...face });
    app.session?.catchUp?.(app.slots.session.filter((steps) => rank.get(steps) === at));
    return app.screens[door.name];
  };

  doors.forEach((door, at) => {
    const entry = { loading: null, loaded: false, forwarders: new Set() };
    known.set(door.name, entry);
    const ensure = () => {
      if (!entry.loading) {
        entry.loading = Promise.all([door.load(), loadStyle(app, styles.get(door.name))]).then(
          ([record]) => {
            const face = install(door, at, record);
            entry.loaded = true;
            return face;
          },
          (err) => {
            entry.loading = null;
            app.log.error(`Screen ${door.name} could not be loaded:`, err);
            throw err;
          },
        );
      }
      return entry.loading;
    };
    entry.ensure = ensure;
    app.screens[door.name] = doorFace(app, door, ensure);
    for (const [owner, members] of Object.entries(door.uses ?? {})) {
      for (const member of members) app.uses.push({ user: door.name, owner, member });
    }
    // A load that failed is logged; the call is dropped.
    const later =
      (fn) =>
      (...args) =>
        ensure().then(
          () => fn(...args),
          () => undefined,
        );
    for (const [id, rules] of Object.entries(door.nav ?? {})) onNavItem(app, id, rules);
    for (const id of door.panels ?? []) {
      registerPanel(app, id, {
        render: () => '',
        load: () =>
          ensure().then(() => {
            if (app.state.panel === id) renderPanel(app, id);
          }),
      });
    }
    for (const name of door.actions ?? []) {
      const stand = later((...args) => {
        const real = app.actions.get(name);
        if (real === stand) app.log.error(`Screen ${door.name} does not register ${name}, which its door names`);
        else real(...args);
      });
      app.actions.set(name, stand);
    }
    const forward = (list, item) => {
      entry.forwarders.add(item);
      rank.set(item, at);
      list.push(item);
    };
    // An event or link that comes before the code: delivered to the screen's own handlers once loaded.
    for (const event of door.events ?? []) {
      forward(app.slots.native, {
        event,
        handler: later((payload) => {
          for (const e of app.slots.native) if (e.event === event && rank.get(e) === at) e.handler(payload);
        }),
      });
    }
    for (const route of door.links ?? []) {
      forward(app.slots.deepLinks, {
        route,
        handler: later((link) => {
          const taken = deepLinkRoute(link);
          app.slots.deepLinks.find((d) => rank.get(d) === at && taken.startsWith(d.route))?.handler(link);
        }),
      });
    }
  });

  // The session's screens load before its first step.
  app.slots.prepare.push(() =>
    Promise.all(
      doors
        .filter((d) => d.session)
        .map((d) =>
          known
            .get(d.name)
            .ensure()
            .catch(() => {}),
        ),
    ),
  );
}
