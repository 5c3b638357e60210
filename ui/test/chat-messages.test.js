import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { drawMessages } from '../src/chat/chat.js';
import { fileIcon, baseName } from '../src/chat/messages.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const dialogButton = (doc, label) =>
  Array.from(doc.querySelectorAll('.nv-dialog[open] button')).find((b) => b.textContent === label);

test('attachments: icons and names', () => {
  const cases = [
    ['image/PNG', 'x', 'bi-file-earmark-image'],
    ['', 'a.JPG', 'bi-file-earmark-image'],
    ['application/pdf', '', 'bi-file-earmark-pdf'],
    ['application/msword', '', 'bi-file-earmark-word'],
    ['', 'sheet.csv', 'bi-file-earmark-spreadsheet'],
    ['audio/mpeg', '', 'bi-file-earmark-music'],
    ['video/mp4', '', 'bi-file-earmark-play'],
    ['application/zip', '', 'bi-file-earmark-zip'],
    ['application/json', '', 'bi-file-earmark-code'],
    ['', 'main.rs', 'bi-file-earmark-code'],
    ['text/plain', '', 'bi-file-earmark-text'],
    ['', 'noext', 'bi-file-earmark'],
    ['application/octet-stream', 'x.bin', 'bi-file-earmark'],
  ];
  for (const [mime, name, icon] of cases) assert.equal(fileIcon(mime, name), icon, `${mime} ${name}`);
  for (const [p, n] of [
    ['/a/b/c.txt', 'c.txt'],
    ['C:\\x\\y.doc', 'y.doc'],
    ['/dir/', 'file'],
    ['', 'file'],
  ])
    assert.equal(baseName(p), n, p);
});

async function chatPage(messages = [], routes = {}) {
  page = makePage();
  signIn(page.app);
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

test('attachments: staging and sending', async (t) => {
  await it(t, 'twelve chosen files stage ten and warn once; each uploads and registers', async () => {
    const p = await chatPage([], {
      'POST /app/quick-chat/attach': (a) =>
        ok({ file: { fileId: `f-${a.body.fileId}`, name: 'n', fileSizeFormatted: '1 KB' } }),
    });
    const paths = Array.from({ length: 12 }, (_, i) => `/tmp/f${i}.txt`);
    p.bridge.on('plugin:dialog|open', paths);
    p.bridge.on('upload_to_kitebin', ({ paths: [path] }) => ({ uploaded: [{ id: path.slice(5) }], failed: [] }));
    p.doc.getElementById('qc-attach').click();
    await flush();
    assert.equal(p.qc.pendingAttachments.length, 10);
    assert.deepEqual(toasts(p.doc), ['You can attach up to 10 files.']);
    assert.equal(p.qc.pendingAttachments[0].fileId, 'f-f0.txt');
    assert.ok(p.doc.getElementById('qc-attach').classList.contains('has-attachments'));
    assert.equal(p.doc.getElementById('qc-send').disabled, false, 'ready files alone can be sent');
  });

  await it(t, 'a failed upload leaves a failed chip that is neither sent nor blocking', async () => {
    const p = await chatPage();
    p.bridge.on('plugin:dialog|open', '/tmp/bad.txt');
    p.bridge.on('upload_to_kitebin', { uploaded: [], failed: [{ path: '/tmp/bad.txt', error: 'too big' }] });
    p.doc.getElementById('qc-attach').click();
    await flush();
    assert.deepEqual(toasts(p.doc), ['Upload failed: too big']);
    assert.equal(text(p.doc.querySelector('.qc-attach-chip .qc-attach-sub')), 'Upload failed');
    const d = deferred();
    p.bridge.on('quick_chat_stream', () => d.promise);
    p.doc.getElementById('qc-input').textContent = 'hello';
    p.app.actions.get('quickChatSend')(p.app);
    await flush();
    assert.equal(p.bridge.callsOf('quick_chat_stream')[0].args.body.attachments, undefined);
  });

  await it(t, 'removing a chip while it uploads deletes the file that arrives', async () => {
    const upload = deferred();
    const p = await chatPage([], { 'POST /app/quick-chat/attach': ok({ file: { fileId: 'kb-1', name: 'a.txt' } }) });
    p.bridge.on('plugin:dialog|open', ['/tmp/a.txt']);
    p.bridge.on('upload_to_kitebin', () => upload.promise);
    p.doc.getElementById('qc-attach').click();
    await flush();
    assert.equal(p.doc.getElementById('qc-send').disabled, true);
    p.doc.querySelector('[data-action=quickChatRemovePendingAttachment]').click();
    upload.resolve({ uploaded: [{ id: 'up-1' }] });
    await flush();
    assert.deepEqual(
      p.bridge.callsOf('delete_kitebin_file').map((c) => c.args),
      [{ id: 'kb-1' }],
    );
    assert.equal(p.qc.pendingAttachments.length, 0);
  });

  await it(t, 'sent files open through the drop box; a program is revealed with a warning', async () => {
    const p = await chatPage([
      { role: 'user', content: 'see', attachments: [{ fileId: 'kb-9', name: 'tool.sh', fileSizeFormatted: '2 KB' }] },
    ]);
    p.bridge.on('open_kitebin_file', { action: 'revealed', path: '/tmp/tool.sh' });
    const btn = p.doc.querySelector('.qc-file');
    assert.match(text(btn), /^tool\.sh ?2 KB$/);
    btn.click();
    await flush();
    assert.deepEqual(p.bridge.callsOf('open_kitebin_file')[0].args, { id: 'kb-9', filename: 'tool.sh' });
    assert.deepEqual(toasts(p.doc), [
      "tool.sh can run code, so it wasn't opened automatically — it's been revealed in your file manager. Open it yourself only if you trust it.",
    ]);
  });
});

test('message actions', async (t) => {
  const convo = () => [
    { id: 'u1', role: 'user', content: 'first' },
    { id: 'a1', role: 'assistant', content: 'one' },
    { id: 'u2', role: 'user', content: 'second', mentions: [] },
    { id: 'a2', role: 'assistant', content: 'two' },
  ];
  const del = (p, i) => p.doc.querySelector(`.qc-msg[data-msg="${i}"] [data-action=quickChatDeleteMessage]`);

  const deletes = [
    [
      'unticked removes exactly one',
      false,
      '/app/quick-chat/messages/a1',
      { ok: true, deleted: 1 },
      ['first', 'second', 'two'],
      'Message deleted',
    ],
    [
      'ticked removes the rest',
      true,
      '/app/quick-chat/messages/a1?cascade=true',
      { ok: true, deleted: 3 },
      ['first'],
      'Deleted 3 messages',
    ],
    [
      'a failure keeps everything',
      false,
      '/app/quick-chat/messages/a1',
      { ok: false, error: 'locked' },
      ['first', 'one', 'second', 'two'],
      'locked',
    ],
  ];
  for (const [name, cascade, path, reply, left, toast] of deletes) {
    await it(t, `delete: ${name}`, async () => {
      const p = await chatPage(convo(), { [`DELETE ${path}`]: ok(reply) });
      del(p, 1).click();
      assert.equal(text(p.doc.querySelector('.nv-dialog[open] h3')), 'Delete this message?');
      if (cascade) p.doc.querySelector('.nv-dialog[open] input[type=checkbox]').checked = true;
      dialogButton(p.doc, 'Delete').click();
      await flush();
      assert.deepEqual(
        p.qc.messages.map((m) => m.content),
        left,
      );
      assert.deepEqual(toasts(p.doc), [toast]);
    });
  }

  await it(t, 'the last message is deleted without the follow-up box', async () => {
    const p = await chatPage(convo());
    del(p, 3).click();
    assert.equal(p.doc.querySelector('.nv-dialog[open] input[type=checkbox]'), null);
  });

  const edits = [
    [
      'the last of mine asks about this message only',
      convo().slice(0, 3),
      2,
      'This will delete this message. This can’t be undone.',
    ],
    [
      'the third-last says 3 messages',
      [...convo(), { role: 'user', content: 'x' }],
      2,
      'This will delete 3 messages — this one and the 2 that came after it. This can’t be undone.',
    ],
  ];
  for (const [name, messages, index, warning] of edits) {
    await it(t, `edit: ${name}`, async () => {
      const p = await chatPage(messages, { 'DELETE /app/quick-chat/messages/u2?cascade=true': ok({ ok: true }) });
      p.doc.querySelector(`.qc-msg[data-msg="${index}"] [data-action=quickChatEditMessage]`).click();
      assert.equal(text(p.doc.querySelector('.nv-dialog[open] p')), warning);
      dialogButton(p.doc, 'Edit').click();
      await flush();
      assert.deepEqual(
        p.qc.messages.map((m) => m.content),
        ['first', 'one'],
      );
      assert.equal(p.doc.getElementById('qc-input').textContent, 'second');
    });
  }

  await it(
    t,
    "edit stages the message's files in front of those already staged, which stay (none deleted)",
    async () => {
      const uploads = { '/tmp/a.txt': { uploaded: [{ id: 'up-a' }] }, '/tmp/b.txt': deferred() };
      const messages = convo();
      messages[2].attachments = [
        { fileId: 'kb-m', name: 'm.pdf', fileSizeFormatted: '3 KB' },
        { fileId: 'kb-a', name: 'a.txt' },
      ];
      const p = await chatPage(messages, {
        'DELETE /app/quick-chat/messages/u2?cascade=true': ok({ ok: true }),
        'POST /app/quick-chat/attach': (a) =>
          ok({ file: { fileId: `kb-${a.body.fileId.slice(3)}`, name: `${a.body.fileId.slice(3)}.txt` } }),
      });
      p.bridge.on('upload_to_kitebin', ({ paths: [path] }) => uploads[path].promise ?? uploads[path]);
      for (const path of ['/tmp/a.txt', '/tmp/b.txt']) {
        p.bridge.once('plugin:dialog|open', [path]);
        p.doc.getElementById('qc-attach').click();
        await flush();
      }
      const chips = () => Array.from(p.doc.querySelectorAll('.qc-attach-chip .qc-attach-name'), text);
      assert.deepEqual(chips(), ['a.txt', 'b.txt'], 'a staged, b still uploading');
      p.doc.querySelector('.qc-msg[data-msg="2"] [data-action=quickChatEditMessage]').click();
      dialogButton(p.doc, 'Edit').click();
      await flush();
      assert.deepEqual(chips(), ['m.pdf', 'a.txt', 'b.txt'], 'a.txt, staged already, shows once');
      uploads['/tmp/b.txt'].resolve({ uploaded: [{ id: 'up-b' }] });
      await flush();
      assert.deepEqual(p.bridge.callsOf('delete_kitebin_file'), [], 'no staged file is thrown away');
      p.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      p.app.actions.get('quickChatSend')(p.app);
      await flush();
      assert.deepEqual(p.bridge.callsOf('quick_chat_stream')[0].args.body.attachments, [
        { fileId: 'kb-m' },
        { fileId: 'kb-a' },
        { fileId: 'kb-b' },
      ]);
    },
  );

  await it(t, 'edit waits while a reply is in progress', async () => {
    const p = await chatPage(convo());
    p.qc.sending = true;
    p.doc.querySelector('.qc-msg[data-msg="2"] [data-action=quickChatEditMessage]').click();
    assert.deepEqual(toasts(p.doc), ['Please wait for the current reply to finish']);
    assert.equal(p.doc.querySelector('.nv-dialog[open]'), null);
  });

  const creates = [
    [
      'a task',
      'quickChatCreateTaskFromMsg',
      'POST /app/quick-chat/message/task',
      ok({ ok: true, task: { id: 'T-1', title: 'one' } }),
      'Task created',
      'View Task T-1',
    ],
    [
      'a page',
      'quickChatCreatePageFromMsg',
      'POST /app/quick-chat/message/page',
      ok({ ok: true, page: { id: 'p1', slug: 'one', url: 'u' } }),
      'Page created',
      'View Page one',
    ],
    [
      'a failed task',
      'quickChatCreateTaskFromMsg',
      'POST /app/quick-chat/message/task',
      ok({ ok: false }),
      'Failed',
      null,
    ],
    [
      'a failed page',
      'quickChatCreatePageFromMsg',
      'POST /app/quick-chat/message/page',
      { status: 500, json: {} },
      'HTTP 500',
      null,
    ],
  ];
  for (const [name, action, route, reply, toast, chip] of creates) {
    await it(t, `reply to ${name}`, async () => {
      const p = await chatPage(convo(), { [route]: reply });
      const btn = p.doc.querySelector(`.qc-msg[data-msg="1"] [data-action=${action}]`);
      btn.click();
      await flush();
      assert.deepEqual(toasts(p.doc), [toast]);
      assert.deepEqual(p.bridge.callsOf('quick_chat_request').at(-1).args.args.body, { content: 'one' });
      if (chip) assert.ok(Array.from(p.doc.querySelectorAll('.qc-created-open'), text).includes(chip));
      else assert.equal(btn.disabled, false, 'the button is restored');
    });
  }

  await it(t, 'copying a reply toasts; copying mine marks the button for 1.5 s', async () => {
    const p = await chatPage(convo());
    p.doc.querySelector('.qc-msg[data-msg="1"] [data-action=quickChatCopyMessage]').click();
    await flush();
    assert.deepEqual(toasts(p.doc), ['Copied to clipboard']);
    const mine = p.doc.querySelector('.qc-msg[data-msg="0"] [data-action=quickChatCopyMessage]');
    mine.click();
    await flush();
    assert.ok(mine.querySelector('.bi-check2'));
    mock.timers.tick(1500);
    assert.ok(mine.querySelector('.bi-clipboard'));
    assert.equal(toasts(p.doc).length, 1);
  });
});

test('sharing a reply', async (t) => {
  const convo = () => [
    { id: 'u1', role: 'user', content: 'q' },
    { id: 'a/1', role: 'assistant', content: 'answer' },
    { role: 'assistant', content: 'no id' },
  ];
  const share = '/app/quick-chat/messages/a%2F1/share';
  const field = (doc, cls) => doc.querySelector(`#modal-qc-share .${cls}`);
  const button = (doc, label) =>
    Array.from(doc.querySelectorAll('#modal-qc-share button')).find((b) => b.textContent === label);
  const open = async (p) => {
    p.doc.querySelector('.qc-msg[data-msg="1"] [data-action=quickChatShareMessage]').click();
    await flush();
  };

  await it(
    t,
    'only a reply with an id has Share; the link follows the scope and only the latest one shows',
    async () => {
      const links = {};
      const p = await chatPage(convo(), { [`POST ${share}`]: (a) => (links[a.body.scope] = deferred()).promise });
      assert.equal(p.doc.querySelectorAll('[data-action=quickChatShareMessage]').length, 1);
      await open(p);
      assert.equal(field(p.doc, 'qc-share-link').value, 'Generating…');
      const stale = links.message;
      const all = p.doc.querySelector('#modal-qc-share input[value=conversation]');
      all.checked = true;
      all.dispatchEvent(new p.win.Event('change'));
      links.conversation.resolve(ok({ shareUrl: 'https://norvane.app/s/all' }));
      await flush();
      stale.resolve(ok({ shareUrl: 'https://norvane.app/s/one' }));
      await flush();
      assert.equal(field(p.doc, 'qc-share-link').value, 'https://norvane.app/s/all');
      p.win.navigator.clipboard.writeText = async (v) => {
        links.copied = v;
      };
      button(p.doc, 'Copy').click();
      await flush();
      assert.equal(links.copied, 'https://norvane.app/s/all');
      assert.deepEqual(toasts(p.doc), ['Link copied']);
    },
  );

  await it(t, 'a failed link empties the field and copy then does nothing', async () => {
    const p = await chatPage(convo(), { [`POST ${share}`]: ok({ error: 'sharing is off' }) });
    await open(p);
    assert.equal(field(p.doc, 'qc-share-link').value, '');
    assert.deepEqual(toasts(p.doc), ['sharing is off']);
    button(p.doc, 'Copy').click();
    await flush();
    assert.deepEqual(toasts(p.doc), ['sharing is off']);
  });

  await it(t, 'the e-mail needs a recipient, sends the scope and the sender, and closes on success', async () => {
    let reply = { status: 500, json: { error: 'mail is down' } };
    const p = await chatPage(convo(), {
      [`POST ${share}`]: ok({ shareUrl: 'u' }),
      [`POST ${share}/email`]: () => reply,
    });
    p.app.state.user = 'me@example.com';
    await open(p);
    assert.equal(field(p.doc, 'qc-share-from').value, 'me@example.com');
    assert.equal(field(p.doc, 'qc-share-to').maxLength, 254);
    const send = button(p.doc, 'Send email');
    send.click();
    await flush();
    assert.deepEqual(toasts(p.doc), ['Enter a recipient email']);
    field(p.doc, 'qc-share-to').value = ' friend@example.com ';
    field(p.doc, 'qc-share-from').value = ' me@work.example ';
    send.click();
    await flush();
    assert.deepEqual(toasts(p.doc).at(-1), 'mail is down');
    assert.equal(send.disabled, false);
    reply = ok({ ok: true });
    send.click();
    await flush();
    assert.deepEqual(p.bridge.callsOf('quick_chat_request').at(-1).args.args.body, {
      scope: 'message',
      toEmail: 'friend@example.com',
      fromEmail: 'me@work.example',
    });
    assert.deepEqual(toasts(p.doc).at(-1), 'Email sent');
    assert.equal(p.doc.getElementById('modal-qc-share'), null);
  });
});

// Where the clipboard takes nothing, no message, mark or status says a text was copied.
test('copies that reach no clipboard', async (t) => {
  const refuse = (p) => {
    Object.defineProperty(p.win.navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async () => {
          throw new Error('denied');
        },
      },
    });
    p.doc.execCommand = () => false;
  };
  const messages = () => [
    { id: 'u1', role: 'user', content: 'mine' },
    {
      id: 'a1',
      role: 'assistant',
      content: 'reply',
      tasksCreated: [{ id: 'T-7', title: 'Call' }],
      pagesCreated: [{ id: 'p1', slug: 'plan', url: 'https://web/p/plan' }],
    },
  ];
  const click = async (p, css) => {
    const el = p.doc.querySelector(css);
    assert.ok(el, css);
    el.click();
    await flush();
    return el;
  };
  const openLivePop = async (p, share) => {
    p.bridge.on('quick_chat_live_stream', () => new Promise(() => {}));
    p.qc.conversationId = 'c1';
    Object.assign(p.qc.share, share);
    await click(p, '#qc-live-toggle');
  };
  const cases = [
    [
      'copy of a reply',
      async (p) => click(p, '.qc-msg[data-msg="1"] [data-action=quickChatCopyMessage]'),
      'Could not copy to clipboard.',
    ],
    [
      'copy of my message: no check mark',
      async (p) => {
        const btn = await click(p, '.qc-msg[data-msg="0"] [data-action=quickChatCopyMessage]');
        assert.ok(btn.querySelector('.bi-clipboard'));
      },
      'Could not copy to clipboard.',
    ],
    ["a created task's id", async (p) => click(p, '[title="Copy task ID"]'), 'Could not copy to clipboard.'],
    ["a created page's link", async (p) => click(p, '[title="Copy page link"]'), 'Could not copy to clipboard.'],
    [
      "a shared reply's link",
      async (p) => {
        await click(p, '.qc-msg[data-msg="1"] [data-action=quickChatShareMessage]');
        const copy = Array.from(p.doc.querySelectorAll('#modal-qc-share button')).find((b) => b.textContent === 'Copy');
        copy.click();
        await flush();
      },
      'Could not copy to clipboard.',
    ],
    [
      "the live link's copy button: no check mark",
      async (p) => {
        await openLivePop(p, { is_public: true, shareUrl: 'https://norvane.app/qc/tok' });
        const btn = await click(p, '#qc-live-copy');
        assert.ok(btn.querySelector('.bi-clipboard'));
      },
      'Could not copy to clipboard.',
    ],
    [
      'a new live link',
      async (p) => {
        await openLivePop(p, {});
        await click(p, '#qc-live-pop [data-action=quickChatEnableLive]');
        assert.equal(p.doc.getElementById('qc-live-url').value, 'https://norvane.app/qc/new');
      },
      'Live link created',
    ],
    [
      'a generated password',
      async (p) => {
        await openLivePop(p, { is_public: true, shareUrl: 'https://norvane.app/qc/tok' });
        await click(p, '[data-action=quickChatGenerateSharePassword]');
        assert.equal(
          p.doc.getElementById('qc-live-pw-status').textContent,
          'Generated — click "Set password" to apply',
        );
      },
      null,
    ],
  ];
  for (const [name, act, toast] of cases) {
    await it(t, name, async () => {
      const p = await chatPage(messages(), {
        'POST /app/quick-chat/messages/a1/share': ok({ shareUrl: 'https://norvane.app/s/1' }),
        'POST /app/quick-chat/conversations/c1/share': ok({ shareUrl: 'https://norvane.app/qc/new' }),
      });
      refuse(p);
      await act(p);
      assert.deepEqual(toasts(p.doc), toast ? [toast] : []);
    });
  }
});
