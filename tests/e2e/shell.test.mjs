// The desktop shell end to end: the real app, its embedded page and its bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { closeWindow, freePort, launchApp, sleep, startApp, waitFor, windowGeometry, windowState } from './lib/app.mjs';

const iconsDir = fileURLToPath(new URL('../../resources/icons/', import.meta.url));

describe('the app and its page', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => app?.close());

  test('the page comes from the embedded assets and shows the version', async () => {
    const href = await app.execute('return location.href');
    assert.equal(href, 'norvane-app://app/index.html');
    const version = await waitFor(
      async () => {
        const text = await app.execute('return document.getElementById("version")?.textContent');
        return text?.startsWith('Version') ? text : null;
      },
      { what: 'the version line' },
    );
    assert.equal(version, 'Version 0.60.2 · linux x86_64');
    assert.equal(await app.execute('return window.isSecureContext'), true);
  });

  test("the window opens centred at 1100 × 750, no smaller than 800 × 600, with the project's own icon", async () => {
    const g = await waitFor(() => windowGeometry('Norvane Desktop'), { what: 'the window' });
    assert.deepEqual(g.size, [1100, 750]);
    assert.deepEqual(g.at, [(g.screen[0] - 1100) / 2, (g.screen[1] - 750) / 2]);
    assert.deepEqual(g.min, [800, 600]);
    assert.deepEqual(
      g.icons.map((i) => i.size),
      [
        [32, 32],
        [128, 128],
        [256, 256],
      ],
    );
    for (const icon of g.icons) {
      const file = join(iconsDir, `norvane-desktop-${icon.size[0]}.png`);
      const want = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 24 });
      assert.equal(icon.rgba.length, want.length);
      // The files hold 16 bits a channel: either side may round to 8 bits a step apart.
      let off = 0;
      for (let i = 0; i < want.length; i += 4) {
        const a = want[i + 3];
        const seen = a === 0 ? [3] : [0, 1, 2, 3];
        if (seen.some((c) => Math.abs(icon.rgba[i + c] - want[i + c]) > 1)) off += 1;
      }
      assert.equal(off, 0, `${file}: ${off} pixels differ`);
    }
  });

  test('any unknown path answers the entry document, with its content type', async () => {
    const get = (path) =>
      app.executeAsync(
        `const [p, done] = arguments;
       fetch(p).then(async (res) => done({ status: res.status, type: res.headers.get('content-type'),
         body: await res.text() }), (e) => done({ error: String(e) }));`,
        [path],
      );
    const entry = await get('/index.html');
    assert.match(entry.body, /<html/);
    for (const path of ['/settings', '/Assets/missing.css', '/']) {
      const r = await get(path);
      assert.equal(r.status, 200, path);
      assert.match(r.type, /^text\/html/, path);
      assert.equal(r.body, entry.body, path);
    }
  });

  test('invoke answers with JSON and fails with the exact texts', async () => {
    const info = await app.invoke('get_app_info');
    // Key order as the record declares it (WebDriver's own transport does not keep it).
    const keys = await app.executeAsync(
      'const done = arguments[0]; window.norvane.invoke("get_app_info").then((v) => done(Object.keys(v)));',
    );
    assert.deepEqual(keys, ['version', 'platform', 'arch', 'base_url', 'agent_unread']);
    assert.equal(info.base_url, app.service.url);

    const cases = [
      { command: 'no_such_command', args: {}, error: 'Command no_such_command not found' },
      { command: 'GET_APP_INFO', args: {}, error: 'Command GET_APP_INFO not found' },
      {
        command: 'log_event',
        args: { level: 'info' },
        error: 'invalid args `message` for command `log_event`: command log_event missing required key message',
      },
      { command: 'plugin:clipboard-manager|read_text', args: {}, error: 'clipboard-manager.read_text not allowed' },
    ];
    for (const c of cases) {
      const r = await app.attempt(c.command, c.args);
      assert.deepEqual(r, { ok: false, error: c.error, isError: true }, c.command);
    }
  });

  test('granted platform commands answer', async () => {
    assert.equal(await app.invoke('plugin:notification|is_permission_granted'), true);
    assert.equal(await app.invoke('plugin:deep-link|get_current'), null);
    assert.equal(typeof (await app.invoke('plugin:event|listen', { event: 'x', handler: 1 })), 'number');
  });

  test('the open dialog is a real file chooser; closing it answers null', async () => {
    const title = 'Pick files for e2e';
    const pending = app.attempt('plugin:dialog|open', { options: { title, multiple: true } });
    await waitFor(async () => (await windowState(title)) === 'shown', { what: 'the file chooser' });
    assert.ok(await closeWindow(title));
    assert.deepEqual(await pending, { ok: true, value: null });
  });

  test('frames have no bridge and their messages are refused', async () => {
    const frameUrl = `${app.service.url}/e2e/frame.html`;
    const srcdoc = `<script>
      const h = window.webkit.messageHandlers.norvane;
      h.postMessage(JSON.stringify({ s: 'guessed', c: 'get_app_info', a: {} })).then(
        (v) => parent.postMessage({ from: 'frame', bridge: typeof window.norvane, answered: v ?? 'undefined' }, '*'),
        (e) => parent.postMessage({ from: 'frame', bridge: typeof window.norvane, refused: e.message }, '*'));
    </script>`;
    for (const [label, attr, value] of [
      ['cross-origin', 'src', frameUrl],
      ['srcdoc', 'srcdoc', srcdoc],
    ]) {
      const r = await app.executeAsync(
        `const [attr, value, done] = arguments;
         const onMessage = (e) => { if (e.data && e.data.from === 'frame') { removeEventListener('message', onMessage); f.remove(); done(e.data); } };
         addEventListener('message', onMessage);
         const f = document.createElement('iframe');
         f.setAttribute(attr, value);
         document.body.appendChild(f);`,
        [attr, value],
      );
      assert.equal(r.bridge, 'undefined', label);
      assert.equal(r.answered, undefined, `${label}: ${JSON.stringify(r)}`);
      assert.match(r.refused, /refused/, label);
    }
    assert.match(app.output(), /Refused a bridge message/);
  });

  test('a forged message from the top frame without the secret is refused', async () => {
    const r = await app.executeAsync(
      `const done = arguments[0];
       window.webkit.messageHandlers.norvane.postMessage(JSON.stringify({ s: 'x', c: 'get_app_info', a: {} }))
         .then((v) => done({ answered: v }), (e) => done({ refused: e.message }));`,
    );
    assert.match(r.refused, /refused/);
  });

  test("a command's events reach the page before its answer", async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nv-e2e-upload-'));
    const files = ['one.txt', 'two.txt'].map((name) => join(dir, name));
    for (const f of files) writeFileSync(f, `bytes of ${f}`);
    await app.invoke('save_api_key', { apiKey: 'test-token', email: 'e2e@example.com' });
    const seen = await app.executeAsync(
      `const [paths, done] = arguments;
       const seen = [];
       window.norvane.listen('kitebin-upload-progress', (e) => seen.push(e.payload.status + ':' + e.payload.index))
         .then(() => window.norvane.invoke('upload_to_kitebin', { paths }))
         .then(() => { seen.push('answer'); setTimeout(() => done(seen), 300); }, (e) => done(['failed: ' + e.message]));`,
      [files],
    );
    assert.equal(seen.at(-1), 'answer', JSON.stringify(seen));
    assert.deepEqual(seen.filter((s) => s !== 'answer').length, 4, JSON.stringify(seen));
  });

  test('the window does not navigate away from the app', async () => {
    await app.execute('location.href = arguments[0]', [`${app.service.url}/e2e/frame.html`]);
    await sleep(500);
    assert.equal(await app.execute('return location.origin + location.pathname'), 'norvane-app://app/index.html');
    assert.equal(typeof (await app.execute('return typeof window.norvane')), 'string');
    await app.invoke('get_app_info');
  });

  test('neither a script of the page nor a clicked frame of another origin takes the window off its page', async () => {
    const closed = await freePort(); // nothing listens there: a load from it fails
    const keeps = async (label) => {
      assert.equal(await app.execute('return window.__e2eKept'), 'kept', label);
      assert.equal(await app.execute('return location.href'), 'norvane-app://app/index.html', label);
      assert.equal((await app.invoke('get_app_info')).version, '0.60.2', label);
    };
    await app.execute('window.__e2eKept = "kept"');
    for (const target of [
      'about:blank',
      'about:blank#top',
      'norvane-app://elsewhere/index.html',
      'NORVANE-APP://Elsewhere/index.html',
      `http://127.0.0.1:${closed}/`,
      'norvane://auth/callback?code=x',
    ]) {
      await app.execute('setTimeout(() => { location.href = arguments[0]; }, 0)', [target]);
      await sleep(600);
      await keeps(`the page's script to ${target}`);
    }
    // A user's click in a frame lets it navigate the top document: its script asks for the target.
    for (const target of ['about:blank', 'norvane-app://elsewhere/index.html']) {
      await app.executeAsync(
        `const [src, done] = arguments;
         const f = document.createElement('iframe');
         f.id = 'e2e-top-nav';
         f.style.cssText = 'position:fixed;left:40px;top:40px;width:240px;height:120px;z-index:2147483647;border:0';
         f.addEventListener('load', () => done(true), { once: true });
         f.src = src;
         document.body.append(f);`,
        [`${app.service.url}/e2e/top-navigation.html#${encodeURIComponent(target)}`],
      );
      await app.execute(
        'window.__e2eAsked = null; addEventListener("message", (e) => { if (e.data?.from === "frame") window.__e2eAsked = e.data; })',
      );
      await app.click('#e2e-top-nav');
      await waitFor(() => app.execute('return window.__e2eAsked'), { what: 'the frame to ask' });
      await sleep(600);
      await keeps(`a frame's click to ${target}`);
      await app.execute('document.getElementById("e2e-top-nav").remove()');
    }
  });

  test("no link or script replaces the page with another of the app's own paths", async () => {
    await app.execute('window.__e2eKept = "kept"');
    const link = `const a = document.createElement('a');
      a.href = arguments[0]; a.textContent = 'relative'; document.body.append(a); a.click(); a.remove();`;
    for (const go of [
      () => app.execute(link, ['tasks/42']),
      () => app.execute(link, ['/settings#x']),
      () => app.execute('location.href = arguments[0]', ['norvane-app://app/index.html/../chat']),
      () => app.execute('location.assign(arguments[0])', ['?page=2']),
    ]) {
      await go();
      await sleep(400);
      assert.equal(await app.execute('return window.__e2eKept'), 'kept');
      assert.equal(
        await app.execute('return location.origin + location.pathname + location.search'),
        'norvane-app://app/index.html',
      );
    }
    // A reload of the page itself still loads it afresh.
    await app.execute('setTimeout(() => location.reload(), 0)');
    // A script sent while the old document unloads fails: that is asked again.
    const fresh = () => app.execute('return window.__e2eKept === undefined && typeof window.norvane === "object"');
    await waitFor(() => fresh().catch(() => false), { what: 'the reloaded page' });
    await app.invoke('get_app_info');
  });

  test('a second launch with an upload link reaches the page as its event, once', async () => {
    await app.record('qm-kitebin-deep-link');
    await app.record('deep-link://new-url');
    const link = 'norvane://kitebin/upload?paths=%2Ftmp%2Fa.txt%7C%2Ftmp%2Fb.txt';
    const second = await app.secondLaunch([link]);
    assert.equal(second.code, 0);
    assert.deepEqual(await app.waitForEvent('qm-kitebin-deep-link'), [link]);
    await sleep(200);
    assert.equal((await app.events('qm-kitebin-deep-link')).length, 1);
    assert.deepEqual(await app.events('deep-link://new-url'), []);
  });

  test('a second launch with a sign-in link is forwarded whole but logged without its query', async () => {
    const link = 'quellmarch://auth/callback?code=e2e-secret-code&state=s1&challenge_id=c1';
    await app.record('qm-deep-link-forwarded');
    const second = await app.secondLaunch([link]);
    assert.equal(second.code, 0);
    assert.deepEqual(await app.waitForEvent('qm-deep-link-forwarded'), [link]);
    const log = app.output();
    assert.match(log, /Secondary launch intercepted with argv: \[.*"quellmarch:\/\/auth\/callback"\]/);
    assert.doesNotMatch(log, /e2e-secret-code/);
  });

  test('a second launch starts no page of its own', async () => {
    const second = await app.secondLaunch(['--kitebin-upload', '/abs/y.txt'], {
      env: { NORVANE_LOG: 'info,norvane_desktop=debug' },
    });
    assert.equal(second.code, 0);
    assert.match(second.output, /Norvane Desktop starting/);
    assert.doesNotMatch(second.output, /The window's page is loading/);
  });

  test('command-line uploads of a second launch are resolved against its own folder', async () => {
    const cwd = mkdtempSync(join(tmpdir(), 'nv-e2e-cwd-'));
    await app.record('qm-kitebin-cli-upload');
    const second = await app.secondLaunch(['--kitebin-upload', 'report.pdf', '/abs/x.txt'], { cwd });
    assert.equal(second.code, 0);
    assert.deepEqual(await app.waitForEvent('qm-kitebin-cli-upload'), [join(cwd, 'report.pdf'), '/abs/x.txt']);
  });
});

describe('a first launch with links and uploads', () => {
  let app;
  before(async () => {
    app = await startApp({
      args: ['norvane://composio/connected?toolkit=gmail', '--kitebin-upload', '/tmp/first.txt'],
      env: { NORVANE_LOG: 'info,norvane_desktop=debug' },
    });
  });
  after(async () => app?.close());

  test('the page can ask for the launch links', async () => {
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), ['norvane://composio/connected?toolkit=gmail']);
  });

  test('its upload paths reach the page once, 1.5 s after set-up', async () => {
    assert.match(app.output(), /Initial launch with --kitebin-upload: 1 paths/);
    const delivered = /Event qm-kitebin-cli-upload delivered to the page/g;
    await waitFor(() => delivered.test(app.output()), { what: 'the upload paths', timeout: 5000 });
    await sleep(300);
    assert.equal(app.output().match(delivered).length, 1);
  });
});

// Processes whose parent is `pid`, by their command name.
function childrenOf(pid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push({ pid: Number(name), comm: readFileSync(`/proc/${name}/comm`, 'utf8').trim() });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const hasRenderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));

test(
  'without a GPU the page paints on the CPU: neither the app nor its page starts a software GL rasteriser',
  { skip: hasRenderNode && 'this machine has a GPU render node' },
  async () => {
    const app = await launchApp({ env: { NORVANE_LOG: 'info,norvane_desktop=debug' } });
    try {
      await waitFor(() => /First page command answered/.test(app.output()), { what: 'the first command' });
      const web = childrenOf(app.pid).find((c) => c.comm.startsWith('WebKitWebProces'));
      assert.ok(web, 'the page has its process');
      await sleep(1000); // it has painted and shown the page meanwhile
      // Mesa's rasteriser runs its work on threads of its own, named after it.
      for (const pid of [app.pid, web.pid]) {
        const threads = readdirSync(`/proc/${pid}/task`).map((t) =>
          readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim(),
        );
        assert.ok(threads.length > 0);
        assert.deepEqual(
          threads.filter((t) => t.startsWith('llvmpipe')),
          [],
          `process ${pid}`,
        );
      }
    } finally {
      app.stop();
      await app.exited;
    }
  },
);

describe('the start', () => {
  test("the page's files are served once each, its module's chunks included", async () => {
    const app = await startApp({ env: { NORVANE_LOG: 'info,norvane_desktop=debug' } });
    try {
      await waitFor(() => /First page command answered/.test(app.output()), { what: 'the first command' });
      const untilAnswered = app.output().split('First page command answered')[0];
      const served = [...untilAnswered.matchAll(/Served (\/\S+)/g)].map((m) => m[1]);
      const module = served.findIndex((p) => /^\/assets\/index-.*\.js$/.test(p));
      const chunks = served.filter((p) => /^\/assets\/chunk-.*\.js$/.test(p));
      assert.ok(module >= 0 && chunks.length > 0, served.join(' '));
      // A chunk asked for a second time when the module imports it holds up the module's run.
      const again = served.filter((p, i) => served.indexOf(p) !== i);
      assert.deepEqual(again, [], served.join(' '));
    } finally {
      await app.close();
    }
  });
});
