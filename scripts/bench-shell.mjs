// The shell's figures; started by scripts/bench-shell inside a private desktop session. Cold
// start (phase by phase) and memory are measured beside WebKitGTK's MiniBrowser on the same page,
// painting its own way and painting as the app does, in alternating runs (who goes first changes
// every run), and reported as medians and ratios.
import { spawn } from 'node:child_process';
import { closeSync, cpSync, existsSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startFakeService, sleep } from '../tests/e2e/lib/app.mjs';

const runs = Number(process.env.NV_BENCH_RUNS ?? 7);
// How long a started program is left alone before its memory is read: long enough for the
// page's start-up work and the garbage it leaves to be done with, in both.
const settleMs = Number(process.env.NV_BENCH_SETTLE_MS ?? 10000);
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The process and every process it started (the web view's web and network processes).
function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i)
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

// Memory of the tree: every physical page that any of its processes maps, counted once (from
// the page frame numbers in /proc/PID/pagemap, readable as root), beside the proportional and
// resident sizes, in MiB. Pages shared with programs outside the tree count in full, so the
// figure does not move with whatever else runs on the machine, as the proportional size does.
function memoryOf(root) {
  let pss = 0, rss = 0;
  const frames = new Set();
  const buffer = Buffer.alloc(8 << 20);
  const tree = processTree(root);
  // Each process's own pages too (the shell's, the web process's, the network process's).
  const byProcess = {};
  for (const pid of tree) {
    let own = new Set();
    let smaps, fd;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;  // gone meanwhile
    }
    let first = 0, end = 0;
    for (const line of smaps.split('\n')) {
      const range = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (range) {
        first = Number(BigInt('0x' + range[1]) / 4096n);
        end = Number(BigInt('0x' + range[2]) / 4096n);
        continue;
      }
      // Only mappings with resident pages are read: the address space is mostly reservations.
      if (!line.startsWith('Rss:') || /^Rss:\s+0 /.test(line)) continue;
      for (let page = first; page < end;) {
        const count = Math.min(end - page, buffer.length / 8);
        const got = readSync(fd, buffer, 0, count * 8, page * 8);
        for (let i = 0; i < got; i += 8) {
          const high = buffer.readUInt32LE(i + 4);
          if (high & 0x80000000) {  // present
            const frame = (high & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(i);
            frames.add(frame);
            own.add(frame);
          }
        }
        page += count;
      }
    }
    closeSync(fd);
    own.delete(0);
    const role = pid === root ? 'shell' : /WebProces/.test(readFileSafe(`/proc/${pid}/comm`)) ? 'web' : 'network';
    byProcess[role] = (byProcess[role] ?? 0) + (own.size * 4) / 1024;
  }
  frames.delete(0);  // without root every frame number reads as 0
  return { unique: frames.size ? (frames.size * 4) / 1024 : null, pss: pss / 1024, rss: rss / 1024, processes: tree.length, byProcess };
}

function readFileSafe(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

async function stop(child) {
  const ended = new Promise((r) => child.on('exit', r));
  child.kill();
  await ended;
  await sleep(300);  // the web processes end with their parent
}

// The moments a start goes through, in ms after the spawn: when the first web process appears
// (the process's children, looked at every millisecond) and, from `marks`, when each named line
// or request was seen.
function watchStart(child) {
  const t0 = performance.now();
  const at = {};
  const look = setInterval(() => {
    if (at.webProcess !== undefined) return clearInterval(look);
    try {
      for (const task of readdirSync(`/proc/${child.pid}/task`)) {
        for (const pid of readFileSafe(`/proc/${child.pid}/task/${task}/children`).split(' ').filter(Boolean)) {
          if (/WebProces/.test(readFileSafe(`/proc/${pid}/comm`))) at.webProcess = performance.now() - t0;
        }
      }
    } catch {
      // not yet, or gone
    }
  }, 1);
  child.on('exit', () => clearInterval(look));
  return { at, mark: (name) => (at[name] ??= performance.now() - t0), stop: () => clearInterval(look) };
}

// The app's own start-up lines (its debug log), and the phase each one marks.
const APP_LINES = [
  ['Norvane Desktop starting', 'main'],
  ["The window's page is loading", 'pageLoading'],
  ['Served /index.html', 'document'],
  ['First page command received', 'firstCommand'],
  ['First page command answered', 'answered'],
];

// From the process start to the line that says the page's first command was answered.
async function appRun(serviceUrl, binary = process.env.NV_APP_BINARY) {
  const child = spawn(binary, [], {
    env: { ...process.env, DESKTOP_QM_BASE_URL: serviceUrl, NORVANE_LOG: 'info,norvane_desktop=debug' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const start = watchStart(child);
  let text = '';
  await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      text += d;
      for (const [line, name] of APP_LINES) if (text.includes(line)) start.mark(name);
      if (start.at.answered !== undefined) resolve();
    });
    child.on('exit', () => reject(new Error(`the app ended early:\n${text}`)));
  });
  start.stop();
  await sleep(settleMs);
  const memory = memoryOf(child.pid);
  await stop(child);
  return { ms: start.at.answered, phases: start.at, memory };
}

// The same page from a loopback server; a script at its end calls back once it runs. Painting as
// it does by default, or (cpu) on the CPU as the app paints without a GPU.
async function miniBrowserRun(page, { cpu = false } = {}) {
  const env = { ...process.env };
  if (cpu) Object.assign(env, { WEBKIT_DISABLE_COMPOSITING_MODE: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' });
  const marks = page.marks();
  const child = spawn(miniBrowser, [`http://127.0.0.1:${page.port}/index.html`], { env, stdio: 'ignore' });
  const start = watchStart(child);
  marks.document.then(() => start.mark('document'));
  marks.parsed.then(() => start.mark('parsed'));
  await marks.ready.then(() => start.mark('ready'));
  start.stop();
  await sleep(settleMs);
  const memory = memoryOf(child.pid);
  await stop(child);
  return { ms: start.at.ready, parsedMs: start.at.parsed, phases: start.at, memory };
}

async function servePage() {
  const dir = mkdtempSync(join(tmpdir(), 'nv-bench-page-'));
  cpSync(process.env.NV_UI_DIST, dir, { recursive: true });
  const index = readFileSync(join(dir, 'index.html'), 'utf8');
  // The app's first command goes out while the page's module runs; the module script after it
  // runs once that module has run (module scripts run in their order, after the HTML is parsed).
  writeFileSync(join(dir, 'index.html'), index.replace('</body>',
    '<script>fetch("/__parsed")</script><script type="module">fetch("/__ready")</script></body>'));
  const waiting = {};
  const server = createServer((req, res) => {
    if (req.url === '/__parsed' || req.url === '/__ready') {
      waiting[req.url]?.();
      return res.end('ok');
    }
    if (req.url === '/index.html') waiting.document?.();
    const file = join(dir, decodeURIComponent(req.url.split('?')[0]));
    if (!existsSync(file)) return res.writeHead(404).end();
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    // The marks of the next start: the document asked for, the HTML parsed, and the module run.
    marks() {
      const mark = (url) => new Promise((r) => (waiting[url] = r));
      return { document: mark('document'), parsed: mark('/__parsed'), ready: mark('/__ready') };
    },
    close() {
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const APP_PHASES = ['main', 'pageLoading', 'webProcess', 'document', 'firstCommand', 'answered'];
const phaseLine = (rs, names) =>
  names.map((name) => `${name} ${median(rs.map((r) => r.phases[name] ?? NaN)).toFixed(0)}`).join(', ');

function compare(label, app, mini) {
  const figure = (rs, f) => median(rs.map(f));
  const a = figure(app, (r) => r.ms), m = figure(mini, (r) => r.ms);
  const parsed = figure(mini, (r) => r.parsedMs);
  console.log(`${label}:`);
  console.log(`  cold start, medians of ${app.length}: app to its first answered command ${a.toFixed(0)} ms; ` +
    `MiniBrowser to the same page's module run ${m.toFixed(0)} ms (its HTML parsed at ${parsed.toFixed(0)} ms); ` +
    `ratio ${(a / m).toFixed(2)} (${(a / parsed).toFixed(2)} to the HTML parsed); median of each run's own ratio ` +
    `${median(app.map((r, i) => r.ms / mini[i].ms)).toFixed(2)}`);
  console.log(`  phases, ms after the spawn (medians): app ${phaseLine(app, APP_PHASES)}; ` +
    `MiniBrowser ${phaseLine(mini, ['webProcess', 'document', 'parsed', 'ready'])}`);
  const mem = (rs, key) => figure(rs, (r) => r.memory[key]);
  const ratio = (key) => `${mem(app, key).toFixed(1)} MiB vs ${mem(mini, key).toFixed(1)} MiB, ratio ${(mem(app, key) / mem(mini, key)).toFixed(3)}`;
  const unique = app[0].memory.unique !== null ? `each page once ${ratio('unique')}; ` : '';
  console.log(`  memory ${settleMs / 1000} s after start, app and its web processes (${app[0].memory.processes}) beside ` +
    `MiniBrowser and its own (${mini[0].memory.processes}): ${unique}PSS ${ratio('pss')}; RSS ${ratio('rss')}`);
  if (app[0].memory.unique !== null) {
    const part = (rs, role) => figure(rs, (r) => r.memory.byProcess[role] ?? 0);
    console.log('  each process\'s own pages: ' + ['shell', 'web', 'network'].map((role) =>
      `${role} ${part(app, role).toFixed(1)} MiB vs ${part(mini, role).toFixed(1)} MiB`).join('; '));
  }
}

async function sideBySide() {
  const svc = await startFakeService();
  if (!existsSync(miniBrowser)) {
    const app = [];
    for (let i = 0; i < runs; ++i) app.push(await appRun(svc.url));
    svc.stop();
    console.log(`cold start to the first answered command: ${median(app.map((r) => r.ms)).toFixed(0)} ms, ` +
      `memory ${median(app.map((r) => r.memory.unique ?? r.memory.pss)).toFixed(1)} MiB (medians of ${runs}); ` +
      'MiniBrowser is not installed here, so there are no side-by-side figures');
    return;
  }
  // The app paints on the CPU where there is no GPU; MiniBrowser composites through GL unless told not to.
  const gpu = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  console.log(gpu ? 'this machine has a GPU render node: the app and MiniBrowser by default both composite through GL'
    : "this machine has no GPU render node: the app's page paints on the CPU; MiniBrowser by default composites " +
      "through Mesa's software rasteriser, and paints on the CPU as the app does with WEBKIT_DISABLE_COMPOSITING_MODE=1 " +
      'and WEBKIT_DISABLE_DMABUF_RENDERER=1');
  console.log(`load before the runs: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  const page = await servePage();
  const app = [], own = [], same = [], before = [];
  const sides = [
    async () => app.push(await appRun(svc.url)),
    async () => own.push(await miniBrowserRun(page)),
    async () => same.push(await miniBrowserRun(page, { cpu: true })),
  ];
  // An earlier build of the app, in the same alternation: what a change did to the app's own start.
  const earlier = process.env.NV_BENCH_APP_BEFORE;
  if (earlier) sides.push(async () => before.push(await appRun(svc.url, earlier)));
  for (let i = 0; i < runs; ++i) {
    // Who goes first changes every run, so that none always meets warm caches.
    for (let k = 0; k < sides.length; ++k) await sides[(i + k) % sides.length]();
  }
  page.close();
  svc.stop();
  console.log(`load after the runs: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  compare(gpu ? 'each side painting its own way (both through GL)' : "each side painting its own way (the app on the CPU, MiniBrowser through GL)", app, own);
  compare('both painting the same way (on the CPU: MiniBrowser with compositing and the DMA-BUF renderer off)', app, same);
  if (earlier) {
    const a = median(app.map((r) => r.ms)), b = median(before.map((r) => r.ms));
    console.log(`this build beside ${earlier}, both painting on the CPU: cold start ${a.toFixed(0)} ms vs ${b.toFixed(0)} ms, ` +
      `ratio ${(a / b).toFixed(2)}; phases: this ${phaseLine(app, APP_PHASES)}; earlier ${phaseLine(before, APP_PHASES)}`);
  }
}

async function roundTrips() {
  const app = await startApp();
  try {
    const r = await app.executeAsync(`
      const done = arguments[0];
      (async () => {
        for (let i = 0; i < 100; ++i) await window.norvane.invoke('get_app_info');
        // The page's clock ticks in whole milliseconds here: time each call, and batches of ten.
        const times = [], batches = [];
        const t0 = performance.now();
        for (let b = 0; b < 200; ++b) {
          const tb = performance.now();
          for (let i = 0; i < 10; ++i) {
            const t = performance.now();
            await window.norvane.invoke('get_app_info');
            times.push(performance.now() - t);
          }
          batches.push((performance.now() - tb) / 10);
        }
        const total = performance.now() - t0;
        const pct = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
        done({ mean: total / 2000, p50: pct(times, 0.5), p99: pct(times, 0.99), max: pct(times, 1),
               b50: pct(batches, 0.5), b99: pct(batches, 0.99) });
      })().catch((e) => done({ error: String(e) }));`);
    if (r.error) throw new Error(r.error);
    console.log(`invoke round trip (get_app_info, 2,000 calls): mean ${r.mean.toFixed(3)} ms; per call p50 ` +
      `${r.p50.toFixed(0)} ms, p99 ${r.p99.toFixed(0)} ms, max ${r.max.toFixed(0)} ms (1 ms clock); ` +
      `per call in batches of ten p50 ${r.b50.toFixed(2)} ms, p99 ${r.b99.toFixed(2)} ms`);
  } finally {
    await app.close();
  }
}

await sideBySide();
await roundTrips();
