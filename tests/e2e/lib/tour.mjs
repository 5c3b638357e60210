// The tour's checks and each screen's main actions, as a user does them: clicks and keys on the
// real page, then a look at what it drew. Each screen's actions are one exported function.
import assert from 'node:assert/strict';
import { KEY, sleep, waitFor } from './app.mjs';

export const has = (app, css) => app.execute('return !!document.querySelector(arguments[0])', [css]);
export const count = (app, css) => app.execute('return document.querySelectorAll(arguments[0]).length', [css]);
export const textOf = (app, css) =>
  app.execute('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
const visible = (app, css) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
  return !!el && el.getClientRects().length > 0 && !el.closest('.hidden');`,
    [css],
  );
export const until = (app, css, what = css, timeout = 10000) => waitFor(() => visible(app, css), { timeout, what });
const untilGone = (app, css, what = css) => waitFor(async () => !(await visible(app, css)), { what: `${what} to go` });
const untilText = (app, css, pattern, what = `${css} ~ ${pattern}`) =>
  waitFor(async () => pattern.test(await textOf(app, css)), { what });

export async function click(app, css) {
  await until(app, css);
  await app.click(css);
}

// Types into a field as a user does: click into it, select what is there, type.
async function fill(app, css, text) {
  await click(app, css);
  await app.execute('const el = document.querySelector(arguments[0]); el.select?.();', [css]);
  await app.type(text);
}

// Records page faults from here on: script errors, rejected promises, console errors and error
// toasts. Kept in the page; read and cleared by assertNoFaults.
export async function watchForFaults(app) {
  await app.execute(`if (window.__tourFaults) return;
    window.__tourFaults = [];
    const keep = (kind, text) => window.__tourFaults.push(kind + ': ' + String(text).slice(0, 300));
    window.addEventListener('error', (e) => keep('error', e.message));
    window.addEventListener('unhandledrejection', (e) => keep('rejection', e.reason?.message ?? e.reason));
    const error = console.error.bind(console);
    console.error = (...args) => { keep('console', args.map(String).join(' ')); error(...args); };
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => {
      if (n.classList?.contains('notif') && n.classList.contains('error')) keep('toast', n.textContent);
    }))).observe(document.body, { childList: true, subtree: true });`);
}

// No page fault, no "not found" on screen, and no request the fake service could not route.
export async function assertNoFaults(app, where) {
  const faults = await app.execute('return window.__tourFaults.splice(0);');
  const notFound = await app.execute(`const m = document.body.innerText.match(/[^\\n]*not[ _-]?found[^\\n]*/i);
    return m ? m[0] : null;`);
  const unrouted = (await (await fetch(`${app.service.url}/_fake/unrouted`)).text()).split('\n').filter(Boolean);
  await fetch(`${app.service.url}/_fake/unrouted`, { method: 'DELETE' });
  assert.deepEqual({ faults, notFound, unrouted }, { faults: [], notFound: null, unrouted: [] }, where);
}

// What keeps a user from an element, or null when nothing does: scrolled into view as a user can
// (only scrollers the user can scroll may move; one that clips instead means the element can only
// be reached by a script), its centre, and with `whole` points just inside its four corners, lie
// in the window and hit the element itself, not something drawn over it. With `still` nothing is
// scrolled: the element must be in view as the screen stands.
export async function outOfReach(app, { css, whole = false, still = false }) {
  return app.execute(
    `const [css, whole, still] = arguments;
    const el = document.querySelector(css);
    if (!el || !el.getClientRects().length) return css + ': not on screen';
    const name = (e) => e ? e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.classList.length ? '.' + [...e.classList].join('.') : '') : 'nothing';
    const clipping = [];
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      const clips = (v) => v === 'hidden' || v === 'clip';
      if (clips(s.overflowX) || clips(s.overflowY)) clipping.push([a, a.scrollLeft, a.scrollTop, clips(s.overflowX), clips(s.overflowY)]);
    }
    if (!still) el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
    for (const [a, left, top, x, y] of clipping) {
      if ((x && a.scrollLeft !== left) || (y && a.scrollTop !== top)) {
        a.scrollLeft = left;
        a.scrollTop = top;
        return css + ': only a script can bring it into view (' + name(a) + ' cannot be scrolled)';
      }
    }
    const r = el.getBoundingClientRect();
    const points = [[r.left + r.width / 2, r.top + r.height / 2]];
    if (whole) points.push([r.left + 3, r.top + 3], [r.right - 3, r.top + 3], [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]);
    for (const [x, y] of points) {
      const at = Math.round(x) + ',' + Math.round(y);
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return css + ': outside the window, at ' + at;
      const hit = document.elementFromPoint(x, y);
      if (!hit || (hit !== el && !el.contains(hit))) return css + ': covered at ' + at + ' by ' + name(hit);
    }
    return null;`,
    [css, whole, still],
  );
}

// Toasts stand over the lower right for a few seconds: checks of what lies under them wait.
export const untilNoToasts = (app) =>
  waitFor(async () => (await count(app, '#notif-container .notif')) === 0, {
    timeout: 10000,
    what: 'the toasts to go',
  });

// Every item of the sidebar that shows, its status and its footer links, within reach.
export async function sidebarOutOfReach(app) {
  const items = await app.execute(`return [
    ...Array.from(document.querySelectorAll('#sidebar-mode-toggle:not(.hidden) button'), (b) => '#sidebar-mode-toggle [data-action="' + b.dataset.action + '"]'),
    ...Array.from(document.querySelectorAll('#sidebar-nav-items [data-nav-id]'))
      .filter((e) => e.getClientRects().length).map((e) => '#sidebar-nav-items [data-nav-id="' + e.dataset.navId + '"]'),
    '.sidebar-apps [data-panel="connectApps"]', '#conn-status',
    ...Array.from(document.querySelectorAll('.sidebar-footer a'), (a) => '.sidebar-footer a[data-path="' + a.dataset.path + '"]'),
  ];`);
  const faults = [];
  for (const css of items) {
    const fault = await outOfReach(app, { css });
    if (fault) faults.push(fault);
  }
  return faults;
}

// The Computer's fullscreen covers the window: nothing of the frame (the sidebar's splitters) is
// drawn over it.
export async function computerFullscreenOutOfReach(app) {
  await click(app, '#computer-fs-btn');
  await until(app, '.computer-host.computer-is-fs', 'the Computer in fullscreen');
  try {
    return await app.execute(`const host = document.getElementById('computer-tab-host');
      const faults = [];
      for (const id of ['app-splitter', 'sidebar-nav-split']) {
        const r = document.getElementById(id).getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, Math.max(r.top, 0) + Math.min(r.height, innerHeight) / 2);
        if (!hit || !host.contains(hit)) faults.push(id + ' is drawn over the fullscreen Computer');
      }
      return faults;`);
  } finally {
    await click(app, '#computer-fs-btn');
    await untilGone(app, '.computer-host.computer-is-fs', 'the fullscreen');
  }
}

// After a failed step: Escape and the close buttons of whatever dialogs are open, so the next
// screen starts from a clean page.
export async function closeDialogs(app) {
  await app.press(KEY.escape).catch(() => {});
  await app
    .execute(
      `for (const b of document.querySelectorAll('.quick-overlay:not(.hidden) .modal-close, dialog[open] .modal-close')) b.click();`,
    )
    .catch(() => {});
}

// Waits until the screen has stopped loading: no "Loading…" left in the main area.
export async function settle(app) {
  await sleep(300);
  await waitFor(
    async () => !(await app.execute('return /Loading/.test(document.getElementById("main-content").innerText)')),
    { timeout: 10000, what: 'the screen to finish loading' },
  );
}

export async function chats(app) {
  await until(app, '#qc-history-list .qc-history-row');
  // The model menu lists the catalogue, locked models included; choosing one names it on the button.
  await click(app, '[data-action="quickChatToggleModelMenu"]');
  await until(app, '#qc-model-list [data-qc-model="anthropic/claude-sonnet-4.5"]', 'the model catalogue');
  assert.ok(await has(app, '#qc-model-list [data-locked="1"]'), 'locked models are listed');
  await click(app, '#qc-model-list [data-qc-model="openai/gpt-5-mini"]');
  await untilText(app, '#qc-model-label', /GPT-5 mini/);
  // Pin, then rename, a conversation from its row menu.
  const row = '#qc-history-list [data-conv-id="conv-3"]';
  // The History sits in two nested scrollers that WebDriver's pointer does not hit reliably, so
  // its row menu is opened by a click event on the button itself.
  const openMenu = () => app.execute('document.querySelector(arguments[0]).click()', [`${row} .qc-row-more`]);
  await openMenu();
  await click(app, '#qc-history-menu [data-action="quickChatTogglePin"]');
  await until(app, `${row}.pinned`, 'the pinned row');
  await openMenu();
  await click(app, '#qc-history-menu [data-action="quickChatRenameStart"]');
  await until(app, `${row} .qc-rename`);
  await app.execute('document.querySelector(arguments[0]).select()', [`${row} .qc-rename`]);
  await app.type('Weekly review, renamed');
  await app.press(KEY.enter);
  await untilText(app, `${row} .qc-row-title`, /renamed/);
  // A conversation opens with its messages; a new message gets a reply.
  await click(app, '#qc-history-list [data-conv-id="conv-1"]');
  await untilText(app, '#qc-messages', /What is left for the launch/);
  await click(app, '[data-action="quickChatNew"]');
  await click(app, '#qc-input');
  await app.type('Hello there');
  await click(app, '#qc-send');
  await until(app, '#qc-messages .qc-msg-assistant:not(.is-streaming) .qc-md', 'the reply');
}

export async function searchPalette(app) {
  await click(app, '#omnisearch-btn');
  await until(app, '#omnisearch-overlay input');
  await app.type('launch');
  await until(app, '#omnisearch-overlay .omni-row', 'search results');
  assert.doesNotMatch(await textOf(app, '#omnisearch-overlay'), /Could not search/);
  await app.press(KEY.escape);
  await untilGone(app, '#omnisearch-overlay');
}

export async function projects(app) {
  // A project's dashboard holds the sample account's own tasks and pages of that project.
  await click(app, '.project-card[data-project-id="p1"]');
  await untilText(app, '[data-section="tasks"]', /Draft the launch post/);
  await untilText(app, '[data-section="pages"]', /Launch plan/);
}

export async function stash(app) {
  await click(app, '.stash-row[data-id="st_4"]');
  await until(app, '.stash-detail[data-id="st_4"]', 'the stashed page');
  await click(app, '[data-action="stashBack"]');
  await until(app, '.stash-row[data-id="st_4"]', 'the stash list');
}

export async function tasks(app) {
  // Every column holds cards: the sample's statuses are the board's five.
  for (const status of ['later', 'todo', 'doing', 'verify', 'done']) {
    await until(app, `.task-col[data-status="${status}"] .task-card`, `a card in ${status}`);
  }
  // Open a task: its comments and attachments load; duplicate it, which opens the copy.
  await click(app, '.task-card[data-task-id="7K3M-P2QX"]');
  await until(app, '#task-editor #task-title');
  await untilText(app, '#task-comments-list', /First draft/);
  await fill(app, '#task-comment-input', 'Shorter, please.');
  await click(app, '#task-editor [data-action="tasksAddCommentSubmit"]');
  await untilText(app, '#task-comments-list', /Shorter, please/);
  await click(app, '#task-duplicate-btn');
  await waitFor(
    async () => /\(copy\)/.test(await app.execute('return document.getElementById("task-title")?.value ?? ""')),
    { what: 'the duplicate to open' },
  );
  await click(app, '#task-editor .modal-close');
  await untilGone(app, '#task-editor');
  // A new task, saved from the editor.
  await click(app, '[data-action="tasksOpenEditor"]');
  await fill(app, '#task-title', 'Book the launch venue');
  await click(app, '#task-save-btn');
  await until(app, '#task-editor #task-duplicate-btn', 'the saved task');
  await click(app, '#task-editor .modal-close');
  await untilGone(app, '#task-editor');
  // Task settings: tags with their counts, and the shared tasks.
  await click(app, '[data-action="tasksOpenSettings"]');
  await untilText(app, '#tasks-settings-tags', /launch/);
  await untilText(app, '#tasks-settings-shared', /Review the pricing page/);
  await click(app, '#tasks-settings .modal-close');
  await untilGone(app, '#tasks-settings');
}

export async function runbooks(app) {
  await click(app, '[data-action="rbOpen"][data-rb-id="runbook-1"]');
  await until(app, '[data-action="rbAddTask"]', 'the runbook detail');
  // Add task: candidates listed; adding one adds a step.
  const steps = await count(app, '.rb-step');
  await click(app, '[data-action="rbAddTask"]');
  await until(app, '[data-action="rbAddStep"]', 'the task candidates');
  await click(app, '[data-action="rbAddStep"]');
  await waitFor(async () => (await count(app, '.rb-step')) > steps, { what: 'the new step' });
  await click(app, '[data-action="rbCloseDialog"]');
  // Triggers: the saved schedule and webhook, saved again.
  await click(app, '[data-action="rbTriggers"]');
  await until(app, '[data-action="rbSaveTriggers"]', 'the triggers');
  await click(app, '[data-action="rbSaveTriggers"]');
  await untilGone(app, '[data-action="rbSaveTriggers"]');
  // Play: the run is followed to its end.
  await click(app, '[data-action="rbPlay"]');
  await untilText(app, '.rb-run-panel', /Run succeeded/, 'the run to finish');
  // Templates: the catalogue opens a template.
  await click(app, '[data-action="rbBackToList"]');
  await click(app, '[data-action="rbBrowseTemplates"]');
  await until(app, '[data-action="rbOpenTemplate"]', 'the templates');
  await click(app, '[data-action="rbOpenTemplate"]');
  await until(app, '[data-action="rbCreateFromTemplate"]');
  await app.press(KEY.escape);
  await untilGone(app, '[data-action="rbCreateFromTemplate"]');
}

export async function pages(app) {
  // The memory page is the system page: it opens with its note and cannot be deleted.
  await click(app, '[data-action="pagesOpen"][data-page-id="page-1"]');
  await untilText(app, '#main-content', /How Memory works/);
  await click(app, '[data-action="pagesOpen"][data-page-id="page-2"]');
  await until(app, '[data-action="pagesToggleShare"]');
  await click(app, '[data-action="pagesToggleShare"]');
  await untilText(app, '#main-content', /Public link/);
  await click(app, '[data-action="pagesNew"]');
  await waitFor(
    async () =>
      (await app.execute('return document.querySelector(".pages-row.active")?.textContent ?? ""')).includes('Untitled'),
    { what: 'the new page' },
  );
}

export async function tidelist(app) {
  await until(app, '.tl-list [data-action="tidelistOpenRow"]', 'the feed items');
  await click(app, '[data-action="tidelistArchive"]');
  await click(app, '[data-action="tidelistTab"][data-view="archived"]');
  await until(app, '[data-action="tidelistRestore"]', 'the archive');
}

export async function agents(app) {
  // One agent is ready: it offers its Telegram chat.
  await until(app, '.agent-row [data-qm-tg-username]', 'a ready agent');
  await click(app, '[data-action="openCreateAgentModal"]');
  await until(app, '#modal-create-agent #create-agent-name');
  await click(app, '#modal-create-agent .modal-close');
}

export async function inbox(app) {
  await until(app, '.inbox-row');
  await fill(app, '#quick-task-input', 'Summarise the beta feedback');
  await click(app, '[data-action="submitQuickTaskFromInput"]');
  await untilText(app, '#main-content', /Summarise the beta feedback/);
}

export async function files(app) {
  await until(app, '.kb-row');
  // The pager: a second page of files.
  await until(app, '[data-action="kitebinGoToPage"]', 'the pager');
  const first = await textOf(app, '.kb-row .kb-name');
  await click(app, '[data-action="kitebinGoToPage"]:not([disabled])');
  await waitFor(async () => (await textOf(app, '.kb-row .kb-name')) !== first, { what: 'the next page' });
}

export async function connectApps(app) {
  await until(app, '.app-card', 'the app list');
  // Logos come from the fake service and load.
  await waitFor(
    () =>
      app.execute(`const imgs = Array.from(document.querySelectorAll('.app-card img'));
    return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);`),
    { what: 'the app logos' },
  );
}

export async function settings(app) {
  // The update check asks the sample service, which has no update.
  await untilText(app, '#update-badge', /^Up to date$/, 'the update check');
  // The texting section shows the verified number.
  await untilText(app, '#texting-section', /\+15550100123/);
  await click(app, '#advanced-section summary');
  await until(app, '#adv-warmup');
}

export async function mcpServers(app) {
  await until(app, '.mcp-server');
  // Paste a configuration, preview it and add the server it names.
  await click(app, '#mcp-config-input');
  await app.execute(`const t = document.getElementById('mcp-config-input');
    t.value = JSON.stringify({ mcpServers: { 'Release notes': { url: 'https://notes.example.com/mcp' } } });
    t.dispatchEvent(new Event('input', { bubbles: true }));`);
  await click(app, '#mcp-preview-btn');
  await until(app, '#mcp-add-config-btn', 'the preview');
  await click(app, '#mcp-add-config-btn');
  await waitFor(async () => (await count(app, '.mcp-server')) === 3, { what: 'the added server' });
  // The form adds one more; a test discovers its tools, which the tools dialog lists.
  await fill(app, '#mcp-name', 'Changelog');
  await fill(app, '#mcp-url', 'https://changelog.example.com/mcp');
  await click(app, '#mcp-add-manual-btn');
  await waitFor(async () => (await count(app, '.mcp-server')) === 4, { what: 'the second added server' });
  const last = '.mcp-server:last-child';
  await click(app, `${last} [data-action="mcpTest"]`);
  await until(app, `${last} [data-action="mcpViewTools"]`, 'the tools button');
  await click(app, `${last} [data-action="mcpViewTools"]`);
  await untilText(app, '#modal-mcp-tools', /search_docs/);
  await click(app, '#modal-mcp-tools .modal-close');
}
export async function mailboxes(app) {
  const box = (id) => `.mb-card[data-mailbox-id="${id}"]`;
  await click(app, `${box('mailbox-1')} [data-action="mbRevealKey"]`);
  await untilText(app, `${box('mailbox-1')} .mb-key`, /nvmb_support_sample_key/, 'the revealed key');
  // Filters: ignore mail that matches a new rule, and the tester agrees.
  await click(app, `${box('mailbox-2')} [data-action="mbManageFilters"]`);
  await click(app, '[data-action="mbFilterMode"][data-mode="ignore_matching"]');
  await fill(app, '#mb-f-value', 'unsubscribe');
  await click(app, '#mb-f-add');
  await untilText(
    app,
    '#mb-f-list',
    /Ignore emails where the subject or message includes “unsubscribe”/,
    'the new rule',
  );
  await click(app, '.mb-tester summary');
  await fill(app, '#mb-t-subject', 'Please unsubscribe me');
  await click(app, '[data-action="mbTestFilters"]');
  await untilText(app, '#mb-t-result', /Ignored/, 'the tester');
  await click(app, '[data-action="mbFiltersClose"]');
  await untilText(app, `${box('mailbox-2')} .mb-chip`, /Ignoring some · 1 rule/, 'the filter chip');
  // Activity: the first page, then the rest.
  await click(app, `${box('mailbox-1')} [data-action="mbViewActivity"]`);
  await waitFor(async () => (await count(app, '#mb-a-list .mb-event')) === 25, { what: 'the first page of activity' });
  await click(app, '#mb-a-more');
  await waitFor(async () => (await count(app, '#mb-a-list .mb-event')) === 30, { what: 'the rest of the activity' });
  await untilGone(app, '#mb-a-more');
  await app.press(KEY.escape);
  await untilGone(app, '#mb-a-list', 'the activity dialog');
}

export async function computer(app) {
  // The stand-in remote browser loads in its frame; Turn off, then Turn on again.
  await until(app, '#computer-frame-host iframe', "the Computer's frame");
  await untilGone(app, '#computer-loading', 'the waking overlay');
  await click(app, '#computer-power-btn');
  await untilText(app, '#computer-frame-host', /Your Computer is turned off\./);
  await click(app, '#computer-turnon-btn');
  await until(app, '#computer-frame-host iframe');
  await untilGone(app, '#computer-loading', 'the waking overlay');
}

// ---- editors opened and closed without a change ----

const writesSince = async (app) =>
  (await (await fetch(`${app.service.url}/_fake/writes`)).text()).split('\n').filter(Boolean);
const forgetWrites = (app) => fetch(`${app.service.url}/_fake/writes`, { method: 'DELETE' });
const openRb = '[data-action="rbOpen"][data-rb-id="runbook-1"]';

// Each editor a user can open, opened as a user does and left without a change: [name, screen,
// the steps]. Its close is part of the steps (a close button, Cancel, Escape or the way back).
const UNTOUCHED = [
  [
    'the task editor, closed with Escape',
    'tasks',
    async (app) => {
      await click(app, '.task-card[data-task-id="7K3M-P2QX"]');
      await untilText(app, '#task-comments-list', /First draft/);
      await click(app, '#task-additional summary');
      await click(app, '#task-schedule summary');
      await sleep(600);
      await app.press(KEY.escape);
      await untilGone(app, '#task-editor', 'the task editor');
    },
  ],
  [
    "a new task's editor",
    'tasks',
    async (app) => {
      await click(app, '[data-action="tasksOpenEditor"]');
      await until(app, '#task-editor #task-title');
      await click(app, '#task-editor .modal-close');
      await untilGone(app, '#task-editor', 'the task editor');
    },
  ],
  [
    "the task's share pop-over",
    'tasks',
    async (app) => {
      await click(app, '.task-card[data-task-id="7K3M-P2QX"]');
      await click(app, '#task-share-btn');
      await until(app, '#task-share-popover', 'the share pop-over');
      await app.press(KEY.escape);
      await untilGone(app, '#task-share-popover', 'the share pop-over');
      await click(app, '#task-editor .modal-close');
      await untilGone(app, '#task-editor', 'the task editor');
    },
  ],
  [
    'the task settings and the export dialog',
    'tasks',
    async (app) => {
      await click(app, '[data-action="tasksOpenSettings"]');
      await untilText(app, '#tasks-settings-tags', /launch/);
      await click(app, '#tasks-settings .modal-close');
      await untilGone(app, '#tasks-settings');
      await click(app, '[data-action="tasksOpenExport"]');
      await until(app, '#tasks-export');
      await click(app, '#tasks-export .modal-close');
      await untilGone(app, '#tasks-export');
    },
  ],
  // Its table the rich editor would write in its own way ("| --- |"): the page must not be sent.
  [
    'the page editor, in Markdown and back, previewed',
    'pages',
    async (app) => {
      await click(app, '[data-action="pagesOpen"][data-page-id="page-3"]');
      await until(app, '#pages-rich .ProseMirror', 'the rich editor', 15000);
      await sleep(1200);
      await click(app, '#pages-raw-btn');
      await until(app, '#pages-content');
      await click(app, '#pages-raw-btn');
      await until(app, '#pages-rich .ProseMirror', 'the rich editor again', 15000);
      await click(app, '[data-action="pagesTogglePreview"]');
      await until(app, '#pages-preview');
      await click(app, '[data-action="pagesTogglePreview"]');
      await until(app, '#pages-rich .ProseMirror', 'the rich editor after the preview', 15000);
      await sleep(1200);
      await click(app, '[data-action="pagesBack"]');
      await until(app, '.pages-placeholder', 'the page closed');
    },
  ],
  [
    "a runbook, its form, its triggers and a step's model menu",
    'runbooks',
    async (app) => {
      await click(app, openRb);
      await until(app, '[data-action="rbAddTask"]', 'the runbook detail');
      await click(app, '#rb-edit-btn');
      await until(app, '#rb-f-name');
      await click(app, '#rb-dialog [data-action="rbCloseDialog"]');
      await untilGone(app, '#rb-f-name', 'the runbook form');
      await click(app, '[data-action="rbTriggers"]');
      await until(app, '[data-action="rbSaveTriggers"]', 'the triggers');
      await click(app, '#rb-dialog [data-action="rbCloseDialog"]');
      await untilGone(app, '[data-action="rbSaveTriggers"]', 'the triggers');
      if (await has(app, '[data-action="rbToggleModelMenu"]')) {
        await click(app, '[data-action="rbToggleModelMenu"]');
        await sleep(300);
        await app.press(KEY.escape);
      }
      await click(app, '[data-action="rbBackToList"]');
      await click(app, '[data-action="rbNew"]');
      await until(app, '#rb-f-name');
      await click(app, '#rb-dialog [data-action="rbCloseDialog"]');
      await untilGone(app, '#rb-f-name', 'the new runbook form');
    },
  ],
  [
    'a runbook template',
    'runbooks',
    async (app) => {
      await click(app, '[data-action="rbBrowseTemplates"]');
      await click(app, '[data-action="rbOpenTemplate"]');
      await until(app, '[data-action="rbCreateFromTemplate"]');
      await app.press(KEY.escape);
      await untilGone(app, '[data-action="rbCreateFromTemplate"]');
    },
  ],
  [
    'a project template',
    'quickChat',
    async (app) => {
      await click(app, '#quick-chat-proj-tmpl-btn');
      await click(app, '[data-action="pjtOpenPreflight"]');
      await until(app, '#pjt-start', "the template's start");
      await app.press(KEY.escape);
      await untilGone(app, '#pjt-start', 'the template');
    },
  ],
  [
    "an inbox's filters and quickstart",
    'mailboxes',
    async (app) => {
      await click(app, '.mb-card[data-mailbox-id="mailbox-1"] [data-action="mbManageFilters"]');
      await until(app, '#mb-f-modes [data-action="mbFilterMode"]', 'the filter modes');
      await click(app, '#mb-filters .modal-close');
      await untilGone(app, '#mb-filters', 'the filters');
      await click(app, '.mb-card[data-mailbox-id="mailbox-1"] [data-action="mbQuickstart"]');
      await until(app, '#mb-quickstart');
      await app.press(KEY.escape);
      await untilGone(app, '#mb-quickstart', 'the quickstart');
    },
  ],
  [
    'the settings, their advanced section and the theme editor',
    'settings',
    async (app) => {
      await click(app, '#advanced-section summary');
      await until(app, '#adv-warmup');
      await click(app, '#font-picker-btn');
      await until(app, '#font-picker-menu');
      await app.press(KEY.escape);
      await click(app, '.theme-advanced summary');
      await click(app, '[data-action="nvDesktopThemeDiscard"]');
      await sleep(300);
    },
  ],
];

// Opens and leaves every editor without a change; fails naming each one that wrote meanwhile.
export async function untouchedEditors(app, { openScreen }) {
  const wrote = {};
  for (const [name, screen, steps] of UNTOUCHED) {
    await openScreen(app, screen);
    await settle(app);
    await forgetWrites(app);
    try {
      await steps(app);
      await sleep(1200);
    } catch (err) {
      await closeDialogs(app);
      throw new Error(`${name}: ${err.message}`);
    }
    const writes = await writesSince(app);
    if (writes.length) wrote[name] = writes;
  }
  assert.deepEqual(wrote, {}, 'opened and left without a change, these editors wrote');
}
