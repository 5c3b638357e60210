// The shell's timings; started by scripts/bench-shell inside a private desktop session.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startFakeService, sleep } from '../tests/e2e/lib/app.mjs';

const runs = Number(process.env.NV_BENCH_RUNS ?? 5);
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// From the process start to the line that says the page's first command was answered.
async function appColdStart(serviceUrl) {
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
  child.kill();
  await new Promise((r) => child.on('exit', r));
  return ms;
}

// The same page from a loopback server; a script at its end calls back once it runs.
async function miniBrowserColdStart(port, ready) {
  const t0 = performance.now();
  const child = spawn(miniBrowser, [`http://127.0.0.1:${port}/index.html`], { stdio: 'ignore' });
  const ms = await ready().then(() => performance.now() - t0);
  child.kill();
  await new Promise((r) => child.on('exit', r));
  return ms;
}

async function coldStarts() {
  const svc = await startFakeService();
  const app = [];
  for (let i = 0; i < runs; ++i) {
    app.push(await appColdStart(svc.url));
    await sleep(300);
  }
  svc.stop();
  if (!existsSync(miniBrowser)) {
    console.log(`cold start to the first answered command: ${median(app).toFixed(0)} ms (median of ${runs});` +
      ' MiniBrowser is not installed here, so there is no side-by-side figure');
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), 'nv-bench-page-'));
  cpSync(process.env.NV_UI_DIST, dir, { recursive: true });
  const index = readFileSync(join(dir, 'index.html'), 'utf8');
  writeFileSync(join(dir, 'index.html'), index.replace('</body>', '<script>fetch("/__ready")</script></body>'));
  let waiting = null;
  const server = createServer((req, res) => {
    if (req.url === '/__ready') {
      waiting?.();
      return res.end('ok');
    }
    const file = join(dir, decodeURIComponent(req.url.split('?')[0]));
    if (!existsSync(file)) return res.writeHead(404).end();
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  const mini = [];
  for (let i = 0; i < runs; ++i) {
    mini.push(await miniBrowserColdStart(port, () => new Promise((r) => (waiting = r))));
    await sleep(300);
  }
  server.close();
  rmSync(dir, { recursive: true, force: true });
  const a = median(app), m = median(mini);
  console.log(`cold start, median of ${runs}: app to its first answered command ${a.toFixed(0)} ms; ` +
    `MiniBrowser to the same page's script ${m.toFixed(0)} ms; ratio ${(a / m).toFixed(2)}`);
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

await coldStarts();
await roundTrips();
