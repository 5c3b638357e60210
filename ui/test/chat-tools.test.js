import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { drawMessages } from '../src/chat/chat.js';
import { makePage, flush, signIn, visible, advance, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';
import { fakeRecognition } from '../test-support/fake-recognition.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const byId = (id) => page.doc.getElementById(id);
const click = async (el) => {
  el.click();
  await flush();
};
const typeInto = (el, value) => {
  el.value = value;
  el.dispatchEvent(new page.win.Event('input', { bubbles: true }));
};
const rowNames = () => Array.from(page.doc.querySelectorAll('#qc-tmpl-list .qc-tmpl-name'), (e) => e.textContent);
const sections = () => Array.from(page.doc.querySelectorAll('#qc-tmpl-list .qc-menu-section'), (e) => e.textContent);
const calls = (method, prefix) =>
  page.bridge
    .callsOf('quick_chat_request')
    .map((c) => c.args.args)
    .filter((a) => a.method === method && a.path.startsWith(prefix));

// The Chats screen over a scripted service: routes are "METHOD path" to a reply or a function of the args.
function chatPage(routes = {}, { messages = [], before } = {}) {
  page = makePage();
  signIn(page.app);
  before?.(page);
  page.bridge.on('quick_chat_request', ({ args }) => {
    const r = routes[`${args.method} ${args.path}`];
    if (r) return typeof r === 'function' ? r(args) : r;
    return ok({ conversations: [] });
  });
  switchPanel(page.app, 'quickChat');
  const qc = page.app.state.chat;
  qc.messages = messages;
  drawMessages(page.app);
  return { ...page, qc };
}

const templates = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: `t${i}`,
    name: `T${String(n - i).padStart(2, '0')}`,
    content: `body ${i}`,
  }));

test('template menu', async (t) => {
  await it(t, 'twelve templates show the first ten by name; a search shows every match and the library', async () => {
    chatPage({
      'GET /app/quick-chat/templates': ok({
        ok: true,
        templates: [...templates(12), { id: 'x', name: 'Zed', content: 'mentions T0 inside' }],
      }),
    });
    await click(byId('qc-tmpl-btn'));
    assert.ok(visible(byId('qc-tmpl-menu')));
    assert.deepEqual(rowNames(), ['T01', 'T02', 'T03', 'T04', 'T05', 'T06', 'T07', 'T08', 'T09', 'T10']);
    typeInto(byId('qc-tmpl-search'), ' t0 ');
    assert.deepEqual(sections(), ['Your templates', 'Prompt Library']);
    assert.deepEqual(
      rowNames(),
      ['T01', 'T02', 'T03', 'T04', 'T05', 'T06', 'T07', 'T08', 'T09', 'Zed'],
      'name or content',
    );
    assert.equal(text(byId('qc-tmpl-list').lastElementChild), 'Searching…');
    await click(page.doc.body);
    assert.ok(!visible(byId('qc-tmpl-menu')), 'a click outside closes it');
  });

  await it(t, 'the library waits 200 ms after the last key and draws only the latest reply', async () => {
    const replies = {};
    chatPage({
      'GET /app/quick-chat/templates': ok({ ok: true, templates: [] }),
      'GET /app/quick-chat/prompt-library?q=ab': () => (replies.ab = deferred()).promise,
      'GET /app/quick-chat/prompt-library?q=abc%20d': () => (replies.abcd = deferred()).promise,
    });
    await click(byId('qc-tmpl-btn'));
    assert.equal(
      text(byId('qc-tmpl-list')),
      'No templates yet. Hover one of your messages and click the bookmark to save one.',
    );
    const search = byId('qc-tmpl-search');
    typeInto(search, 'a');
    advance(mock.timers, 150);
    typeInto(search, 'ab');
    advance(mock.timers, 150);
    assert.equal(calls('GET', '/app/quick-chat/prompt-library').length, 0, 'each key restarts the wait');
    advance(mock.timers, 60);
    typeInto(search, 'abc d');
    advance(mock.timers, 200);
    assert.deepEqual(
      calls('GET', '/app/quick-chat/prompt-library').map((a) => a.path),
      ['/app/quick-chat/prompt-library?q=ab', '/app/quick-chat/prompt-library?q=abc%20d'],
    );
    replies.abcd.resolve(
      ok({ ok: true, prompts: [{ id: 'p2', name: 'Newer', description: 'the one', prompt: 'new text' }] }),
    );
    await flush();
    replies.ab.resolve(ok({ ok: true, prompts: [{ id: 'p1', name: 'Stale', prompt: 'old' }] }));
    await flush();
    assert.deepEqual(rowNames(), ['Newer']);
    assert.equal(text(page.doc.querySelector('.qc-tmpl-desc')), 'the one');
    await click(page.doc.querySelector('[data-action=quickChatRecallPublicPrompt]'));
    assert.equal(byId('qc-input').textContent, 'new text');
    assert.deepEqual(toasts(), ['Prompt inserted']);
    assert.ok(!visible(byId('qc-tmpl-menu')));
  });

  await it(t, 'a failed library search shows no matches; a failed list keeps the one loaded before', async () => {
    chatPage({
      'GET /app/quick-chat/templates': ok({ ok: true, templates: [{ id: 'a', name: 'Kept', content: 'k' }] }),
      'GET /app/quick-chat/prompt-library?q=zz': { status: 500, json: {} },
    });
    await click(byId('qc-tmpl-btn'));
    page.bridge.on('quick_chat_request', { status: 503, json: {} });
    await click(page.doc.querySelector('[data-action=quickChatOpenTemplateManage]'));
    assert.equal(text(page.doc.querySelector('.qc-tmpl-manage-row .qc-tmpl-name')), 'Kept');
    await click(byId('qc-tmpl-btn'));
    typeInto(byId('qc-tmpl-search'), 'zz');
    advance(mock.timers, 200);
    await flush();
    assert.equal(text(byId('qc-tmpl-list').lastElementChild), 'No library prompts match.');
  });
});

test('inserting, improving and undoing', async (t) => {
  const oneTemplate = {
    'GET /app/quick-chat/templates': ok({
      ok: true,
      templates: [{ id: 't1', name: 'Status', content: 'Weekly status:' }],
    }),
  };
  const insertTemplate = async () => {
    await click(byId('qc-tmpl-btn'));
    await click(page.doc.querySelector('[data-action=quickChatRecallTemplate]'));
  };

  await it(t, 'a template into an empty composer offers no undo', async () => {
    chatPage(oneTemplate);
    await insertTemplate();
    assert.equal(byId('qc-input').textContent, 'Weekly status:');
    assert.ok(!visible(byId('qc-improve-undo')));
    assert.equal(byId('qc-send').disabled, false);
    assert.deepEqual(toasts(), ['Template inserted']);
  });

  await it(
    t,
    'a template over text can be undone, chips coming back as token text; sending forgets the undo',
    async () => {
      const p = chatPage(oneTemplate);
      byId('qc-input').innerHTML =
        'see <span class="qc-chip" contenteditable="false" data-type="task" data-id="AB12" data-label="Fix it">Fix it</span>';
      await insertTemplate();
      assert.ok(visible(byId('qc-improve-undo')));
      await click(byId('qc-improve-undo'));
      assert.equal(byId('qc-input').textContent, 'see @[Task: Fix it]');
      assert.ok(!visible(byId('qc-improve-undo')));
      await insertTemplate();
      p.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      await click(byId('qc-send'));
      assert.ok(!visible(byId('qc-improve-undo')));
    },
  );

  await it(t, 'improve types the reply out ceil(length / 120) characters every 16 ms, then offers undo', async () => {
    const improved = 'x'.repeat(250);
    chatPage({ 'POST /app/quick-chat/improve-prompt': ok({ improved }) });
    page.app.state.chat.conversationId = 'c1';
    byId('qc-input').innerHTML =
      ' fix <span class="qc-chip" contenteditable="false" data-type="page" data-id="p1" data-label="Plan">Plan</span> ';
    await click(byId('qc-improve'));
    assert.deepEqual(calls('POST', '/app/quick-chat/improve-prompt')[0].body, {
      prompt: 'fix @[Page: Plan]',
      conversationId: 'c1',
    });
    assert.equal(byId('qc-input').textContent, '', 'emptied before typing');
    advance(mock.timers, 16, 16);
    assert.equal(byId('qc-input').textContent.length, 3);
    assert.ok(byId('qc-improve').classList.contains('is-busy'));
    await click(byId('qc-improve'));
    assert.equal(calls('POST', '/app/quick-chat/improve-prompt').length, 1, 'nothing while busy');
    assert.ok(!visible(byId('qc-improve-undo')));
    advance(mock.timers, 16 * 83, 16);
    await flush();
    assert.equal(byId('qc-input').textContent, improved);
    assert.equal(byId('qc-input').querySelector('.qc-chip'), null, 'plain text');
    assert.ok(visible(byId('qc-improve-undo')));
    assert.ok(!byId('qc-improve').classList.contains('is-busy'));
    await click(byId('qc-improve-undo'));
    assert.equal(byId('qc-input').textContent, 'fix @[Page: Plan]');
  });

  const failures = [
    ['an empty composer asks for a prompt first', '  ', null, 'Type a prompt first.', 0],
    [
      'a service error is shown and the text stays',
      'keep me',
      { status: 500, json: { error: 'quota reached' } },
      'quota reached',
      1,
    ],
    ['a reply without improved text fails', 'keep me', ok({}), 'Could not improve the prompt', 1],
  ];
  for (const [name, before, reply, toast, sent] of failures) {
    await it(t, `improve: ${name}`, async () => {
      chatPage(reply ? { 'POST /app/quick-chat/improve-prompt': reply } : {});
      byId('qc-input').textContent = before;
      await click(byId('qc-improve'));
      assert.equal(calls('POST', '/app/quick-chat/improve-prompt').length, sent);
      assert.deepEqual(toasts(), [toast]);
      assert.equal(byId('qc-input').textContent, before);
      assert.ok(!byId('qc-improve').classList.contains('is-busy'));
    });
  }

  await it(t, 'undo in the middle of the typing stops it and puts the old text back', async () => {
    chatPage({ 'POST /app/quick-chat/improve-prompt': ok({ improved: 'y'.repeat(600) }) });
    byId('qc-input').textContent = 'draft';
    await click(byId('qc-improve'));
    advance(mock.timers, 48, 16);
    page.app.actions.get('quickChatUndoImprove')(page.app);
    advance(mock.timers, 2000, 16);
    await flush();
    assert.equal(byId('qc-input').textContent, 'draft');
    assert.ok(!byId('qc-improve').classList.contains('is-busy'));
  });

  // The improved text is long enough that a send lands in the middle of its typing.
  const improved = `${'Plan the week. '.repeat(40)}End.`;
  const sends = [
    ['Send sends the whole improved prompt', () => click(byId('qc-send'))],
    [
      'Enter sends the whole improved prompt',
      async () => {
        byId('qc-input').dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        await flush();
      },
    ],
  ];
  for (const [name, send] of sends) {
    await it(t, `${name}, ends the typing and forgets the undo`, async () => {
      const p = chatPage({ 'POST /app/quick-chat/improve-prompt': ok({ improved }) });
      p.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      byId('qc-input').textContent = 'plan week';
      await click(byId('qc-improve'));
      advance(mock.timers, 48, 16);
      assert.ok(byId('qc-input').textContent.length < improved.length, 'still typing');
      await send();
      assert.deepEqual(
        p.bridge.callsOf('quick_chat_stream').map((c) => c.args.body.message),
        [improved.trim()],
      );
      advance(mock.timers, 2000, 16);
      await flush();
      assert.equal(byId('qc-input').textContent, '', 'the effect does not refill the composer');
      assert.ok(!visible(byId('qc-improve-undo')));
      assert.ok(!byId('qc-improve').classList.contains('is-busy'));
    });
  }

  await it(t, 'a suggestion picked during the typing is what is sent', async () => {
    const p = chatPage(
      { 'POST /app/quick-chat/improve-prompt': ok({ improved }) },
      {
        messages: [{ role: 'assistant', content: 'Hi', suggestions: ['Show my files'] }],
      },
    );
    p.bridge.on('quick_chat_stream', () => new Promise(() => {}));
    byId('qc-input').textContent = 'plan week';
    await click(byId('qc-improve'));
    advance(mock.timers, 48, 16);
    await click(page.doc.querySelector('.qc-suggestion'));
    assert.deepEqual(
      p.bridge.callsOf('quick_chat_stream').map((c) => c.args.body.message),
      ['Show my files'],
    );
    advance(mock.timers, 2000, 16);
    await flush();
    assert.equal(byId('qc-input').textContent, '');
  });
});

test('voice input', async (t) => {
  await it(t, 'the button is absent without speech recognition', async () => {
    chatPage();
    assert.equal(byId('qc-mic'), null);
  });

  await it(
    t,
    'one utterance joins the composer after a space; the button shows recording while it listens',
    async () => {
      const { FakeRecognition, made } = fakeRecognition();
      chatPage(
        {},
        {
          before: (p) => {
            p.win.SpeechRecognition = FakeRecognition;
          },
        },
      );
      byId('qc-input').textContent = 'Hello';
      await click(byId('qc-mic'));
      assert.equal(made.length, 1);
      assert.equal(made[0].continuous, false);
      assert.ok(byId('qc-mic').classList.contains('recording'));
      made[0].hear([['  there  ']]);
      made[0].end();
      assert.equal(byId('qc-input').textContent, 'Hello there');
      assert.ok(!byId('qc-mic').classList.contains('recording'));
      assert.equal(byId('qc-send').disabled, false);
    },
  );
});

test('save as template and the manage dialog', async (t) => {
  const longLine = `  ${'Plan the quarterly offsite for the whole team'.padEnd(60, '!')}  \nsecond line`;

  await it(
    t,
    "my message's bookmark prefills 48 characters of its first line and the whole text, then saves",
    async () => {
      const saved = [];
      chatPage(
        {
          'POST /app/quick-chat/templates': (a) => {
            saved.push(a.body);
            return ok({ ok: true });
          },
          'GET /app/quick-chat/templates': () =>
            ok({ ok: true, templates: saved.map((b, i) => ({ id: `n${i}`, ...b })) }),
        },
        { messages: [{ id: 'u1', role: 'user', content: longLine, mentions: [] }] },
      );
      await click(page.doc.querySelector('[data-action=quickChatSaveAsTemplate]'));
      assert.ok(visible(byId('modal-qc-template')));
      assert.equal(text(byId('modal-qc-template-title')), 'Save as template');
      assert.equal(byId('qc-tmpl-name').value, 'Plan the quarterly offsite for the whole team!!!');
      assert.equal(byId('qc-tmpl-name').value.length, 48);
      assert.equal(byId('qc-tmpl-content').value, longLine);
      assert.equal(text(byId('qc-tmpl-save-btn-modal')), 'Save');
      await click(byId('qc-tmpl-save-btn-modal'));
      assert.deepEqual(saved, [{ name: 'Plan the quarterly offsite for the whole team!!!', content: longLine.trim() }]);
      assert.ok(!visible(byId('modal-qc-template')));
      assert.deepEqual(toasts(), ['Template saved']);
      assert.equal(page.app.state.chat.templates.length, 1, 'reloaded');
    },
  );

  const invalid = [
    ['an empty name', ' ', 'text', 'Give your template a name.', 'qc-tmpl-name'],
    ['an empty content', 'Name', '\n ', 'Template content can’t be empty.', 'qc-tmpl-content'],
  ];
  for (const [name, n, c, toast, focused] of invalid) {
    await it(t, `${name} is refused before any request`, async () => {
      chatPage({}, { messages: [{ id: 'u1', role: 'user', content: 'x', mentions: [] }] });
      await click(page.doc.querySelector('[data-action=quickChatSaveAsTemplate]'));
      byId('qc-tmpl-name').value = n;
      byId('qc-tmpl-content').value = c;
      await click(byId('qc-tmpl-save-btn-modal'));
      assert.deepEqual(toasts(), [toast]);
      assert.equal(page.doc.activeElement, byId(focused));
      assert.equal(calls('POST', '/app/quick-chat/templates').length, 0);
      assert.ok(visible(byId('modal-qc-template')));
    });
  }

  await it(t, 'editing from the manage dialog sends PUT and redraws the list; a failure keeps the dialog', async () => {
    let list = [{ id: 'a/1', name: 'Old', content: 'one\n\n  two   three' }];
    let fail = true;
    chatPage({
      'GET /app/quick-chat/templates': () => ok({ ok: true, templates: list }),
      'PUT /app/quick-chat/templates/a%2F1': (a) => {
        if (fail) return { status: 500, json: { error: 'busy' } };
        list = [{ id: 'a/1', ...a.body }];
        return ok({ ok: true });
      },
    });
    await page.app.actions.get('quickChatOpenTemplateManage')(page.app);
    assert.ok(visible(byId('modal-qc-templates-manage')));
    assert.equal(text(page.doc.querySelector('.qc-tmpl-preview')), 'one two three');
    await click(page.doc.querySelector('[data-action=quickChatOpenTemplateEdit]'));
    assert.equal(text(byId('modal-qc-template-title')), 'Edit template');
    assert.equal(text(byId('qc-tmpl-save-btn-modal')), 'Save changes');
    byId('qc-tmpl-name').value = ' New ';
    await click(byId('qc-tmpl-save-btn-modal'));
    assert.deepEqual(toasts(), ['busy']);
    assert.ok(visible(byId('modal-qc-template')));
    assert.equal(byId('qc-tmpl-save-btn-modal').disabled, false);
    fail = false;
    await click(byId('qc-tmpl-save-btn-modal'));
    assert.deepEqual(calls('PUT', '/app/quick-chat/templates').at(-1).body, {
      name: 'New',
      content: 'one\n\n  two   three',
    });
    assert.deepEqual(toasts().slice(1), ['Template updated']);
    assert.equal(text(page.doc.querySelector('.qc-tmpl-manage-row .qc-tmpl-name')), 'New');
  });

  await it(t, 'deleting asks first, then removes it and shows the empty text', async () => {
    let list = [{ id: 't9', name: 'Bye', content: 'c' }];
    chatPage({
      'GET /app/quick-chat/templates': () => ok({ ok: true, templates: list }),
      'DELETE /app/quick-chat/templates/t9': () => {
        list = [];
        return ok({ ok: true });
      },
    });
    await page.app.actions.get('quickChatOpenTemplateManage')(page.app);
    await click(page.doc.querySelector('[data-action=quickChatConfirmDeleteTemplate]'));
    assert.equal(text(byId('modal-confirm-title')), 'Delete template?');
    assert.equal(text(byId('modal-confirm-msg')), 'Delete "Bye"? This can’t be undone.');
    assert.equal(calls('DELETE', '/app/quick-chat/templates').length, 0);
    await click(byId('modal-confirm-btn'));
    assert.deepEqual(toasts(), ['Template deleted']);
    assert.deepEqual(Array.from(byId('qc-tmpl-manage-list').querySelectorAll('p'), text), [
      'You haven’t saved any templates yet.',
      'Hover one of your messages and click the bookmark icon to save one.',
    ]);
  });
});

test('MCP menu', async (t) => {
  const servers = [
    { id: 's1', name: 'Linear', lastStatus: 'ok', toolCount: 4 },
    { id: 's2', name: 'Broken', lastStatus: 'error', toolCount: 0 },
    { id: 's3', name: 'New', lastStatus: null, toolCount: 2 },
  ];
  const mcpPage = (reply) => {
    chatPage();
    page.bridge.on('mcp_servers_request', ({ args }) =>
      args.path === '/app/mcp-servers/list' ? reply : ok({ tools: [{ name: 'search', inputSchema: {} }] }),
    );
  };

  await it(t, 'rows show status and tools; a row opens that server’s tools in the MCP screen’s viewer', async () => {
    mcpPage(ok({ servers }));
    await click(byId('qc-mcp-btn'));
    const rows = Array.from(page.doc.querySelectorAll('.qc-mcp-row'));
    assert.deepEqual(
      rows.map((r) => [text(r), r.querySelector('.qc-mcp-dot').className, r.disabled]),
      [
        ['Linear4', 'qc-mcp-dot is-ok', false],
        ['Broken', 'qc-mcp-dot is-error', true],
        ['New2', 'qc-mcp-dot is-unknown', false],
      ],
    );
    assert.equal(rows[1].title, 'No tools cached — run a connection test');
    await click(rows[0]);
    assert.ok(!visible(byId('qc-mcp-menu')));
    assert.ok(visible(byId('modal-mcp-tools')));
    assert.equal(text(byId('modal-mcp-tools').querySelector('h3')), 'Linear — tools');
    assert.equal(page.bridge.callsOf('mcp_servers_request').at(-1).args.args.path, '/app/mcp-servers/s1/tools');
  });

  const texts = [
    ['none', ok({ servers: [] }), 'No MCP servers yet.'],
    ['a failure', { status: 500, json: {} }, 'Could not load servers.'],
  ];
  for (const [name, reply, shown] of texts) {
    await it(t, `${name} shows its text`, async () => {
      mcpPage(reply);
      await click(byId('qc-mcp-btn'));
      assert.equal(text(byId('qc-mcp-list')), shown);
    });
  }

  await it(t, 'opening one menu closes the others; Manage servers goes to the MCP screen', async () => {
    mcpPage(ok({ servers }));
    await click(byId('qc-tmpl-btn'));
    await click(byId('qc-mcp-btn'));
    assert.ok(!visible(byId('qc-tmpl-menu')));
    assert.ok(visible(byId('qc-mcp-menu')));
    await click(byId('qc-model-btn'));
    assert.ok(!visible(byId('qc-mcp-menu')), 'the model menu closes it too');
    await click(byId('qc-mcp-btn'));
    page.doc.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.ok(!visible(byId('qc-mcp-menu')), 'and Escape');
    await click(byId('qc-mcp-btn'));
    await click(page.doc.querySelector('[data-action=quickChatManageMcpServers]'));
    assert.equal(page.app.state.panel, 'mcpServers');
  });
});

test('work log open state', async (t) => {
  const live = () => ({ role: 'assistant', content: '', streaming: true, work: ['step 1'], workStart: NOW });
  const details = () => page.doc.querySelector('details.qc-work');
  const toggle = (d, open) => {
    d.open = open;
    d.dispatchEvent(new page.win.Event('toggle'));
  };

  await it(t, 'a log drawn open while live closes when the reply finishes', async () => {
    const p = chatPage({}, { messages: [live()] });
    assert.equal(details().open, true);
    details().dispatchEvent(new page.win.Event('toggle'));
    Object.assign(p.qc.messages[0], { streaming: false, content: 'done' });
    drawMessages(page.app);
    assert.equal(details().open, false, 'the drawing’s own toggle is no choice');
  });

  await it(t, 'the user’s last real toggle holds across redraws, live or not', async () => {
    const p = chatPage({}, { messages: [live()] });
    toggle(details(), false);
    drawMessages(page.app);
    assert.equal(details().open, false, 'closed by the user while live');
    toggle(details(), true);
    Object.assign(p.qc.messages[0], { streaming: false, content: 'done' });
    drawMessages(page.app);
    assert.equal(details().open, true, 'opened again by the user');
  });
});
