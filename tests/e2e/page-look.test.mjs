// What the real web view draws: colours under the pointer, the fields' fonts and backgrounds in
// both themes, where a screen opens, toasts against the composer, and typing into a filled field.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './lib/app.mjs';
import { openScreen, setTheme, startSignedIn, waitShown } from './lib/page.mjs';

// A colour of the theme (a CSS value such as "var(--spark)") as the web view computes it.
const themeColour = (app, value) =>
  app.execute(
    `const probe = document.createElement("span");
    probe.style.color = arguments[0];
    document.body.appendChild(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;`,
    [value],
  );

// The computed style of the first element matching a selector (a pseudo-element when given).
const style = (app, css, props, pseudo = null) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
    if (!el) return null;
    const s = getComputedStyle(el, arguments[2]);
    return Object.fromEntries(arguments[1].map((p) => [p, s.getPropertyValue(p)]));`,
    [css, props, pseudo],
  );

describe('the page as drawn', () => {
  let app;

  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'nv-look-e2e-'));
    app = await startSignedIn();
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('a primary button under the pointer keeps its text readable in both themes', async () => {
    await openScreen(app, 'inbox');
    for (const theme of ['light', 'dark']) {
      await setTheme(app, theme);
      await app.hover('[data-action="submitQuickTaskFromInput"]');
      const hovered = await waitFor(
        async () => {
          const s = await style(app, '[data-action="submitQuickTaskFromInput"]:hover', ['color', 'background-color']);
          return s;
        },
        { what: 'the hovered button' },
      );
      assert.notEqual(hovered.color, hovered['background-color'], theme);
      await app.hover('#conn-status');
    }
  });

  test("fields take the page's font, and the dark theme's colours", async () => {
    await setTheme(app, 'dark');
    const body = await style(app, 'body', ['font-family', 'background-color']);
    const surface = await app.execute('return getComputedStyle(document.querySelector(".sidebar")).backgroundColor');
    const screens = [
      ['files', ['#kitebin-search-input', '#kitebin-type-filter']],
      ['tasks', ['#tasks-search']],
      ['mcpServers', ['#mcp-name', '#mcp-url']],
    ];
    for (const [screen, fields] of screens) {
      await openScreen(app, screen);
      for (const css of fields) {
        await waitFor(() => app.execute('return !!document.querySelector(arguments[0])', [css]), { what: css });
        const s = await style(app, css, ['font-family', 'background-color']);
        assert.equal(s['font-family'], body['font-family'], css);
        assert.equal(s['background-color'], surface, css);
      }
    }
  });

  test("the MCP screen's actions are drawn as buttons, its Fields/JSON switch as one control", async () => {
    await openScreen(app, 'mcpServers');
    await waitFor(() => app.execute('return !!document.querySelector("[data-action=mcpTest]")'), {
      what: 'the server list',
    });
    for (const css of [
      '#mcp-preview-btn',
      '[data-action="mcpTest"]',
      '[data-action="mcpOpenConfig"]',
      '[data-action="mcpHeadersAddRow"]',
    ]) {
      const s = await style(app, css, ['background-color', 'border-top-style']);
      assert.notEqual(s['background-color'], 'rgba(0, 0, 0, 0)', css);
      assert.equal(s['border-top-style'], 'solid', css);
    }
    const pressed = await style(app, '#mcp-mode-fields', ['background-color', 'border-top-style']);
    const other = await style(app, '#mcp-mode-json', ['background-color', 'border-top-style']);
    assert.notEqual(pressed['background-color'], other['background-color'], 'the chosen side stands out');
    assert.equal(other['border-top-style'], 'none', 'no native button frame');
  });

  test('Settings: Advanced shows a disclosure arrow; "Manage →" opens MCP Servers at its top', async () => {
    await openScreen(app, 'settings');
    const arrow = await style(app, '#advanced-section summary', ['content', 'font-family'], '::before');
    assert.notEqual(arrow.content, 'none');
    assert.match(arrow['font-family'], /bootstrap-icons/);
    const scrolled = await app.execute(`const m = document.getElementById("main-content");
      m.scrollTop = m.scrollHeight; return m.scrollTop;`);
    assert.ok(scrolled > 100, 'the settings screen scrolls');
    await app.click('[data-action="switchPanel"][data-panel="mcpServers"]');
    await waitFor(() => app.execute('return !!document.querySelector(".mcp-screen")'), { what: 'MCP Servers' });
    assert.equal(await app.execute('return document.getElementById("main-content").scrollTop'), 0);
  });

  test('an upload on the Chats screen shows one toast at a time, clear of the send button', async () => {
    await openScreen(app, 'quickChat');
    const file = join(dir, 'notes.txt');
    writeFileSync(file, 'hello');
    const shown = [];
    await app.execute(`window.__toasts = [];
      new MutationObserver((rs) => rs.forEach((r) => r.addedNodes.forEach((n) => n.classList?.contains("notif") && window.__toasts.push(n.textContent))))
        .observe(document.body, { childList: true, subtree: true });`);
    const second = await app.secondLaunch(['--kitebin-upload', file]);
    assert.equal(second.code, 0);
    await waitShown(app, 'modal-confirm');
    await app.click('#modal-confirm-btn');
    await waitFor(
      async () => (await app.execute('return window.__toasts')).some((t) => t.includes('1 file uploaded to Files')),
      { what: 'the upload to end' },
    );
    shown.push(...(await app.execute('return window.__toasts')));
    assert.ok(shown.length >= 3, JSON.stringify(shown));
    const standing = await app.execute('return document.querySelectorAll("#notif-container .notif").length');
    assert.equal(standing, 1, JSON.stringify(shown));
    const overlap = await app.execute(`const a = document.getElementById("qc-send").getBoundingClientRect();
      const b = document.querySelector("#notif-container .notif").getBoundingClientRect();
      return !(b.right <= a.left || b.left >= a.right || b.bottom <= a.top || b.top >= a.bottom);`);
    assert.equal(overlap, false);
  });

  test("refresh icons turn at 0.7 s on every screen; the page's spinner keeps its own size", async () => {
    await openScreen(app, 'inbox');
    const spin = await app.execute(`const icon = document.getElementById("inbox-refresh-icon");
      icon.classList.add("spinning");
      const s = getComputedStyle(icon);
      const out = [s.animationName, s.animationDuration];
      icon.classList.remove("spinning");
      return out;`);
    assert.deepEqual(spin, ['nv-spin', '0.7s']);
    const spinner = await app.execute(`const el = document.createElement("div");
      el.className = "spinner";
      document.body.appendChild(el);
      const s = getComputedStyle(el);
      const out = [s.width, s.animationDuration];
      el.remove();
      return out;`);
    assert.deepEqual(spinner, ['28px', '0.8s']);
  });

  test('MCP Servers: the rule in "Add server" is a thin line in the theme\'s border colour', async () => {
    await openScreen(app, 'mcpServers');
    for (const theme of ['dark', 'light']) {
      await setTheme(app, theme);
      const rule = await style(app, '.mcp-add hr', [
        'border-top-width',
        'border-top-color',
        'border-bottom-style',
        'border-left-style',
      ]);
      assert.equal(rule['border-top-width'], '1px', theme);
      assert.equal(rule['border-top-color'], await themeColour(app, 'var(--border-light)'), theme);
      assert.deepEqual([rule['border-bottom-style'], rule['border-left-style']], ['none', 'none'], theme);
    }
  });

  test('Connect Apps: a long app name is shown whole beside its Connect button', async () => {
    await openScreen(app, 'connectApps');
    await waitFor(() => app.execute('return !!document.querySelector(".app-card-name")'), { what: 'the app grid' });
    const cut = await app.execute(`return Array.from(document.querySelectorAll(".app-card-name"))
      .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1).map((el) => el.textContent);`);
    assert.deepEqual(cut, []);
    const calendar =
      await app.execute(`const el = Array.from(document.querySelectorAll(".app-card-name")).find((e) => e.textContent === "Google Calendar");
      return el ? el.getBoundingClientRect().width > 0 : null;`);
    assert.equal(calendar, true, 'the sample account offers Google Calendar');
  });

  test("Settings: the Dashboard link is drawn in the page's link colour, not the browser's", async () => {
    await openScreen(app, 'settings');
    const link = await style(app, '.settings-screen a[data-path="/"]', ['color', 'text-decoration-line']);
    assert.equal(link.color, await themeColour(app, 'var(--spark)'));
    assert.equal(link['text-decoration-line'], 'none');
  });

  test('Add Agent: typing into the suggested bot username replaces the suggestion', async () => {
    await openScreen(app, 'agents');
    await waitFor(() => app.execute('return !!document.querySelector("[data-action=openCreateAgentModal]")'), {
      what: 'Add Agent',
    });
    await app.click('[data-action="openCreateAgentModal"]');
    await waitShown(app, 'modal-create-agent');
    await app.click('#create-agent-name');
    await app.type('Sales Desk');
    assert.equal(await app.execute('return document.getElementById("create-agent-username").value'), 'sales_desk_bot');
    await app.click('#create-agent-username');
    await app.type('desk_bot');
    assert.equal(await app.execute('return document.getElementById("create-agent-username").value'), 'desk_bot');
    // Leave the field, and wait out the double-click time, so the next click is a single one.
    await app.click('#create-agent-name');
    await sleep(600);
    await app.click('#create-agent-username');
    await app.type('2');
    const edited = await app.execute('return document.getElementById("create-agent-username").value');
    assert.equal(edited.replace('2', ''), 'desk_bot', 'once typed into, entering the field selects nothing');
    await app.click('#modal-create-agent .modal-close');
  });
});
