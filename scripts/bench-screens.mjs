// Each screen's first opening, started by scripts/bench-screens: from the click that opens it to
// the frame that shows the screen's own content, in the real app just signed in, so that a
// screen's code and style come from the program as they do for a user. Fresh apps
// (NV_BENCH_RUNS, default 5), each screen once per app in the tour's order; medians and the
// slowest, beside the aim of 150 ms.
import { readFileSync } from 'node:fs';
import { startSignedIn, roadTo, visible } from '../tests/e2e/lib/page.mjs';
import { sleep, waitFor } from '../tests/e2e/lib/app.mjs';

const runs = Number(process.env.NV_BENCH_RUNS ?? 5);
const AIM_MS = 150;
// The sidebar's order, then the screens reached from the header and the settings, as the tour goes.
const SCREENS = [
  'quickChat',
  'projects',
  'tasks',
  'runbooks',
  'pages',
  'stash',
  'tidelist',
  'computer',
  'agents',
  'inbox',
  'mailboxes',
  'files',
  'upload',
  'watched',
  'connectApps',
  'settings',
  'mcpServers',
  'shortcuts',
];

// In the page: the click, then the screen's content in the main area (a screen whose code is not
// in yet draws nothing there), then the next frame's paint.
const OPEN = `
  const [css, id, done] = arguments;
  const main = document.getElementById('main-content');
  const t0 = performance.now();
  const give_up = setTimeout(() => done({ error: 'not drawn within 10 s' }), 10000);
  let seen = false;
  const look = () => {
    if (seen || main.getAttribute('data-panel') !== id || main.childElementCount === 0) return;
    seen = true;
    observer.disconnect();
    const drawn = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(give_up);
      done({ drawn, painted: performance.now() - t0 });
    }));
  };
  const observer = new MutationObserver(look);
  observer.observe(main, { childList: true, attributes: true, attributeFilter: ['data-panel'] });
  document.querySelector(css).click();
  look();`;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const readLoad = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The app's log names each file it serves the page: what an opening loaded.
process.env.NORVANE_LOG = 'info,norvane_desktop=debug';
const served = (text) => [...text.matchAll(/Served \/assets\/(\S+\.(?:js|css))/g)].map((m) => m[1]);

const results = new Map(SCREENS.map((id) => [id, []]));
console.log(`load before the runs: ${readLoad()}`);
for (let run = 0; run < runs; ++run) {
  const app = await startSignedIn();
  try {
    const first = await app.execute('return document.getElementById("main-content").getAttribute("data-panel")');
    for (const id of SCREENS) {
      const road = await roadTo(app, id);
      for (const css of road.slice(0, -1)) {
        await waitFor(() => visible(app, css), { timeout: 15000, what: css });
        await app.click(css);
      }
      const last = road.at(-1);
      await waitFor(() => visible(app, last), { timeout: 15000, what: last });
      const before = app.output().length;
      const r = await app.executeAsync(OPEN, [last, id]);
      results.get(id).push({ ...r, atStart: id === first, fetched: served(app.output().slice(before)) });
      // What the screen asks the service for, and its fade, before the next one.
      await sleep(400);
    }
  } finally {
    await app.close();
  }
}
console.log(`load after the runs: ${readLoad()}`);

console.log(
  `each screen's first opening in ${runs} fresh signed-in apps, ms from the click (median, slowest): ` +
    'its content in the page, then the frame painted; and the script and style files it loaded',
);
let worst = { id: null, ms: 0 };
for (const [id, rs] of results) {
  const failed = rs.filter((r) => r.error);
  const ok = rs.filter((r) => !r.error);
  if (!ok.length) {
    console.log(`  ${id}: ${failed[0].error}`);
    worst = { id, ms: Infinity };
    continue;
  }
  const painted = ok.map((r) => r.painted);
  const slowest = Math.max(...painted);
  if (slowest > worst.ms) worst = { id, ms: slowest };
  const files = [...new Set(ok.flatMap((r) => r.fetched))];
  const note = ok[0].atStart ? ' (shown at sign-in: its code was in before)' : '';
  console.log(
    `  ${id}: drawn ${median(ok.map((r) => r.drawn)).toFixed(0)}, painted ${median(painted).toFixed(0)} ` +
      `(slowest ${slowest.toFixed(0)}); ${files.length ? `loaded ${files.join(' ')}` : 'nothing to load'}${note}` +
      (failed.length ? `; ${failed.length} not drawn` : ''),
  );
}
console.log(
  worst.ms <= AIM_MS
    ? `every screen painted within ${AIM_MS} ms of its click (the slowest: ${worst.id}, ${worst.ms.toFixed(0)} ms)`
    : `NOT every screen within ${AIM_MS} ms: ${worst.id} took ${worst.ms.toFixed(0)} ms`,
);
