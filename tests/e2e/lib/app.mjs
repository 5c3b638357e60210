// Drives the real app for end-to-end tests (run them through tests/e2e/run, which provides the
// display, the bus, the keyring and the notification server).
//
//   import { startApp } from './lib/app.mjs';
//   const app = await startApp();            // fake service + WebDriver session on the app
//   await app.invoke('get_app_info');        // the page's window.norvane.invoke; throws Error(text)
//   await app.attempt('x', {});              // {ok, value} or {ok: false, error}, never throws
//   await app.execute('return document.title');        // script in the page's top frame
//   await app.switchToFrame('iframe.x'); ... ; await app.switchToFrame(null);  // scripts in a frame, then top
//   await app.executeAsync('arguments[0](1)');          // the last argument is the callback
//   await app.press(KEY.escape, KEY.tab);               // real key presses, one after the other
//   await app.record('qm-kitebin-deep-link');           // listen in the page, keep the events
//   await app.waitForEvent('qm-kitebin-deep-link');     // payload of the first recorded one
//   await app.secondLaunch(['norvane://...'], { cwd }); // another launch; {code, output}
//   await app.click('#id'); await app.hover('.btn');    // a real pointer on the element's centre
//   await app.type('text');                             // real key presses of the text to the focus
//   await app.resize(800, 600);                         // the window's size; waits for the page to follow
//   await app.screenshot('/path/shot.png');             // the window's page as PNG
//   app.service.url / app.service.port; app.output()    // the fake service; the app's log so far
//   await app.close();                                  // ends the session, the app and the service
//
//   const plain = await launchApp();   // the app without WebDriver (as a user starts it):
//   plain.exited -> Promise<exit code>; plain.output(); plain.stop()
//   windowState('Norvane Desktop') -> 'shown' | 'hidden' | 'none'; closeWindow(title) as a WM does
//   windowGeometry('Norvane Desktop') -> {at, size, min, screen, icons} as the X server has them
//   const tray = await startTrayHost(); // the panel that hosts tray icons, started before the app
//   await tray.item() -> {title, labels}; await tray.click('Quit')
//
// startApp options: args (extra app arguments), env (extra environment), service (false: none),
// serviceArgs (e.g. ['--no-seed']), binary (another build of the program, e.g. devAppBinary).
// Sessions are serial: the app is single-instance on its bus.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const appBinary = process.env.NV_APP_BINARY;
// The same program as a development build makes it: the page from the development server.
export const devAppBinary = process.env.NV_DEV_APP_BINARY;

// WebDriver's codes for keys that have no character.
export const KEY = { escape: '\uE00C', tab: '\uE004', enter: '\uE007' };
export const fakeServiceBinary = process.env.NV_FAKE_SERVICE;

// A loopback port free at the moment (nothing listens on it once this answers).
export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitFor(check, { timeout = 10000, interval = 25, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

function collect(child) {
  const chunks = [];
  child.stdout?.on('data', (d) => chunks.push(d));
  child.stderr?.on('data', (d) => chunks.push(d));
  return () => Buffer.concat(chunks).toString('utf8');
}

export async function startFakeService(args = []) {
  const dir = mkdtempSync(join(tmpdir(), 'nv-e2e-'));
  const portFile = join(dir, 'port');
  const child = spawn(fakeServiceBinary, ['--port-file', portFile, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const output = collect(child);
  const port = await waitFor(
    () => {
      try {
        const text = readFileSync(portFile, 'utf8').trim();
        return text ? Number(text) : null;
      } catch {
        return null;
      }
    },
    { what: 'the fake service' },
  );
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    output,
    stop() {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The app's environment against the fake service, as scripts/run sets it: the service is the
// backend and the update check's server.
function serviceEnv(svc, env) {
  const out = { ...process.env };
  if (svc) {
    out.DESKTOP_QM_BASE_URL = svc.url;
    out.NV_DEV_UPDATE_ENDPOINT = `${svc.url}/desktop-updates/{{target}}-{{arch}}.json`;
  }
  return { ...out, ...env };
}

export async function startApp({ args = [], env = {}, service = true, serviceArgs = [], binary = appBinary } = {}) {
  const svc = service ? await startFakeService(serviceArgs) : null;
  const appEnv = serviceEnv(svc, env);

  // Another driver may hold a port: pick one and check that the driver stays alive on it.
  let driver, driverOutput, base;
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    driverOutput = collect(driver);
    base = `http://127.0.0.1:${port}`;
    const up = await waitFor(
      async () => {
        if (driver.exitCode !== null) return 'exited';
        try {
          return (await fetch(`${base}/status`)).ok ? 'up' : null;
        } catch {
          return null;
        }
      },
      { what: 'WebKitWebDriver' },
    ).catch(() => 'exited');
    if (up === 'up') break;
    driver.kill();
    driver = null;
  }
  if (!driver) throw new Error('WebKitWebDriver did not start');

  const caps = {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
    },
  };
  const created = await request(base, 'POST', '/session', caps, 30000);
  const session = created.sessionId;
  const path = (p) => `/session/${session}${p}`;

  const app = {
    service: svc,
    session,
    output: () => driverOutput(),
    async execute(script, scriptArgs = []) {
      return (await request(base, 'POST', path('/execute/sync'), { script, args: scriptArgs })).value;
    },
    async executeAsync(script, scriptArgs = []) {
      return (await request(base, 'POST', path('/execute/async'), { script, args: scriptArgs })).value;
    },
    async switchToFrame(selector) {
      if (selector === null) return request(base, 'POST', path('/frame'), { id: null });
      const found = await request(base, 'POST', path('/element'), { using: 'css selector', value: selector });
      return request(base, 'POST', path('/frame'), { id: found.value });
    },
    async press(...keys) {
      const actions = keys.flatMap((value) => [
        { type: 'keyDown', value },
        { type: 'keyUp', value },
      ]);
      await request(base, 'POST', path('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    // A real pointer at the element's centre in the view (scrolled to first, as a user would), so
    // what is on top there gets the events; WebDriver's own element checks would refuse elements
    // that only show under the pointer.
    async pointer(css, steps) {
      const at = await app.execute(
        `const el = document.querySelector(arguments[0]);
        if (!el) return null;
        el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
        const r = el.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        [css],
      );
      if (!at) throw new Error(`no element ${css}`);
      const actions = [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y, duration: 0 }, ...steps],
        },
      ];
      await request(base, 'POST', path('/actions'), { actions });
    },
    hover: (css) => app.pointer(css, []),
    click: (css) =>
      app.pointer(css, [
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ]),
    type: (text) => app.press(...Array.from(text)),
    // A page that paints on the CPU and does not change gives WebDriver no frame to take, and the
    // snapshot would wait for good: a pixel in a corner that changes by an unseen shade while it
    // waits gives it one.
    // The window's size, as a user drags it; answers the page's viewport once it has followed.
    async resize(width, height) {
      await request(base, 'POST', path('/window/rect'), { width, height });
      return waitFor(
        async () => {
          const view = await app.execute('return [window.innerWidth, window.innerHeight]');
          return view[0] === width && view[1] === height && view;
        },
        { what: `the page at ${width}×${height}` },
      );
    },
    async screenshot(file) {
      await app
        .execute(
          `if (window.__e2eRepaint) return;
        const mark = document.createElement('div');
        mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
        document.documentElement.append(mark);
        let odd = false;
        const timer = setInterval(() => { odd = !odd; mark.style.background = odd ? 'rgba(0,0,0,0.004)' : 'transparent'; }, 16);
        window.__e2eRepaint = () => { clearInterval(timer); mark.remove(); window.__e2eRepaint = null; };`,
        )
        .catch(() => {});
      try {
        const png = Buffer.from((await request(base, 'GET', path('/screenshot'))).value, 'base64');
        if (file) writeFileSync(file, png);
        return png;
      } finally {
        await app.execute('window.__e2eRepaint?.()').catch(() => {});
      }
    },
    async attempt(command, commandArgs = {}) {
      return app.executeAsync(
        `const [c, a, done] = arguments;
         window.norvane.invoke(c, a).then((value) => done({ ok: true, value }),
           (e) => done({ ok: false, error: e instanceof Error ? e.message : String(e), isError: e instanceof Error }));`,
        [command, commandArgs],
      );
    },
    async invoke(command, commandArgs = {}) {
      const r = await app.attempt(command, commandArgs);
      if (!r.ok) throw new Error(r.error);
      return r.value;
    },
    async record(event) {
      await app.executeAsync(
        `const [name, done] = arguments;
         window.__e2eEvents = window.__e2eEvents || {};
         if (window.__e2eEvents[name]) return done(true);
         window.__e2eEvents[name] = [];
         window.norvane.listen(name, (e) => window.__e2eEvents[name].push(e.payload)).then(() => done(true));`,
        [event],
      );
    },
    async events(event) {
      return app.execute('return (window.__e2eEvents || {})[arguments[0]] || [];', [event]);
    },
    async waitForEvent(event, { timeout = 10000 } = {}) {
      await app.record(event);
      const list = await waitFor(
        async () => {
          const got = await app.events(event);
          return got.length ? got : null;
        },
        { timeout, what: `the event ${event}` },
      );
      return list[0];
    },
    async secondLaunch(launchArgs, { cwd = process.cwd(), timeout = 10000 } = {}) {
      const child = spawn(appBinary, launchArgs, { cwd, env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
      const output = collect(child);
      const code = await Promise.race([
        new Promise((resolve) => child.on('exit', (c) => resolve(c))),
        sleep(timeout).then(() => {
          child.kill();
          throw new Error('the second launch did not end');
        }),
      ]);
      return { code, output: output() };
    },
    async close() {
      try {
        await request(base, 'DELETE', path(''), undefined, 10000);
      } catch {
        // the app may have gone already
      }
      driver.kill();
      svc?.stop();
    },
  };
  return app;
}

async function request(base, method, path, body, timeout = 15000) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message}`);
  return json.value?.sessionId ? json.value : json;
}

export const desktopProbe = process.env.NV_DESKTOP_PROBE;

export async function launchApp({ args = [], env = {}, service = true } = {}) {
  const svc = service ? await startFakeService() : null;
  const appEnv = serviceEnv(svc, env);
  const child = spawn(appBinary, args, { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = collect(child);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? signal : code)));
  return {
    service: svc,
    pid: child.pid,
    output,
    exited,
    stop() {
      child.kill();
      svc?.stop();
    },
  };
}

function runProbe(args) {
  return new Promise((resolve) => {
    const child = spawn(desktopProbe, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const out = collect(child);
    child.on('exit', (code) => resolve({ code, out: out().trim() }));
  });
}

export async function windowState(title) {
  return (await runProbe(['window-state', title])).out;
}

// The shown window named `title` as the X server has it: {at: [x, y], size: [w, h], min: [w, h]
// (its size hints), screen: [w, h], icons: [{size: [w, h], rgba: Buffer}]}, or null.
export async function windowGeometry(title) {
  const { out } = await runProbe(['window-geometry', title]);
  if (!out) return null;
  const g = { icons: [] };
  for (const line of out.split('\n')) {
    const [key, ...rest] = line.split(' ');
    if (key === 'icon')
      g.icons.push({ size: [Number(rest[0]), Number(rest[1])], rgba: Buffer.from(rest[2] ?? '', 'hex') });
    else g[key] = rest.map(Number);
  }
  return g;
}

export async function closeWindow(title) {
  return (await runProbe(['close-window', title])).code === 0;
}

export async function startTrayHost() {
  const child = spawn(desktopProbe, ['tray'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let text = '';
  child.stdout.on('data', (d) => (text += d.toString('utf8')));
  const lines = () => text.split('\n').filter(Boolean);
  await waitFor(() => lines().includes('ready'), { what: 'the tray host' });
  return {
    async item() {
      const line = await waitFor(() => lines().find((l) => l.startsWith('item ')), { what: 'a tray icon' });
      const [title, ...labels] = line.slice(5).split('|');
      return { title, labels };
    },
    async click(label) {
      child.stdin.write(`click ${label}\n`);
      await waitFor(() => lines().includes(`clicked ${label}`), { what: `the click on ${label}` });
    },
    stop() {
      child.kill();
    },
  };
}

export { waitFor, sleep };
