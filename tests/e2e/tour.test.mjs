// A new user's first run: sign in, then every screen and its main actions against the sample
// service. Fails on a page error, an error toast, a "not found" on screen, any request the fake
// service has no route for, and any write while every editor is opened and left without a change.
// Writes a screenshot of every screen in the light and the dark theme to $NV_TOUR_SHOTS
// (build/tour under tests/e2e/run) for a reviewer.
//
// Adding a screen to the tour is one line in SCREENS: [panel id, its main actions (a function of
// lib/tour.mjs, or null to only open it), the selector that shows it is drawn]. A screen that
// still says "Coming soon." is listed with COMING_SOON; once built, its line names its actions.
// A screen without a sidebar item also needs its road in ROADS of lib/page.mjs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './lib/app.mjs';
import { openScreen, setTheme, startSignedIn } from './lib/page.mjs';
import * as tour from './lib/tour.mjs';

const COMING_SOON = 'coming soon';

// The sidebar's order, then the screens reached from the header and the settings: [panel id, its
// main actions, the selector that shows it is drawn, its main controls (within reach at every
// window size; `whole` ones with all four corners)].
const whole = (css) => ({ css, whole: true });
const SCREENS = [
  ['quickChat', tour.chats, '#qc-history-list .qc-history-row', ['#qc-input', '#qc-send']],
  ['projects', tour.projects, '.project-card', ['[data-action="projectsNew"]']],
  [
    'tasks',
    tour.tasks,
    '.task-col .task-card',
    [
      '[data-action="tasksOpenEditor"]',
      '#tasks-search',
      whole('.task-col[data-status="verify"]'),
      whole('.task-col[data-status="done"]'),
    ],
  ],
  ['runbooks', tour.runbooks, '[data-action="rbOpen"]', ['[data-action="rbNew"]']],
  [
    'pages',
    tour.pages,
    '[data-action="pagesOpen"]',
    ['[data-action="pagesNew"]', '#pages-improve-btn', '.pages-footer [data-action="pagesUnshareAll"]'],
  ],
  ['stash', tour.stash, '.stash-row', ['[data-action="stashAdd"]']],
  ['tidelist', tour.tidelist, '.tl-list', ['.tl-list']],
  [
    'computer',
    tour.computer,
    '#computer-frame-host',
    ['#computer-fs-btn', '#computer-power-btn', whole('#computer-frame-host')],
  ],
  ['agents', tour.agents, '.agent-row', ['[data-action="openCreateAgentModal"]']],
  ['inbox', tour.inbox, '.inbox-row', ['#quick-task-input', '[data-action="submitQuickTaskFromInput"]']],
  ['mailboxes', tour.mailboxes, '.mb-card', ['[data-action="mbCreate"]']],
  ['files', tour.files, '.kb-row', ['.kb-row', '[data-action="kitebinGoToPage"]']],
  ['upload', null, '#drop-zone-upload', ['#drop-zone-upload']],
  ['watched', null, '#watched-list', ['[data-action="addWatchedFolder"]']],
  ['connectApps', tour.connectApps, '.app-card', ['.app-card']],
  ['settings', tour.settings, '#advanced-section', ['#advanced-section summary']],
  ['mcpServers', tour.mcpServers, '.mcp-server', ['#mcp-add-manual-btn']],
  ['shortcuts', null, '.shortcuts-table', ['.shortcuts-table']],
];

// The smallest window the app allows and a large one; `still`: controls that must be in view
// there as the screen is drawn, without scrolling (the board uses the width it has).
// What a screen's main controls need shown first: the page editor's controls are a page's.
const SHOWN_FIRST = {
  pages: async (app) => {
    if (await tour.has(app, '#pages-improve-btn')) return;
    await tour.click(app, '[data-action="pagesOpen"][data-page-id="page-1"]');
    await tour.until(app, '#pages-improve-btn', 'a page open');
  },
};

const SIZES = [
  [800, 600, {}],
  [1400, 900, { tasks: ['.task-col[data-status="verify"]', '.task-col[data-status="done"]'] }],
];

// Screens not built yet have no sidebar item to click: the tour checks them through the frame.
const comingSoonShown = (app, id) =>
  app.execute(
    `document.querySelector('.sidebar-item[data-panel="' + arguments[0] + '"]')?.click();
    return document.getElementById('main-content').textContent;`,
    [id],
  );

// A first-run user, signed in through the stand-in browser, watched for page faults from the
// sign-in screen on.
async function firstRun() {
  const app = await startSignedIn({ beforeSignIn: tour.watchForFaults });
  await setTheme(app, 'light');
  return app;
}

describe("a new user's tour of every screen", () => {
  const shots = process.env.NV_TOUR_SHOTS;
  let app;

  before(async () => {
    if (shots) mkdirSync(shots, { recursive: true });
    app = await firstRun();
  });
  after(() => app?.close());

  for (const [id, actions, drawn] of SCREENS) {
    if (actions === COMING_SOON) {
      test(`${id}: says "Coming soon." until it is built`, async () => {
        assert.match(await comingSoonShown(app, id), /Coming soon\./);
      });
      continue;
    }
    test(`${id}: opens${actions ? ' and its main actions work' : ''}`, async () => {
      try {
        await openScreen(app, id);
        await waitFor(() => tour.has(app, drawn), { timeout: 15000, what: `${id} drawn` });
        await tour.settle(app);
        await tour.assertNoFaults(app, id);
        if (actions) {
          await actions(app);
          await tour.settle(app);
          await tour.assertNoFaults(app, `${id}: its actions`);
        }
      } catch (err) {
        // What the screen showed, beside the reviewer's screenshots; then back to a clean page.
        if (shots) await app.screenshot(join(shots, `failed-${id}.png`)).catch(() => {});
        await tour.closeDialogs(app);
        throw err;
      }
    });
  }

  test('every editor opened and left without a change writes nothing', async () => {
    await tour.untouchedEditors(app, { openScreen });
    await tour.assertNoFaults(app, 'the editors left without a change');
  });

  test('the search palette finds across the service', async () => {
    await tour.searchPalette(app);
    await tour.assertNoFaults(app, 'the search palette');
  });

  for (const [width, height, still] of SIZES) {
    test(`at ${width}×${height}: every sidebar item and each screen's main controls are within reach`, async () => {
      await app.resize(width, height);
      const faults = (await tour.sidebarOutOfReach(app)).map((f) => `sidebar: ${f}`);
      for (const [id, actions, drawn, controls] of SCREENS) {
        if (actions === COMING_SOON) continue;
        await openScreen(app, id);
        await waitFor(() => tour.has(app, drawn), { timeout: 15000, what: `${id} drawn` });
        await SHOWN_FIRST[id]?.(app);
        await tour.settle(app);
        const checks = [
          ...(still[id] ?? []).map((css) => ({ css, whole: true, still: true })),
          ...controls.map((c) => (typeof c === 'string' ? { css: c } : c)),
        ];
        for (const check of checks) {
          let fault = await tour.outOfReach(app, check);
          // A toast passes; what it covers is looked at again once it has gone.
          if (fault?.includes('.notif')) {
            await tour.untilNoToasts(app);
            fault = await tour.outOfReach(app, check);
          }
          if (fault) faults.push(`${id}: ${fault}${check.still ? ' (without scrolling)' : ''}`);
        }
        if (id === 'computer')
          faults.push(...(await tour.computerFullscreenOutOfReach(app)).map((f) => `computer: ${f}`));
      }
      if (shots) await app.screenshot(join(shots, `size-${width}x${height}.png`));
      await tour.assertNoFaults(app, `${width}×${height}`);
      assert.deepEqual(faults, [], `${width}×${height}`);
    });
  }
});

// A fresh app on fresh sample data, so the reviewer sees what a new user sees.
describe(
  'every screen in both themes, for the reviewer',
  { skip: !process.env.NV_TOUR_SHOTS && 'NV_TOUR_SHOTS is not set' },
  () => {
    const shots = process.env.NV_TOUR_SHOTS;
    let app;

    before(async () => {
      mkdirSync(shots, { recursive: true });
      app = await firstRun();
    });
    after(() => app?.close());

    for (const theme of ['light', 'dark']) {
      test(`the ${theme} theme`, async () => {
        await setTheme(app, theme);
        for (const [n, [id, actions]] of SCREENS.entries()) {
          if (actions === COMING_SOON) continue;
          try {
            await openScreen(app, id);
            await tour.settle(app);
            await app.screenshot(join(shots, `${String(n + 1).padStart(2, '0')}-${id}-${theme}.png`));
          } catch (err) {
            throw new Error(`${id}: ${err.message}`);
          }
        }
        await tour.assertNoFaults(app, `the ${theme} screenshots`);
      });
    }
  },
);
