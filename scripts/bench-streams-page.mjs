// The page's side of scripts/bench-streams: a stream's events counted by the page's own listener
// in the real app, the time from the page's cancel to the stream command's answer, and streams
// faster than the page with the program's memory meanwhile.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp } from '../tests/e2e/lib/app.mjs';

const events = Number(process.env.NV_BENCH_EVENTS || 100000);
const rounds = Number(process.env.NV_BENCH_CANCEL_ROUNDS || 20);
const eventRounds = Number(process.env.NV_BENCH_EVENT_ROUNDS || 5);
const streams = Number(process.env.NV_BENCH_STREAMS || 8);
const streamEvents = Number(process.env.NV_BENCH_STREAM_EVENTS || 100000);
const pageWork = Number(process.env.NV_BENCH_PAGE_WORK || 5000);

// The app's own process (one runs at a time: it is single-instance) and its resident memory.
function appPid() {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/comm`, 'utf8').trim() !== 'norvane-desktop') continue;
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--automation')) return Number(name);
    } catch {}
  }
  return null;
}
const rssMiB = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function flood(app, body) {
  const r = await fetch(`${app.service.url}/_fake/inbox/flood`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ path: '/app/tidelist/stream', batch: 200, ...body }),
  });
  if (!r.ok) throw new Error(`flood refused: ${r.status}`);
}

const app = await startApp({ serviceArgs: ['--no-seed'] });
try {
  await app.invoke('save_api_key', { apiKey: 'test-token', email: 'bench@example.com' });

  // Several bursts, their median: one burst is at the mercy of whatever else the machine does.
  const rates = [];
  let missing = 0, outOfOrder = 0;
  for (let i = 0; i < eventRounds; ++i) {
    await flood(app, { events });
    const run = await app.executeAsync(
      `const [id, done] = arguments;
       // The flood numbers its events: each must come once, in order.
       let count = 0, outOfOrder = 0;
       window.norvane.listen('tidelist-change', (e) => {
         if (e.payload.data?.seq !== count) outOfOrder++;
         count++;
       }).then((unlisten) => {
         const t0 = performance.now();
         window.norvane.invoke('tidelist_stream', { requestId: id }).then(
           () => { const ms = performance.now() - t0; unlisten(); done({ count, outOfOrder, ms }); },
           (e) => done({ error: String(e) }));
       });`,
      [`bench-flow-${i}`],
    );
    if (run.error) throw new Error(run.error);
    missing += events - run.count;
    outOfOrder += run.outOfOrder;
    rates.push(run.count / (run.ms / 1000));
  }
  rates.sort((a, b) => a - b);
  const order = missing === 0 && outOfOrder === 0 ? 'all arrived once, in order' : `${missing} missing, ${outOfOrder} out of order`;
  console.log(`events at the page's listener, ${eventRounds} bursts of ${events} (${order}): median ` +
    `${Math.round(rates[Math.floor(rates.length / 2)])} events/s (${rates.map(Math.round).join(', ')})`);

  const latencies = [];
  for (let i = 0; i < rounds; ++i) {
    await flood(app, { events: 1, hold_open: true });
    const ms = await app.executeAsync(
      `const [id, done] = arguments;
       let stream;
       window.norvane.listen('tidelist-change', (e) => {
         if (e.payload.request_id !== id) return;
         setTimeout(() => {
           const t0 = performance.now();
           window.norvane.invoke('tidelist_stream_cancel', { requestId: id });
           stream.then(() => done(performance.now() - t0));
         }, 20);
       }).then(() => { stream = window.norvane.invoke('tidelist_stream', { requestId: id }); });`,
      [`bench-cancel-${i}`],
    );
    latencies.push(ms);
  }
  latencies.sort((a, b) => a - b);
  const median = latencies[Math.floor(latencies.length / 2)];
  console.log(`cancel, from the page's invoke to the stream's answer at the page: median ${median.toFixed(2)} ms, ` +
    `worst ${latencies[latencies.length - 1].toFixed(2)} ms over ${rounds} rounds`);

  // Streams faster than the page: several floods at once into a listener with work to do for each
  // event. The program's memory stays bounded while the page catches up (the streams stop reading
  // meanwhile), and every stream's events still arrive once, in order.
  const pid = appPid();
  for (let i = 0; i < streams; ++i) await flood(app, { events: streamEvents });
  const before = rssMiB(pid);
  let peak = before;
  const samples = [];
  const t0 = Date.now();
  const sampler = setInterval(() => {
    const now = rssMiB(pid);
    peak = Math.max(peak, now);
    samples.push([Date.now() - t0, now]);
  }, 100);
  // Started in the page, then followed from here: a run longer than one WebDriver request.
  await app.executeAsync(
    `const [n, work, done] = arguments;
     const run = (window.__benchSlow = { next: new Map(), wrong: 0, count: 0, sink: 0, ms: null, error: null });
     window.norvane.listen('tidelist-change', (e) => {
       for (let k = 0; k < work; ++k) run.sink += k % 7;
       const id = e.payload.request_id;
       if (e.payload.data?.seq !== (run.next.get(id) || 0)) run.wrong++;
       run.next.set(id, (run.next.get(id) || 0) + 1);
       run.count++;
     }).then((unlisten) => {
       const t0 = performance.now();
       const all = [];
       for (let i = 0; i < n; ++i) all.push(window.norvane.invoke('tidelist_stream', { requestId: 'bench-slow-' + i }));
       Promise.all(all).then(() => { run.ms = performance.now() - t0; unlisten(); }, (e) => (run.error = String(e)));
       done();
     });`,
    [streams, pageWork],
  );
  let slow;
  for (;;) {
    await sleep(500);
    slow = await app.execute(
      `const r = window.__benchSlow;
       return { count: r.count, wrong: r.wrong, ms: r.ms, error: r.error, per: [...r.next.values()] };`,
    );
    if (slow.error || slow.ms !== null) break;
  }
  clearInterval(sampler);
  if (slow.error) throw new Error(slow.error);
  await sleep(5000);
  const after = rssMiB(pid);
  const expected = streams * streamEvents;
  const whole = slow.count === expected && slow.wrong === 0 && slow.per.every((n) => n === streamEvents);
  // A bound shows as a level line: the same memory a quarter of the way in as at the end.
  const at = (part) => samples.length ? samples[Math.min(samples.length - 1, Math.floor(samples.length * part))][1] : NaN;
  console.log(`${streams} streams of ${streamEvents} events into a page slower than them ` +
    `(${whole ? 'all arrived once, in order' : `${expected - slow.count} missing, ${slow.wrong} out of order`}): ` +
    `${Math.round(slow.count / (slow.ms / 1000))} events/s at the page over ${(slow.ms / 1000).toFixed(1)} s`);
  console.log(`  the program's memory (RSS): ${before.toFixed(1)} MiB before, peak ${peak.toFixed(1)} MiB ` +
    `(+${(peak - before).toFixed(1)}); a quarter, half, three quarters through and at the end ` +
    `${[0.25, 0.5, 0.75, 0.999].map((p) => at(p).toFixed(1)).join(', ')} MiB; ${after.toFixed(1)} MiB 5 s after`);
} finally {
  await app.close();
}
