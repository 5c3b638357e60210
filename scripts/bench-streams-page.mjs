// The page's side of scripts/bench-streams: a stream's events counted by the page's own listener
// in the real app, and the time from the page's cancel to the stream command's answer.
import { startApp } from '../tests/e2e/lib/app.mjs';

const events = Number(process.env.NV_BENCH_EVENTS || 100000);
const rounds = Number(process.env.NV_BENCH_CANCEL_ROUNDS || 20);
const eventRounds = Number(process.env.NV_BENCH_EVENT_ROUNDS || 5);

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
} finally {
  await app.close();
}
