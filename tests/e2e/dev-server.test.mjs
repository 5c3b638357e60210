// A development build end to end: the program built with NV_DEV_SERVER loads the page from the
// development server (ui/build.mjs --serve, as scripts/dev starts it), the bridge answers that
// page, and a change of the page's sources shows in the open window without rebuilding the program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { devAppBinary, freePort, startApp, waitFor } from './lib/app.mjs';
import { waitShown } from './lib/page.mjs';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));

describe('a development build', () => {
  let dir, server, app, url;
  before(async () => {
    // The page's sources in a folder of the test's own, so that the test can change them.
    dir = mkdtempSync(join(tmpdir(), 'nv-dev-'));
    for (const part of ['index.html', 'build.mjs', 'package.json', 'src'])
      cpSync(join(ui, part), join(dir, 'ui', part), { recursive: true });
    symlinkSync(join(ui, 'node_modules'), join(dir, 'ui', 'node_modules'));
    url = `http://127.0.0.1:${await freePort()}/`;
    server = spawn(process.execPath, [join(dir, 'ui', 'build.mjs'), '--outdir', join(dir, 'out'), '--serve', url], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    await waitFor(
      () =>
        fetch(url).then(
          (r) => r.ok,
          () => false,
        ),
      { timeout: 30000, what: 'the development server' },
    );
    app = await startApp({ binary: devAppBinary, env: { NORVANE_DEV_URL: url } });
  });
  after(async () => {
    await app?.close();
    server?.kill();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const onPage = (extra = 'true') =>
    app
      .execute(
        `return location.href === arguments[0] && !!window.norvane &&
    document.readyState === 'complete' && (${extra})`,
        [url],
      )
      .catch(() => false);

  test('loads the page from the development server, whose origin has the bridge', async () => {
    await waitFor(() => onPage(), { timeout: 15000, what: 'the served page' });
    assert.equal((await app.invoke('get_app_info')).version, '0.60.2');
    await waitShown(app, 'auth-screen');
  });

  test("a change of the page's sources shows in the open window, without rebuilding the program", async () => {
    appendFileSync(join(dir, 'ui', 'src', 'main.js'), "\nglobalThis.__nvDevEdit = 'seen';\n");
    await waitFor(() => onPage("window.__nvDevEdit === 'seen'"), {
      timeout: 20000,
      what: 'the page rebuilt and reloaded',
    });
    assert.equal((await app.invoke('get_app_info')).version, '0.60.2');
  });
});
