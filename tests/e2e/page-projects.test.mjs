// Projects and the Stash in the real app against the fake service: a file put into a project from
// the Files screen shows on that project's dashboard, and a stashed post is previewed in a sandboxed
// frame that can neither reach the native bridge nor move the window away from the app.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/app.mjs';
import { reloadPage } from './lib/page.mjs';

const shown = (app, id) =>
  app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.classList.contains("hidden");', [
    id,
  ]);
const texts = (app, selector) =>
  app.execute('return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent.trim())', [selector]);
const click = (app, selector) => app.execute('document.querySelector(arguments[0]).click()', [selector]);
// Clicked again while the page still settles on its start screen after the reload.
const open = (app, panel) =>
  waitFor(
    async () => {
      const item = `.sidebar-item[data-panel="${panel}"]`;
      if (await app.execute('return !!document.querySelector(arguments[0] + ".active")', [item])) return true;
      await click(app, item);
      return false;
    },
    { what: `the ${panel} screen` },
  );

// Run inside the embed's frame: what it can see of the page and what the bridge answers it.
const PROBE_FRAME = `const done = arguments[0];
  const out = { origin: String(window.origin), norvane: typeof window.norvane };
  try { out.top = typeof window.top.norvane; } catch (e) { out.top = e.name; }
  try { window.top.location.href = 'https://example.com/away'; out.navigated = 'asked'; } catch (e) { out.navigated = e.name; }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norvane;
  if (!handler) return done({ ...out, bridge: 'absent' });
  const message = JSON.stringify({ s: 'a guessed secret', c: 'get_app_info', a: {} });
  handler.postMessage(message).then((v) => done({ ...out, bridge: 'answered ' + v }), (e) => done({ ...out, bridge: e.message }));`;

describe('Projects and the Stash', () => {
  let app;
  before(async () => {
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
  });

  test("a file put into a project from Files is on the project's dashboard", async () => {
    await open(app, 'files');
    await waitFor(async () => (await texts(app, '#kitebin-file-list .kb-name')).includes('team-photo.jpg'), {
      what: 'the Files list',
    });
    await app.execute(`Array.from(document.querySelectorAll('.kb-row')).find((r) => r.querySelector('.kb-name').textContent === 'team-photo.jpg')
      .querySelector('[data-action="kitebinAssignProject"]').click()`);
    await waitFor(async () => (await texts(app, '#projects-assign-picker .projects-picker-name')).includes('Launch'), {
      what: 'the project pop-over',
    });
    const placed =
      await app.execute(`const r = document.getElementById('projects-assign-picker').getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;`);
    assert.ok(placed, 'the pop-over stands inside the window');
    await app.execute(`Array.from(document.querySelectorAll('#projects-assign-picker .projects-picker-row'))
      .find((r) => r.textContent.trim() === 'Launch').click()`);
    await waitFor(async () => !(await app.execute('return !!document.getElementById("projects-assign-picker")')), {
      what: 'the pop-over to close',
    });
    // The reloaded list names the file's project, as the service gave it through the native listing.
    await waitFor(
      () =>
        app.execute(`return Array.from(document.querySelectorAll('.kb-row')).find((r) => r.querySelector('.kb-name').textContent === 'team-photo.jpg')
      ?.querySelector('[data-action="kitebinAssignProject"]').getAttribute('title') === 'Project: Launch'`),
      { what: 'the row to name its project' },
    );

    await open(app, 'projects');
    await waitFor(async () => (await texts(app, '.project-card-name')).includes('Launch'), {
      what: 'the project list',
    });
    await app.execute(
      `Array.from(document.querySelectorAll('.project-card')).find((c) => c.textContent.includes('Launch')).click()`,
    );
    const files = await waitFor(
      async () => {
        const got = await texts(app, '[data-section="files"] .project-item-label');
        return got.length ? got : null;
      },
      { what: "the dashboard's files" },
    );
    assert.ok(files.includes('team-photo.jpg'), files.join(', '));
  });

  test('a stashed post is previewed in a sandboxed frame that has no bridge', async () => {
    await open(app, 'stash');
    await waitFor(async () => (await texts(app, '.stash-title-text')).length > 0, { what: 'the stash' });
    await app.execute(`document.getElementById('stash-add-url').value = 'https://x.com/someone/status/1234567890';
      document.querySelector('[data-action="stashAdd"]').click();`);
    await waitFor(async () => (await texts(app, '.stash-title-text'))[0] === 'x.com', {
      what: 'the new item first in the list',
    });
    await click(app, '.stash-row');
    await waitFor(() => app.execute('return !!document.querySelector(".stash-embed iframe")'), {
      what: "the post's frame",
    });
    const frame = await app.execute(`const f = document.querySelector('.stash-embed iframe');
      return { sandbox: f.getAttribute('sandbox'), quote: /class="twitter-tweet"/.test(f.srcdoc) };`);
    assert.deepEqual(frame, { sandbox: 'allow-scripts allow-popups', quote: true });

    await app.switchToFrame('.stash-embed iframe');
    let seen;
    try {
      seen = await app.executeAsync(PROBE_FRAME);
    } finally {
      await app.switchToFrame(null);
    }
    assert.deepEqual(seen, {
      origin: 'null',
      norvane: 'undefined',
      top: 'SecurityError',
      navigated: seen.navigated === 'asked' ? 'asked' : 'SecurityError',
      bridge: "refused: not the app's own page",
    });
    assert.equal(await app.execute('return location.protocol'), 'norvane-app:', 'the window stays on the app');
    assert.ok(await app.execute('return !!window.norvane && !!document.querySelector(".stash-detail")'));
    // Offline the provider's script cannot load: the image-less fallback offers the original.
    await waitFor(
      async () =>
        await app.execute(
          'const b = document.querySelector(".stash-embed"); return b.classList.contains("is-ready") || b.classList.contains("is-failed")',
        ),
      { timeout: 6000, what: 'the post to show or fall back' },
    );
  });

  test("the service's own embed markup is sanitised: its script never reaches the frame", async () => {
    await click(app, '[data-action="stashBack"]');
    await waitFor(async () => (await texts(app, '.stash-title-text')).includes('Norvane on X'), {
      what: 'the seeded post',
    });
    await app.execute(
      `Array.from(document.querySelectorAll('.stash-row')).find((r) => r.textContent.includes('Norvane on X')).click()`,
    );
    await waitFor(() => app.execute('return !!document.querySelector(".stash-embed iframe")'), {
      what: "the post's frame",
    });
    const doc = await app.execute('return document.querySelector(".stash-embed iframe").srcdoc');
    assert.match(doc, /The desktop app is here\./);
    assert.equal((doc.match(/<script/g) ?? []).length, 1, "only the frame's own loader");
    assert.doesNotMatch(doc, /<script async src=/);
  });
});
