// The shell's figures; started by scripts/bench-shell inside a private desktop session. Cold
// start and memory are measured beside WebKitGTK's MiniBrowser on the same page, in alternating
// runs (who goes first changes every run), and reported as medians and ratios.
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

// From the process start to the line that says the page's first command was answered.
async function appRun(serviceUrl) {
  const t0 = performance.now();
  const child = spawn(process.env.NV_APP_BINARY, [], {
    env: { ...process.env, DESKTOP_QM_BASE_URL: serviceUrl, NORVANE_LOG: 'info,norvane_desktop=debug' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let text = '';
  const ms = await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      text += d;
      if (text.includes('First page command answered')) resolve(performance.now() - t0);
    });
    child.on('exit', () => reject(new Error(`the app ended early:\n${text}`)));
  });
  await sleep(settleMs);
  const memory = memoryOf(child.pid);
  await stop(child);
  return { ms, memory };
}

// The same page from a loopback server; a script at its end calls back once it runs.
async function miniBrowserRun(page) {
  const t0 = performance.now();
  const marks = page.marks();
  const child = spawn(miniBrowser, [`http://127.0.0.1:${page.port}/index.html`], { stdio: 'ignore' });
  const parsedMs = marks.parsed.then(() => performance.now() - t0);
  const ms = await marks.ready.then(() => performance.now() - t0);
  await sleep(settleMs);
  const memory = memoryOf(child.pid);
  await stop(child);
  return { ms, parsedMs: await parsedMs, memory };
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
    const file = join(dir, decodeURIComponent(req.url.split('?')[0]));
    if (!existsSync(file)) return res.writeHead(404).end();
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    // Both marks of the next start: when the HTML was parsed, and when the module had run.
    marks() {
      const mark = (url) => new Promise((r) => (waiting[url] = r));
      return { parsed: mark('/__parsed'), ready: mark('/__ready') };
    },
    close() {
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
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
  // The app paints on the CPU where there is no GPU; MiniBrowser composites through GL regardless.
  const gpu = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  console.log(gpu ? 'this machine has a GPU render node: both programs composite through GL'
    : "this machine has no GPU render node: the app's page paints on the CPU, MiniBrowser's composites through Mesa's software rasteriser");
  const page = await servePage();
  const app = [], mini = [];
  for (let i = 0; i < runs; ++i) {
    // Alternate who goes first, so that neither always meets warm caches.
    if (i % 2 === 1) mini.push(await miniBrowserRun(page));
    app.push(await appRun(svc.url));
    if (i % 2 === 0) mini.push(await miniBrowserRun(page));
  }
  page.close();
  svc.stop();

  const figure = (rs, f) => median(rs.map(f));
  const a = figure(app, (r) => r.ms), m = figure(mini, (r) => r.ms);
  const parsed = figure(mini, (r) => r.parsedMs);
  console.log(`cold start, median of ${runs} alternating runs: app to its first answered command ${a.toFixed(0)} ms; ` +
    `MiniBrowser to the same page's module run ${m.toFixed(0)} ms (its HTML parsed at ${parsed.toFixed(0)} ms); ` +
    `ratio ${(a / m).toFixed(2)} (${(a / parsed).toFixed(2)} to the HTML parsed); median of each run's own ratio ` +
    `${median(app.map((r, i) => r.ms / mini[i].ms)).toFixed(2)}, which a drift of the machine's speed moves less`);
  const mem = (rs, key) => figure(rs, (r) => r.memory[key]);
  const ratio = (key) => `${mem(app, key).toFixed(1)} MiB vs ${mem(mini, key).toFixed(1)} MiB, ratio ${(mem(app, key) / mem(mini, key)).toFixed(3)}`;
  const unique = app[0].memory.unique !== null ? `each page once ${ratio('unique')}; ` : '';
  console.log(`memory ${settleMs / 1000} s after start, app and its web processes (${app[0].memory.processes}) beside ` +
    `MiniBrowser and its own (${mini[0].memory.processes}), medians of ${runs}: ${unique}` +
    `PSS ${ratio('pss')}; RSS ${ratio('rss')}`);
  if (app[0].memory.unique !== null) {
    const part = (rs, role) => figure(rs, (r) => r.memory.byProcess[role] ?? 0);
    console.log('  each process\'s own pages, medians: ' + ['shell', 'web', 'network'].map((role) =>
      `${role} ${part(app, role).toFixed(1)} MiB vs ${part(mini, role).toFixed(1)} MiB`).join('; '));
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
