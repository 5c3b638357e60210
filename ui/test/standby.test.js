import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { startStandby } from '../src/standby.js';

function page(bridge) {
  const win = new Window();
  win.document.body.innerHTML = '<p id="version"></p>';
  if (bridge) win.norvane = bridge;
  return win;
}

test('stand-by page', async (t) => {
  await t.test('shows the version the native side reports', async () => {
    const win = page({ invoke: async (cmd) => (cmd === 'get_app_info' ? { version: '0.60.2', platform: 'linux', arch: 'x86_64' } : null) });
    await startStandby(win, win.document);
    assert.equal(win.document.getElementById('version').textContent, 'Version 0.60.2 · linux x86_64');
  });
  await t.test('says so when there is no bridge', async () => {
    const win = page(null);
    await startStandby(win, win.document);
    assert.match(win.document.getElementById('version').textContent, /native bridge unavailable/);
  });
});
