// Screens reach each other only through interfaces. Each screen folder's entry module exports one
// record { name, uses, install }: install(app) wires the screen onto the floor and answers its
// interface (what other screens may ask of it); uses names, per other screen, the members it calls.
// The interfaces live under app.screens[name]; a call is app.screens.tasks.openTask(id). Start-up
// checks once that every member some screen uses is supplied, so a missing one is an error at start
// and never a silent no-op.
import { showToast } from '../kit/toast.js';

export function installScreens(app, screens) {
  for (const screen of screens) {
    const face = screen.install(app) ?? {};
    app.screens[screen.name] = Object.freeze({ ...face });
    for (const [owner, members] of Object.entries(screen.uses ?? {})) {
      for (const member of members) app.uses.push({ user: screen.name, owner, member });
    }
  }
}

// "<user> uses <owner>.<member>" for every used member its owner does not supply.
export function missingMembers(app) {
  return app.uses
    .filter(({ owner, member }) => typeof app.screens[owner]?.[member] !== 'function')
    .map(({ user, owner, member }) => `${user} uses ${owner}.${member}`);
}

export function checkScreens(app) {
  const missing = missingMembers(app);
  for (const line of missing) app.log.error(`Screen interface incomplete: ${line}, which is not supplied`);
  return missing;
}

// A feature not built yet says so when it is asked for.
export function comingSoon(app, title) {
  return () => {
    showToast(app, `${title} — coming soon.`, 'info');
  };
}

// A screen not built yet: every member it will offer answers with that toast.
export function notBuiltScreen(name, title, members) {
  return {
    name,
    uses: {},
    install: (app) => Object.fromEntries(members.map((member) => [member, comingSoon(app, title)])),
  };
}
