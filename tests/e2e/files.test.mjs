// The Files screens in the real app against the fake service: an upload asked for by a link from a
// second launch is confirmed on the page, sent, and then listed on the Files screen.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/app.mjs';
import { reloadPage } from './lib/page.mjs';

const shown = (app, id) =>
  app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.classList.contains("hidden");', [
    id,
  ]);
const toasts = (app) =>
  app.execute('return Array.from(document.querySelectorAll(".notif-text"), (e) => e.textContent)');

describe('uploading from a link and seeing the file in Files', () => {
  let app;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-e2e-files-'));
    app = await startApp();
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
    await waitFor(() => shown(app, 'app-screen'), { timeout: 15000, what: 'the signed-in page' });
  });
  after(async () => {
    await app?.invoke('delete_saved_session').catch(() => {});
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('the link asks first, the upload is sent after confirming, and Files lists it', async () => {
    const file = join(dir, 'quarterly report.txt');
    writeFileSync(file, 'numbers');
    const link = `norvane://kitebin/upload?paths=${encodeURIComponent(file)}`;
    const second = await app.secondLaunch([link]);
    assert.equal(second.code, 0);
    await waitFor(() => shown(app, 'modal-confirm'), { timeout: 10000, what: 'the upload confirmation' });
    assert.equal(
      await app.execute('return document.getElementById("modal-confirm-title").textContent'),
      'Upload to Files?',
    );
    assert.match(
      await app.execute('return document.getElementById("modal-confirm-msg").textContent'),
      new RegExp(`• ${file}`),
    );
    await app.execute('document.getElementById("modal-confirm-btn").click()');
    await waitFor(async () => (await toasts(app)).includes('1 file uploaded to Files'), {
      timeout: 15000,
      what: 'the upload toast',
    });

    await app.execute('document.querySelector(".sidebar-item[data-panel=\\"files\\"]").click()');
    const names = await waitFor(
      async () => {
        const got = await app.execute(
          'return Array.from(document.querySelectorAll("#kitebin-file-list .kb-name"), (e) => e.textContent)',
        );
        return got.length ? got : null;
      },
      { timeout: 10000, what: 'the Files list' },
    );
    assert.ok(names.includes('quarterly report.txt'), names.join(', '));

    // Sharing it from the list opens its public link.
    await app.execute(`Array.from(document.querySelectorAll('.kb-row')).find((r) => r.querySelector('.kb-name').textContent === 'quarterly report.txt')
      .querySelector('[data-action="toggleKitebinShare"]').click()`);
    await waitFor(() => shown(app, 'modal-kitebin-share'), { what: 'the share dialog' });
    assert.match(
      await app.execute('return document.getElementById("modal-kitebin-share-url").value'),
      /^https:\/\/kitebin\.example\/s\//,
    );
  });
});
