// A service that takes requests and leaves them unanswered, from the real page's bridge: the
// waiting requests hold nothing that the page's other commands need.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp } from './lib/app.mjs';

describe('a service that stalls', () => {
  let app;
  const control = async (method, path, body) => {
    const r = await fetch(`${app.service.url}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body && JSON.stringify(body),
    });
    assert.equal(r.ok, true, `${method} ${path}`);
    return r.json();
  };
  const requestsTo = async (path) => (await control('POST', '/_fake/requests', { path })).count;

  before(async () => {
    app = await startApp();
    await app.invoke('save_api_key', { apiKey: 'test-token', email: 'e2e@example.com' });
  });
  after(async () => app?.close());

  test('with fifty requests left unanswered, every other command answers at once', async () => {
    const silent = { delay_head_ms: 300000, always: true };
    await control('POST', '/_fake/script', { method: 'GET', path: '/app/tasks/slow', ...silent });
    await control('POST', '/_fake/script', { method: 'POST', path: '/app/quick-chat/slow', ...silent });
    // In waves that the fake service's short accept queue takes without dropping connections; each
    // wave is at the service before the next starts, so all fifty wait at once.
    const stall = async (command, path, method, count) => {
      for (let sent = 0; sent < count;) {
        const wave = Math.min(4, count - sent);
        await app.execute(
          `const [command, method, path, n] = arguments;
           for (let i = 0; i < n; ++i) window.norvane.invoke(command, { args: { method, path } }).catch(() => {});`,
          [command, method, path, wave],
        );
        sent += wave;
        for (let i = 0; i < 200 && (await requestsTo(path)) < sent; ++i) await sleep(10);
        assert.equal(await requestsTo(path), sent, `${command}: every stalled request is at the service at once`);
      }
    };
    await stall('tasks_request', '/app/tasks/slow', 'GET', 40);
    await stall('quick_chat_request', '/app/quick-chat/slow', 'POST', 10);

    const r = await app.executeAsync(
      `const done = arguments[0];
       const commands = [
         ['list_kitebin_files', {}],
         ['tasks_request', { args: { method: 'GET', path: '/app/tasks' } }],
         ['list_team_agents', {}],
         ['list_inbox_items', {}],
         ['get_app_info', {}],
       ];
       (async () => {
         const took = {};
         for (const [name, args] of commands) {
           const t0 = performance.now();
           await window.norvane.invoke(name, args);
           took[name] = performance.now() - t0;
         }
         return took;
       })().then((took) => done({ took }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(r.error, undefined);
    for (const [name, ms] of Object.entries(r.took)) assert.ok(ms < 100, `${name} answered after ${ms.toFixed(1)} ms`);
    await control('DELETE', '/_fake/script');
  });
});
