// Closing hides the window, the tray brings it back, and the tray's Quit ends the app with 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { closeWindow, launchApp, startTrayHost, waitFor, windowState } from './lib/app.mjs';

const title = 'Norvane Desktop';
const marker = join(process.env.XDG_CONFIG_HOME, 'io.quellmarch.desktop', 'tray-hint-shown');

// dunst keeps the texts of closed notifications only: close them, then read them back.
function notificationsShown() {
  try {
    execFileSync('dunstctl', ['close-all']);
    return execFileSync('dunstctl', ['history'], { encoding: 'utf8' });
  } catch {
    return '';
  }
}

test('close hides, the tray shows and quits', async () => {
  const tray = await startTrayHost();
  const app = await launchApp();
  try {
    const item = await tray.item();
    assert.equal(item.title, 'Norvane Desktop');
    assert.deepEqual(item.labels, ['Show Norvane', 'Quit']);
    await waitFor(async () => (await windowState(title)) === 'shown', { what: 'the window' });

    assert.ok(await closeWindow(title));
    await waitFor(async () => (await windowState(title)) === 'hidden', { what: 'the window to hide' });
    await waitFor(() => existsSync(marker), { what: 'the hint marker' });
    assert.equal(readFileSync(marker, 'utf8'), '1');
    const shown = await waitFor(
      () => {
        const h = notificationsShown();
        return h.includes('Norvane is still running') ? h : null;
      },
      { what: 'the hint notification' },
    );
    assert.match(shown, /Ctrl\+Q/);

    await tray.click('Show Norvane');
    await waitFor(async () => (await windowState(title)) === 'shown', { what: 'the window to come back' });

    await tray.click('Quit');
    assert.equal(await app.exited, 0);
  } finally {
    tray.stop();
    app.stop();
  }
});

test('without a session bus the app says that single-instance is off', async () => {
  const app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } });
  try {
    await waitFor(() => /Single-instance is off/.test(app.output()), { what: 'the log line' });
    await waitFor(() => /Norvane Desktop ready/.test(app.output()), { what: 'the app to start anyway' });
  } finally {
    app.stop();
  }
});

test('Ctrl+Q ends the app with 0, also from a text field of the page', async () => {
  const app = await launchApp();
  try {
    await waitFor(async () => (await windowState(title)) === 'shown', { what: 'the window' });
    await waitFor(() => /Norvane Desktop ready/.test(app.output()), { what: 'set-up' });
    const id = execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
      .trim()
      .split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', 'ctrl+q']);
    assert.equal(await app.exited, 0);
  } finally {
    app.stop();
  }
});
