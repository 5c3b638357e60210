// A page under test: the real index.html body in happy-dom, the real modules, a fake bridge, and a
// clock on node's mockable timers.
import { readFileSync } from 'node:fs';
import { mock } from 'node:test';
import { Window } from 'happy-dom';
import { createApp } from '../src/spine/app.js';
import { installPage } from '../src/page.js';
import { fakeBridge } from './fake-bridge.js';

const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>'));

export const NOW = Date.UTC(2026, 11, 21, 12, 0, 0);

// Timers on node's (mockable) globals; once the page is closed it schedules nothing more, so work
// still running after a test ends cannot keep the process alive.
export function testClock() {
  const live = new Set();
  let closed = false;
  const set = (fn, ms) => {
    if (closed) return null;
    const id = setTimeout(() => {
      live.delete(id);
      fn();
    }, ms);
    live.add(id);
    return id;
  };
  const clear = (id) => {
    live.delete(id);
    clearTimeout(id);
  };
  return {
    now: () => Date.now(),
    setTimeout: set,
    clearTimeout: clear,
    nextFrame: (fn) => set(fn, 16),
    close() {
      closed = true;
      for (const id of live) clearTimeout(id);
      live.clear();
    },
  };
}

export async function flush(rounds = 30) {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

// Opens a page; storage seeds web storage. Call with mock timers enabled when the test needs time.
export function makePage({ storage = {}, install = true, screens } = {}) {
  const win = new Window({ url: 'http://localhost/' });
  const doc = win.document;
  doc.body.innerHTML = body;
  for (const [k, v] of Object.entries(storage)) win.localStorage.setItem(k, v);
  const bridge = fakeBridge();
  bridge.on('get_app_info', {
    version: '0.60.2',
    platform: 'linux',
    arch: 'x86_64',
    base_url: 'http://127.0.0.1:1',
    agent_unread: 0,
  });
  // A stream stays pending while it is open, as the native commands do.
  const open = () => new Promise(() => {});
  bridge.on('tasks_stream', open).on('tidelist_stream', open);
  const logs = [];
  const log = {
    info: (t) => logs.push(['info', t]),
    warn: (t) => logs.push(['warn', t]),
    error: (t) => logs.push(['error', t]),
  };
  const clock = testClock();
  const app = createApp({ win, doc, bridge, clock, log });
  if (install) installPage(app, screens);
  const page = { win, doc, app, bridge, logs };
  page.close = () => {
    openPages.delete(page);
    clock.close();
    win.happyDOM.abort();
  };
  openPages.add(page);
  return page;
}

const openPages = new Set();

// One test with the page's timers and clock mocked; every page made during it is closed after it.
export const pageTest = (t, name, fn) =>
  t.test(name, async () => {
    const earlier = new Set(openPages);
    mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
    try {
      await fn();
    } finally {
      for (const page of [...openPages]) if (!earlier.has(page)) page.close();
      mock.timers.reset();
    }
  });

// A signed-in page state without going through start-up.
export function signIn(app, { expiresInMs = 3_600_000 } = {}) {
  Object.assign(app.state, {
    token: 'access-1',
    refreshToken: 'refresh-1',
    accessTokenExpiresAt: Date.now() + expiresInMs,
    refreshTokenExpiresAt: Date.now() + 30 * 86_400_000,
    user: 'ada@example.com',
  });
}

// Shown: a dialog when open, anything else when it lacks the class "hidden".
export const visible = (el) => !!el && (el.tagName === 'DIALOG' ? el.open : !el.classList.contains('hidden'));

// Moves mocked time forward in small steps, so timers set by timers also fire on time.
export function advance(mockTimers, ms, step = 50) {
  let left = ms;
  while (left > 0) {
    const d = Math.min(step, left);
    mockTimers.tick(d);
    left -= d;
  }
}
