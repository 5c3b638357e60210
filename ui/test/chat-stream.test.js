import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { registerListeners } from '../src/spine/events.js';
import { readComposer } from '../src/chat/chat.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred, fail } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const ok = (json) => ({ status: 200, json });

// A signed-in page on the Chats screen whose conversation list answers `conversations`; every
// stream stays open until the test settles it.
async function chatPage({ conversations = [], routes = {} } = {}) {
  page = makePage();
  signIn(page.app);
  page.app.state.appInfo = { base_url: 'http://127.0.0.1:1/' };
  const streams = [];
  page.bridge.on('quick_chat_request', ({ args }) => {
    const route = routes[`${args.method} ${args.path.split('?')[0]}`];
    if (route) return typeof route === 'function' ? route(args) : route;
    if (args.method === 'GET' && args.path.startsWith('/app/quick-chat/conversations?')) return ok({ conversations });
    return ok({});
  });
  page.bridge.on('quick_chat_stream', (args) => {
    const d = deferred();
    streams.push({ ...args, ...d });
    return d.promise;
  });
  await registerListeners(page.app);
  switchPanel(page.app, 'quickChat');
  page.app.session.showAppScreen();
  await flush();
  return { ...page, streams, qc: page.app.state.chat };
}

async function send(p, message) {
  p.doc.getElementById('qc-input').textContent = message;
  p.app.actions.get('quickChatSend')(p.app);
  await flush();
  return p.streams[p.streams.length - 1];
}

function emit(p, stream, event, data) {
  p.bridge.emit('quick-chat-stream', { request_id: stream.requestId, event, data });
}

const lastMessage = (p) => p.qc.messages[p.qc.messages.length - 1];
const bubbles = (doc) => Array.from(doc.querySelectorAll('#qc-messages .qc-bubble'), text);

test('chat: the request a message sends', async (t) => {
  await it(t, 'a new chat sends the text, surface and client id; an open one its conversation and model', async () => {
    const p = await chatPage();
    const s = await send(p, '  hello there  ');
    assert.deepEqual(Object.keys(s.body).sort(), ['message', 'senderClientId', 'surface']);
    assert.equal(s.body.message, 'hello there');
    assert.equal(s.body.surface, 'desktop');
    assert.equal(s.body.senderClientId, p.qc.myClientId);
    emit(p, s, 'start', { conversationId: 'c-1', turnId: 't-1' });
    emit(p, s, 'done', { conversationId: 'c-1', reply: 'hi', messageId: 'm-2' });
    s.resolve(null);
    await flush();
    p.qc.model = 'fast-1';
    const s2 = await send(p, 'again');
    assert.equal(s2.body.conversationId, 'c-1');
    assert.equal(s2.body.model, 'fast-1');
    const sent = p.bridge.callsOf('track_analytics').filter((c) => c.args.eventName === 'message_sent');
    assert.deepEqual(
      sent.map((c) => c.args.properties.length),
      [11, 5],
    );
  });

  await it(t, 'a chip in the composer becomes its mention token and a mention', async () => {
    const p = await chatPage();
    const input = p.doc.getElementById('qc-input');
    input.innerHTML =
      '<div>see <span class="qc-chip" data-type="page" data-id="pg-1" data-label="Plan [v2]"></span>&nbsp;now</div>next<br><span class="qc-chip" data-type="repo" data-label="r"></span><br><br>';
    assert.deepEqual(readComposer(input), {
      text: 'see @[Page: Plan v2] now\nnext\n@[Repo: r]',
      mentions: [{ type: 'page', id: 'pg-1', label: 'Plan v2' }],
    });
    input.innerHTML = '<span class="qc-chip" data-type="task" data-id="t-9" data-label="Fix"></span>';
    p.app.actions.get('quickChatComposerInput')(p.app);
    assert.equal(p.doc.getElementById('qc-send').disabled, false, 'a lone chip is not empty');
    const s = await send(p, '');
    assert.equal(s, undefined, 'an empty composer sends nothing');
    input.innerHTML = '<span class="qc-chip" data-type="task" data-id="t-9" data-label="Fix"></span>';
    p.app.actions.get('quickChatSend')(p.app);
    await flush();
    assert.deepEqual(p.streams[0].body.mentions, [{ type: 'task', id: 't-9', label: 'Fix' }]);
    assert.equal(p.streams[0].body.message, '@[Task: Fix]');
  });

  await it(t, 'a message of 8192 characters is sent; 8193 is refused and kept', async () => {
    const p = await chatPage();
    await send(p, 'x'.repeat(8193));
    assert.equal(p.streams.length, 0);
    assert.deepEqual(toasts(p.doc), ['Message is too long (8192 character max).']);
    assert.equal(p.doc.getElementById('qc-input').textContent.length, 8193);
    await send(p, 'y'.repeat(8192));
    assert.equal(p.streams.length, 1);
  });

  await it(t, 'an upload still running holds the message back', async () => {
    const p = await chatPage();
    p.qc.pendingAttachments = [{ uid: 'u1', uploading: true, name: 'a.txt' }];
    await send(p, 'with file');
    assert.equal(p.streams.length, 0);
    assert.deepEqual(toasts(p.doc), ['Please wait for uploads to finish.']);
  });
});

test('chat: stream events shape the reply', async (t) => {
  const cases = [
    {
      name: 'deltas build the text, done keeps its ids and model',
      events: [
        ['delta', { text: 'Hel' }],
        ['delta', { text: 'lo' }],
        ['done', { reply: 'Hello!', messageId: 'm-1', userMessageId: 'u-1', model: 'm-x', costMicros: 0 }],
      ],
      expect: { content: 'Hello!', streaming: false, id: 'm-1', model: 'm-x', cost_micros: 0 },
      user: { id: 'u-1' },
    },
    {
      name: 'an empty done reply keeps the streamed text',
      events: [
        ['delta', { text: 'kept' }],
        ['done', { reply: '' }],
      ],
      expect: { content: 'kept', streaming: false },
    },
    {
      name: 'an error fails the reply with its text',
      events: [
        ['delta', { text: 'half' }],
        ['error', { error: 'boom', retryable: true }],
      ],
      expect: { content: 'Something went wrong. boom', failed: true, streaming: false },
    },
    {
      name: 'an error without text',
      events: [['error', {}]],
      expect: { content: 'Something went wrong. ', failed: true },
    },
    {
      name: 'a tool start shows the working line, the next delta clears it',
      events: [['tool', { phase: 'start', label: 'search' }]],
      expect: { working: 'Working: search' },
    },
    {
      name: 'a tool start without label',
      events: [
        ['tool', { phase: 'start' }],
        ['tool', { phase: 'end', label: 'x' }],
      ],
      expect: { working: 'Working…' },
    },
    {
      name: 'delta after a tool',
      events: [
        ['tool', { phase: 'start', label: 'a' }],
        ['delta', { text: 'ok' }],
      ],
      expect: { working: null, content: 'ok' },
    },
    {
      name: 'retract empties the text',
      events: [
        ['delta', { text: 'oops' }],
        ['retract', {}],
      ],
      expect: { content: '' },
    },
    {
      name: 'work lines skip repeats and take the panel label',
      events: [
        ['work', { label: 'a' }],
        ['work', { label: 'a' }],
        ['work', { label: ' ' }],
        ['work', { label: 'b', panelLabel: ' Building site ' }],
      ],
      expect: { work: ['a', 'b'], workLabel: 'Building site', workStart: NOW },
    },
    {
      name: 'suggestions, created tasks without duplicates, a github set-up',
      events: [
        ['suggestions', { suggestions: ['One', 'Two'] }],
        ['task_created', { id: 't1', title: 'A' }],
        ['task_created', { id: 't1', title: 'A again' }],
        ['task_created', {}],
        ['github_setup', { mode: 'add_repo' }],
      ],
      expect: {
        suggestions: ['One', 'Two'],
        tasksCreated: [{ id: 't1', title: 'A' }],
        githubSetup: { mode: 'add_repo', url: '' },
      },
    },
    {
      name: 'a take-over fills its defaults',
      events: [['browser_takeover', { label: 'login' }]],
      expect: { browserTakeover: { mode: 'takeover', reason: null, shotUrl: null, label: 'login', note: null } },
    },
    {
      name: 'unknown events change nothing',
      events: [['mystery', { text: 'x' }]],
      expect: { content: '', streaming: true },
    },
    {
      name: 'events named like object keys change nothing',
      events: [
        ['constructor', {}],
        ['toString', {}],
        ['__proto__', {}],
      ],
      expect: { content: '', streaming: true },
    },
  ];
  for (const c of cases) {
    await it(t, c.name, async () => {
      const p = await chatPage();
      const s = await send(p, 'go');
      for (const [event, data] of c.events) emit(p, s, event, data);
      const m = lastMessage(p);
      for (const [k, v] of Object.entries(c.expect)) assert.deepEqual(m[k] ?? null, v ?? null, k);
      if (c.user) assert.equal(p.qc.messages[0].id, c.user.id);
    });
  }

  await it(t, 'the drawn reply follows the stream: dots, text, failure with Retry', async () => {
    const p = await chatPage();
    const s = await send(p, 'go');
    assert.ok(p.doc.querySelector('.qc-msg-assistant .qc-typing'), 'dots before anything arrived');
    emit(p, s, 'delta', { text: '**bold**' });
    assert.match(p.doc.querySelector('.qc-streaming-bubble').textContent, /bold/);
    assert.equal(p.doc.getElementById('qc-send').title, 'Stop');
    emit(p, s, 'error', { error: 'service down' });
    assert.deepEqual(bubbles(p.doc), ['go', 'Something went wrong. service down Retry']);
    assert.equal(p.doc.getElementById('qc-send').title, 'Send');
    emit(p, s, 'delta', { text: 'late' });
    assert.equal(lastMessage(p).content, 'Something went wrong. service down', 'events after an error are dropped');
  });

  await it(t, 'a payload with an unknown request id is ignored', async () => {
    const p = await chatPage();
    await send(p, 'go');
    p.bridge.emit('quick-chat-stream', { request_id: 'nobody', event: 'delta', data: { text: 'x' } });
    assert.equal(lastMessage(p).content, '');
  });

  await it(t, 'the work log keeps 300 lines and reasoning its last 16,000 characters past 32,000', async () => {
    const p = await chatPage();
    const s = await send(p, 'go');
    for (let i = 1; i <= 301; i++) emit(p, s, 'work', { label: `line ${i}` });
    assert.equal(lastMessage(p).work.length, 300);
    assert.equal(lastMessage(p).work[0], 'line 2');
    emit(p, s, 'reasoning', { text: 'a'.repeat(32000) });
    assert.equal(lastMessage(p).reasoning.length, 32000);
    emit(p, s, 'reasoning', { text: 'b' });
    assert.equal(lastMessage(p).reasoning, `…${'a'.repeat(15999)}b`);
  });

  await it(t, 'deltas after the first reach the bubble once per frame, with the latest text', async () => {
    const p = await chatPage();
    const s = await send(p, 'go');
    emit(p, s, 'delta', { text: 'A' });
    const bubble = p.doc.querySelector('.qc-streaming-bubble');
    emit(p, s, 'delta', { text: 'B' });
    emit(p, s, 'delta', { text: 'C' });
    assert.equal(text(bubble), 'A', 'not yet painted');
    advance(mock.timers, 20);
    assert.equal(text(p.doc.querySelector('.qc-streaming-bubble')), 'ABC');
    assert.equal(p.doc.querySelector('.qc-streaming-bubble'), bubble, 'no whole redraw');
  });

  await it(t, 'the live work timer ticks every second', async () => {
    const p = await chatPage();
    const s = await send(p, 'go');
    emit(p, s, 'work', { label: 'step' });
    assert.equal(text(p.doc.querySelector('.qc-work-timer')), '0:00');
    advance(mock.timers, 65_000, 500);
    assert.equal(text(p.doc.querySelector('.qc-work-timer')), '1:05');
    assert.equal(text(p.doc.querySelector('.qc-work-label')), 'Building…');
  });
});

test('chat: how the command settles', async (t) => {
  const cases = [
    ['answers with no text', (s) => s.resolve(null), 'No response received.'],
    ['fails', (s) => s.reject(new Error('not_authenticated')), 'Something went wrong. not_authenticated'],
  ];
  for (const [name, settle, content] of cases) {
    await it(t, `a stream that ${name} fails the reply`, async () => {
      const p = await chatPage();
      const s = await send(p, 'go');
      settle(s);
      await flush();
      assert.equal(lastMessage(p).content, content);
      assert.equal(lastMessage(p).failed, true);
      assert.equal(p.qc.sending, false);
      assert.equal(p.qc.foregroundReqId, null);
      assert.equal(p.qc.streams.size, 0);
    });
  }

  await it(t, 'Retry drops the failed exchange and sends its text again', async () => {
    const p = await chatPage();
    const s = await send(p, 'try me');
    emit(p, s, 'error', { error: 'x' });
    s.resolve(null);
    await flush();
    p.doc.querySelector('.qc-retry').click();
    await flush();
    assert.equal(p.streams.length, 2);
    assert.equal(p.streams[1].body.message, 'try me');
    assert.deepEqual(
      p.qc.messages.map((m) => m.role),
      ['user', 'assistant'],
    );
  });
});

test('chat: stopping and replacing a reply', async (t) => {
  await it(t, 'Stop cancels the stream and removes an empty reply', async () => {
    const p = await chatPage();
    const s = await send(p, 'go');
    p.doc.getElementById('qc-send').click();
    await flush();
    assert.deepEqual(
      p.bridge.callsOf('quick_chat_cancel').map((c) => c.args),
      [{ requestId: s.requestId }],
    );
    assert.deepEqual(
      p.qc.messages.map((m) => m.role),
      ['user'],
    );
    assert.ok(p.bridge.callsOf('track_analytics').some((c) => c.args.eventName === 'chat_stopped'));
    emit(p, s, 'delta', { text: 'late' });
    s.resolve(null);
    await flush();
    assert.deepEqual(
      p.qc.messages.map((m) => m.role),
      ['user'],
      'nothing happens after the cancel',
    );
  });

  await it(t, 'sending while a reply streams cancels it; the old reply keeps its text', async () => {
    const p = await chatPage();
    const s1 = await send(p, 'first');
    emit(p, s1, 'delta', { text: 'partial' });
    const s2 = await send(p, 'second');
    assert.deepEqual(
      p.bridge.callsOf('quick_chat_cancel').map((c) => c.args.requestId),
      [s1.requestId],
    );
    assert.deepEqual(
      p.qc.messages.map((m) => [m.role, m.content, !!m.streaming]),
      [
        ['user', 'first', false],
        ['assistant', 'partial', false],
        ['user', 'second', false],
        ['assistant', '', true],
      ],
    );
    assert.equal(p.qc.foregroundReqId, s2.requestId);
  });
});

test('chat: new chats in the list and replies in the background', async (t) => {
  await it(t, 'start replaces the temporary entry by the real conversation without a duplicate', async () => {
    const p = await chatPage({ conversations: [{ id: 'c-old', title: 'Old' }] });
    const s = await send(p, 'new one');
    assert.equal(p.qc.conversations[0].title, 'New chat');
    assert.ok(p.qc.conversations[0].id.startsWith('pending-'));
    assert.ok(p.doc.querySelector('#qc-history-list .qc-row-spin'), 'spinner on the temporary row');
    emit(p, s, 'start', { conversationId: 'c-new', turnId: 't-1' });
    assert.deepEqual(
      p.qc.conversations.map((c) => c.id),
      ['c-new', 'c-old'],
    );
    assert.equal(p.qc.conversationId, 'c-new');
    emit(p, s, 'title', { title: 'Named' });
    assert.equal(text(p.doc.querySelector('[data-conv-id="c-new"] .qc-row-title')), 'Named');
  });

  const leaving = [
    ['after start: at once', true],
    ['before start: right after it', false],
  ];
  for (const [name, startFirst] of leaving) {
    await it(t, `leaving the screen moves the turn to the background ${name}`, async () => {
      const p = await chatPage();
      const s = await send(p, 'go');
      const bg = () => p.bridge.callsOf('quick_chat_request').filter((c) => c.args.args.path.endsWith('/background'));
      if (startFirst) emit(p, s, 'start', { conversationId: 'c-1', turnId: 'turn/1' });
      switchPanel(p.app, 'inbox');
      await flush();
      if (!startFirst) {
        assert.equal(bg().length, 0);
        emit(p, s, 'start', { conversationId: 'c-1', turnId: 'turn/1' });
        await flush();
      }
      assert.deepEqual(
        bg().map((c) => [c.args.args.method, c.args.args.path]),
        [['POST', '/app/quick-chat/turns/turn%2F1/background']],
      );
      assert.equal(p.qc.foregroundReqId, s.requestId, 'leaving keeps the foreground reply');
    });
  }

  await it(t, 'a background reply of another conversation leaves an unread dot', async () => {
    const p = await chatPage({
      conversations: [
        { id: 'c-1', title: 'One' },
        { id: 'c-2', title: 'Two' },
      ],
    });
    await p.app.screens.chat.resume('c-1');
    await flush();
    const s = await send(p, 'go');
    emit(p, s, 'start', { conversationId: 'c-1', turnId: 't' });
    await p.app.screens.chat.resume('c-2');
    await flush();
    assert.ok(p.doc.querySelector('[data-conv-id="c-1"] .qc-row-spin'));
    emit(p, s, 'done', { conversationId: 'c-1', reply: 'ready' });
    await flush();
    assert.ok(p.doc.querySelector('[data-conv-id="c-1"] .qc-unread-dot'));
    assert.ok(!p.doc.querySelector('[data-conv-id="c-2"] .qc-unread-dot'));
    await p.app.screens.chat.resume('c-1');
    await flush();
    assert.ok(!p.doc.querySelector('.qc-unread-dot'), 'opening it clears the dot');
  });

  await it(t, 'a background reply of the open conversation reloads it', async () => {
    const p = await chatPage({
      conversations: [{ id: 'c-1', title: 'One' }],
      routes: {
        'GET /app/quick-chat/conversations/c-1': ok({
          messages: [
            { role: 'user', content: 'q' },
            { role: 'assistant', content: 'stored answer' },
          ],
        }),
      },
    });
    const s = await send(p, 'go');
    emit(p, s, 'start', { conversationId: 'c-1', turnId: 't' });
    p.app.screens.chat.startNew();
    p.qc.conversationId = 'c-1';
    emit(p, s, 'done', { conversationId: 'c-1' });
    await flush();
    assert.deepEqual(bubbles(p.doc), ['q', 'stored answer']);
  });
});

test('chat: opening conversations', async (t) => {
  await it(t, 'a stored conversation is drawn; opening it again fetches nothing; pending ids never', async () => {
    const p = await chatPage({
      routes: {
        'GET /app/quick-chat/conversations/c-1': ok({
          messages: [
            { role: 'user', content: 'see @[Task: Fix] please', mentions: [{ type: 'task', id: 't-1', label: 'Fix' }] },
            { role: 'assistant', content: 'Done [link](https://example.com)', suggestions: [], model: 'm1' },
          ],
          conversation: { is_public: true, share_mode: 'edit' },
          shareUrl: 'https://x/s',
        }),
      },
    });
    await p.app.screens.chat.resume('c-1');
    await flush();
    const gets = () =>
      p.bridge.callsOf('quick_chat_request').filter((c) => /conversations\/c-1$/.test(c.args.args.path));
    assert.equal(gets().length, 1);
    assert.equal(p.doc.querySelector('.qc-msg-user .qc-chip').getAttribute('data-id'), 't-1');
    assert.equal(p.qc.share.is_public, true);
    assert.equal(p.qc.share.show_model, true);
    assert.equal(p.qc.share.shareUrl, 'https://x/s');
    assert.equal(p.doc.getElementById('qc-input').getAttribute('data-placeholder'), 'Keep going…');
    await p.app.screens.chat.resume('c-1');
    await p.app.screens.chat.resume('pending-123');
    await flush();
    assert.equal(gets().length, 1);
    await p.app.screens.chat.resume('c-1', { force: true });
    assert.equal(gets().length, 2);
  });

  await it(t, 'A, B, then A again: the first reply for A, arriving last, is not drawn', async () => {
    const fetches = [];
    const p = await chatPage();
    p.bridge.on('quick_chat_request', ({ args }) => {
      if (args.path === '/app/quick-chat/conversations/c-A' || args.path === '/app/quick-chat/conversations/c-B') {
        const d = deferred();
        fetches.push({ path: args.path, d });
        return d.promise;
      }
      return ok({ conversations: [] });
    });
    for (const id of ['c-A', 'c-B', 'c-A']) p.app.screens.chat.resume(id);
    await flush();
    assert.deepEqual(
      fetches.map((f) => f.path.slice(-3)),
      ['c-A', 'c-B', 'c-A'],
    );
    fetches[2].d.resolve(
      ok({
        messages: [
          { role: 'user', content: 'now' },
          { role: 'assistant', content: 'the latest' },
        ],
      }),
    );
    await flush();
    fetches[0].d.resolve(ok({ messages: [{ role: 'user', content: 'then' }] }));
    fetches[1].d.resolve(ok({ messages: [{ role: 'user', content: 'B' }] }));
    await flush();
    assert.deepEqual(bubbles(p.doc), ['now', 'the latest']);
  });

  await it(t, 'a message sent while the conversation loads stays, after the stored messages', async () => {
    const fetch = deferred();
    const p = await chatPage({ routes: { 'GET /app/quick-chat/conversations/c-1': () => fetch.promise } });
    p.app.screens.chat.resume('c-1');
    await flush();
    const s = await send(p, 'quick one');
    assert.equal(s.body.conversationId, 'c-1');
    fetch.resolve(
      ok({
        messages: [
          { id: 'm1', role: 'user', content: 'earlier' },
          { id: 'm2', role: 'assistant', content: 'answer' },
        ],
      }),
    );
    await flush();
    assert.deepEqual(
      p.qc.messages.map((m) => m.content),
      ['earlier', 'answer', 'quick one', ''],
    );
    emit(p, s, 'delta', { text: 'streaming on' });
    assert.equal(lastMessage(p).content, 'streaming on', 'the reply still streams into its bubble');
  });

  await it(t, 'a failed fetch shows an empty conversation', async () => {
    const p = await chatPage({ routes: { 'GET /app/quick-chat/conversations/c-9': ok(null) } });
    p.bridge.on('quick_chat_request', fail('Network error: refused'));
    await p.app.screens.chat.resume('c-9');
    await flush();
    assert.equal(text(p.doc.querySelector('.qc-empty')), 'Ask Norvane anything — try "list my files".');
    assert.equal(p.doc.getElementById('qc-input').getAttribute('data-placeholder'), 'Message Norvane…');
  });

  await it(t, 'an invited conversation opens in the browser and leaves the open one', async () => {
    const p = await chatPage({ conversations: [{ id: 'c-inv', title: 'Shared', invited: true, share_token: 'a b' }] });
    await p.app.screens.chat.resume('c-inv');
    await flush();
    assert.deepEqual(
      p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['http://127.0.0.1:1/qc/a%20b'],
    );
    assert.equal(p.qc.conversationId, null);
  });
});

test('chat: a set-up conversation handed over by another screen', async (t) => {
  await it(t, 'is opened and its first message sent in it', async () => {
    const p = await chatPage({
      routes: { 'GET /app/quick-chat/conversations/setup-1': ok({ conversation: { id: 'setup-1' }, messages: [] }) },
    });
    const handed = p.app.screens.chat.openSetupConversation({
      id: 'setup-1',
      agentId: 'runbook-creation',
      message: 'Build it',
    });
    await flush();
    await handed;
    assert.equal(p.qc.conversationId, 'setup-1');
    const s = p.streams[p.streams.length - 1];
    assert.ok(s, 'the first message is streamed');
    assert.equal(s.body.message, 'Build it');
    assert.equal(s.body.conversationId, 'setup-1');
  });
});
