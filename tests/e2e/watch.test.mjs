// Watched folders and the file-manager action in the real app: a folder watched from the page
// reports new files, is watched again after a restart, and the installed action hands files
// to the running app.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/app.mjs';

const root = mkdtempSync(join(tmpdir(), 'nv-e2e-watch-'));
const home = join(root, 'home');
const data = join(root, 'data');
const drop = join(home, 'Drop');
mkdirSync(drop, { recursive: true });
mkdirSync(data, { recursive: true });
const env = { HOME: home, XDG_DATA_HOME: data };

async function detected(app, path) {
  return waitFor(async () => {
    const got = await app.events('folder-watcher-file-detected');
    return got.find((e) => e.path === path) ?? null;
  }, { what: `a report of ${path}` });
}

describe('a watched folder', () => {
  test('reports new files to the page and is saved', async () => {
    const app = await startApp({ env, service: false });
    try {
      await app.record('folder-watcher-file-detected');
      assert.equal(await app.invoke('watch_folder', { req: { path: drop, recursive: true } }), `Now watching: ${drop}`);
      assert.deepEqual(await app.invoke('get_watched_folders'), [drop]);
      writeFileSync(join(drop, 'Report.PDF'), 'pdf');
      assert.deepEqual(await detected(app, join(drop, 'Report.PDF')), { filename: 'Report.PDF', path: join(drop, 'Report.PDF') });
      assert.equal(readFileSync(join(home, '.quellmarch', 'watched_folders.json'), 'utf8'),
        JSON.stringify([{ path: drop, recursive: true }]));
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
    const paths = await waitFor(async () => {
      const got = await app.events('qm-kitebin-cli-upload');
      return got.length ? got[0] : null;
    }, { what: 'the upload request of the second launch' });
    assert.deepEqual(paths, [picked]);

    assert.equal(await app.invoke('uninstall_finder_action'), 'Quick Action uninstalled');
    assert.equal(existsSync(entry), false);
  });
});
