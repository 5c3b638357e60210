// The chat's composer tools, live sharing and sponsored replies end to end: templates edited
// through the real pass-through, a live link with a password made from the pop-up, and a framed
// sponsored card in the real web view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor } from './lib/app.mjs';
import { makeBrowser, signInThroughBrowser, waitForPage, waitShown } from './lib/page.mjs';

describe('the chat composer tools', () => {
  let dir;
  let app;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-chat-tools-e2e-'));
    const browser = makeBrowser(dir);
    app = await startApp({ env: browser.env });
    await waitForPage(app);
    await app.invoke('delete_saved_session');
    await app.execute('location.reload()');
    await waitForPage(app);
    await waitShown(app, 'auth-screen');
    await signInThroughBrowser(app, browser);
    await waitFor(() => app.execute('return !!document.getElementById("qc-tmpl-btn")'), { what: 'the chat composer' });
  });
  after(async () => {
    await app?.invoke('delete_saved_session').catch(() => {});
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('a template edited in the manage dialog is saved by PUT and comes back from the service', async () => {
    await app.execute(
      'document.querySelector("[data-action=quickChatNew]").click(); document.getElementById("qc-tmpl-btn").click()',
    );
    const names = () =>
      app.execute('return Array.from(document.querySelectorAll("#qc-tmpl-list .qc-tmpl-name"), (e) => e.textContent)');
    await waitFor(async () => (await names()).includes('Weekly status update'), { what: 'the seeded templates' });
    await app.execute('document.querySelector("[data-action=quickChatOpenTemplateManage]").click()');
    await waitFor(() => app.execute('return document.querySelectorAll(".qc-tmpl-manage-row").length >= 2'), {
      what: 'the manage list',
    });
    await app.execute(`document.querySelector(".qc-tmpl-manage-row [data-action=quickChatOpenTemplateEdit][data-id=tmpl-1]").click();
      document.getElementById("qc-tmpl-name").value = "Friday status";
      document.getElementById("qc-tmpl-save-btn-modal").click();`);
    const rows = () =>
      app.execute(
        'return Array.from(document.querySelectorAll(".qc-tmpl-manage-row .qc-tmpl-name"), (e) => e.textContent)',
      );
    await waitFor(async () => (await rows()).includes('Friday status'), { what: 'the list reloaded from the service' });
    assert.ok(!(await rows()).includes('Weekly status update'));
    await app.execute('document.querySelector("#modal-qc-templates-manage .modal-close").click()');
  });

  test('a live link with a password made in the pop-up reaches the service', async () => {
    await app.execute('document.querySelector("[data-conv-id=conv-2]").click()');
    await waitFor(
      () =>
        app.execute(
          'return document.querySelector("#qc-history-list .qc-history-row.active")?.getAttribute("data-conv-id") === "conv-2" && !!document.querySelector("#qc-messages .qc-msg")',
        ),
      { what: 'the conversation to share' },
    );
    await app.execute('document.getElementById("qc-live-toggle").click()');
    await waitFor(() => app.execute('return !document.getElementById("qc-live-pop").classList.contains("hidden")'), {
      what: 'the pop-up',
    });
    await app.execute(`document.getElementById("qc-live-password").value = "e2e-secret-1";
      document.querySelector("#qc-live-pop [data-action=quickChatEnableLive]").click();`);
    await waitFor(
      async () =>
        (await app.execute('return document.getElementById("qc-live-url")?.value || ""')).includes('/qc/share-conv-2'),
      { what: 'the live link' },
    );
    assert.equal(await app.execute('return document.getElementById("qc-live-pw-status").textContent'), 'Password set');
    // Opened again, the conversation's stored settings say it: they came from the service.
    await app.execute(
      'document.querySelector("#qc-live-pop [data-action=quickChatCloseLivePop]").click(); document.querySelector("[data-conv-id=conv-1]").click()',
    );
    await waitFor(
      () =>
        app.execute(
          'return document.querySelector("#qc-history-list .qc-history-row.active")?.getAttribute("data-conv-id") === "conv-1"',
        ),
      { what: 'another conversation' },
    );
    await app.execute('document.querySelector("[data-conv-id=conv-2]").click()');
    await waitFor(() => app.execute('return document.getElementById("qc-live-toggle").classList.contains("is-live")'), {
      what: 'the shared conversation',
    });
    await app.execute('document.getElementById("qc-live-toggle").click()');
    await waitFor(
      async () =>
        (await app.execute('return document.getElementById("qc-live-pw-status")?.textContent')) === 'Password set',
      { what: 'the password the service keeps' },
    );
    await app.execute('document.querySelector("#qc-live-pop [data-action=quickChatCloseLivePop]").click()');
  });

  test('a framed sponsored card reports its height but cannot invoke a command', async () => {
    await app.execute(`document.querySelector("[data-action=quickChatNew]").click();
      const i = document.getElementById("qc-input");
      i.textContent = "show me a sponsored card";
      i.dispatchEvent(new Event("input", { bubbles: true }));
      document.getElementById("qc-send").click();`);
    await waitFor(() => app.execute('return !!document.querySelector("#qc-messages iframe.qc-ad-frame")'), {
      what: 'the framed card',
      timeout: 15000,
    });
    const drawn = await app.execute(`const f = document.querySelector("#qc-messages iframe.qc-ad-frame");
      return { sandbox: f.getAttribute("sandbox"), height: f.style.height };`);
    assert.equal(drawn.sandbox, 'allow-scripts allow-popups allow-popups-to-escape-sandbox');
    await waitFor(
      async () => (await app.execute('return document.querySelector("iframe.qc-ad-frame").style.height')) !== '80px',
      { what: 'the height the frame reported' },
    );
    const h = parseInt(await app.execute('return document.querySelector("iframe.qc-ad-frame").style.height'), 10);
    assert.ok(h >= 40 && h <= 1200, `height ${h}`);

    // The same sandboxed frame, given a document that tries the bridge.
    const probe = `<script>
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norvane;
      const report = (r) => parent.postMessage(Object.assign({ from: 'ad-probe', bridge: typeof window.norvane }, r), '*');
      if (!h) report({ handler: 'none' });
      else h.postMessage(JSON.stringify({ s: 'guessed', c: 'get_app_info', a: {} })).then(
        (v) => report({ answered: v === undefined ? 'undefined' : v }), (e) => report({ refused: e.message }));
    </script>`;
    const r = await app.executeAsync(
      `const [probe, done] = arguments;
       const onMessage = (e) => { if (e.data && e.data.from === 'ad-probe') { removeEventListener('message', onMessage); done(e.data); } };
       addEventListener('message', onMessage);
       document.querySelector("#qc-messages iframe.qc-ad-frame").setAttribute('srcdoc', probe);`,
      [probe],
    );
    assert.equal(r.bridge, 'undefined');
    assert.equal(r.answered, undefined, JSON.stringify(r));
    assert.ok(r.handler === 'none' || /refused/.test(r.refused), JSON.stringify(r));
  });
});
