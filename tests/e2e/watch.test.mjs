// Watched folders and the file-manager action in the real app: a folder watched from the page
// reports new files, is watched again after a restart, takes a burst of 10,000 files without
// missing one or sending one twice, and the installed action hands files to the running app.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { reloadPage } from './lib/page.mjs';

const root = mkdtempSync(join(tmpdir(), 'nv-e2e-watch-'));
const home = join(root, 'home');
const data = join(root, 'data');
const drop = join(home, 'Drop');
mkdirSync(drop, { recursive: true });
mkdirSync(data, { recursive: true });
const env = { HOME: home, XDG_DATA_HOME: data };

async function detected(app, path) {
  return waitFor(
    async () => {
      const got = await app.events('folder-watcher-file-detected');
      return got.find((e) => e.path === path) ?? null;
    },
    { what: `a report of ${path}` },
  );
}

describe('a watched folder', () => {
  test('reports new files to the page and is saved', async () => {
    const app = await startApp({ env, service: false });
    try {
      await app.record('folder-watcher-file-detected');
      assert.equal(await app.invoke('watch_folder', { req: { path: drop, recursive: true } }), `Now watching: ${drop}`);
      assert.deepEqual(await app.invoke('get_watched_folders'), [drop]);
      writeFileSync(join(drop, 'Report.PDF'), 'pdf');
      assert.deepEqual(await detected(app, join(drop, 'Report.PDF')), {
        filename: 'Report.PDF',
        path: join(drop, 'Report.PDF'),
      });
      assert.equal(
        readFileSync(join(home, '.quellmarch', 'watched_folders.json'), 'utf8'),
        JSON.stringify([{ path: drop, recursive: true }]),
      );
    } finally {
      await app.close();
    }
  });

  test('is watched again after a restart', async () => {
    const app = await startApp({ env, service: false });
    try {
      await app.record('folder-watcher-file-detected');
      assert.deepEqual(await app.invoke('get_watched_folders'), [drop]);
      assert.match(app.output(), /Restored watcher for: /);
      mkdirSync(join(drop, 'sub'));
      writeFileSync(join(drop, 'sub', 'after-restart.txt'), 'x');
      await detected(app, join(drop, 'sub', 'after-restart.txt'));
      assert.equal(await app.invoke('unwatch_folder', { path: drop }), `Stopped watching: ${drop}`);
    } finally {
      await app.close();
    }
  });
});

describe('a burst of files into a watched folder', () => {
  const burstHome = join(root, 'burst-home');
  const burst = join(burstHome, 'Scans');
  mkdirSync(burst, { recursive: true });
  let app;
  before(async () => {
    app = await startApp({ env: { HOME: burstHome, XDG_DATA_HOME: data } });
    const hour = Date.now() + 3_600_000;
    await app.invoke('store_saved_session', {
      record: {
        v: 3,
        accessToken: 'test-token',
        refreshToken: 'refresh-e2e',
        accessTokenExpiresAt: hour,
        refreshTokenExpiresAt: hour * 2,
        user: { email: 'e2e@example.com' },
      },
    });
    await reloadPage(app);
    await waitFor(() => app.execute('return !document.getElementById("app-screen").classList.contains("hidden")'), {
      timeout: 15000,
      what: 'the signed-in page',
    });
  });
  after(async () => {
    await app?.invoke('delete_saved_session').catch(() => {});
    await app?.close();
  });

  test('uploads each of 10,000 new files once while the page keeps answering', async () => {
    const n = 10_000;
    await app.invoke('watch_folder', { req: { path: burst, recursive: true } });
    await app.execute(`window.__toasts = [];
      new MutationObserver((records) => { for (const r of records) for (const el of r.addedNodes)
        if (el.classList?.contains('notif')) window.__toasts.push(el.textContent); }).observe(document.body, { childList: true, subtree: true });`);
    for (let i = 0; i < n; i++) writeFileSync(join(burst, `scan-${i}.txt`), `page ${i}`);
    const arrived = async () => (await fetch(`${app.service.url}/_fake/kitebin/uploads`)).json();
    // A command's round trip, timed in the page, again and again while the burst goes up.
    const slowest = [];
    const result = await waitFor(
      async () => {
        slowest.push(
          await app.executeAsync(`const done = arguments[0]; const t0 = performance.now();
        window.norvane.invoke('get_watched_folders').then(() => done(performance.now() - t0), () => done(-1));`),
        );
        const got = await arrived();
        const toast = await app.execute(
          'return Array.from(document.querySelectorAll(".notif-text"), (e) => e.textContent)',
        );
        return got.total >= n && toast.includes('10,000 files uploaded to Files') ? got : null;
      },
      { timeout: 50000, interval: 200, what: 'every file to arrive and the result to show' },
    );
    await sleep(1000); // room for a second upload of any file to show
    const names = (await arrived()).names;
    const counts = Array.from({ length: n }, (_, i) => names[`scan-${i}.txt`] ?? 0);
    assert.equal(counts.filter((c) => c === 0).length, 0, 'no file is missed');
    assert.equal(counts.filter((c) => c > 1).length, 0, 'no file goes up twice');
    assert.equal(result.total, n);
    assert.ok(!slowest.includes(-1), 'every round trip answered');
    assert.ok(
      Math.max(...slowest) < 1000,
      `the page answered within a second throughout (slowest ${Math.round(Math.max(...slowest))} ms)`,
    );
    // Summed up: a running toast now and then and one result, not a toast (or three) per file.
    const toasts = await app.execute('return window.__toasts');
    assert.ok(toasts.length < 300, `${toasts.length} toasts`);
    assert.ok(toasts.filter((t) => t.includes('Auto-uploading')).length <= 3, toasts.slice(0, 20).join(' | '));
    await app.invoke('unwatch_folder', { path: burst });
  });
});

describe('the file-manager action', () => {
  let app;
  before(async () => {
    app = await startApp({ env, service: false });
  });
  after(async () => app?.close());

  test('is installed for the user and hands the selected files to the running app', async () => {
    assert.equal(await app.invoke('check_finder_action_installed'), false);
    assert.equal(await app.invoke('install_finder_action'), 'Quick Action installed successfully');
    assert.equal(await app.invoke('check_finder_action_installed'), true);
    const entry = join(data, 'applications', 'io.quellmarch.desktop.send-to-kitebin.desktop');
    assert.ok(existsSync(entry));

    await app.record('qm-kitebin-cli-upload');
    const picked = join(root, 'picked file.txt');
    writeFileSync(picked, 'x');
    // What a file manager does with "Open With": GIO runs the entry's Exec line with the files.
    execFileSync('gio', ['launch', entry, picked], { env: { ...process.env, ...env } });
    const paths = await waitFor(
      async () => {
        const got = await app.events('qm-kitebin-cli-upload');
        return got.length ? got[0] : null;
      },
      { what: 'the upload request of the second launch' },
    );
    assert.deepEqual(paths, [picked]);

    assert.equal(await app.invoke('uninstall_finder_action'), 'Quick Action uninstalled');
    assert.equal(existsSync(entry), false);
  });
});
