import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { registerListeners } from '../src/spine/events.js';
import { mergeMessages } from '../src/chat/live.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const stored = [
  { id: 'm1', role: 'user', content: 'hello', created_at: '2026-12-21T11:00:00Z' },
  { id: 'm2', role: 'assistant', content: 'hi', created_at: '2026-12-21T11:00:05Z' },
];

// A page with the public conversation "c-1" open; every live stream stays open until settled.
async function livePage({
  conversation = { is_public: true },
  crossSurfaceSync = false,
  messages = () => stored,
} = {}) {
  page = makePage();
  signIn(page.app);
  const lives = [];
  page.bridge.on('quick_chat_request', ({ args }) => {
    if (args.path === '/app/quick-chat/conversations/c-1')
      return ok({ messages: messages(), conversation, crossSurfaceSync });
    return ok({ conversations: [{ id: 'c-1', title: 'Shared' }] });
  });
  page.bridge.on('quick_chat_live_stream', (args) => {
    const d = deferred();
    lives.push({ ...args, ...d });
    return d.promise;
  });
  await registerListeners(page.app);
  switchPanel(page.app, 'quickChat');
  await page.app.screens.chat.resume('c-1');
  await flush();
  const qc = page.app.state.chat;
  const emit = (event, data, l = lives[lives.length - 1]) =>
    page.bridge.emit('quick-chat-live', { request_id: l.requestId, event, data });
  return { ...page, lives, qc, emit };
}
const contents = (qc) => qc.messages.map((m) => (m.pending ? '…' : m.content));

test('live: when the stream runs', async (t) => {
  const cases = [
    ['a public conversation', { is_public: true }, false, 1],
    ['cross-surface sync', {}, true, 1],
    ['a private conversation', {}, false, 0],
  ];
  for (const [name, conversation, sync, streams] of cases) {
    await it(t, name, async () => {
      const p = await livePage({ conversation, crossSurfaceSync: sync });
      assert.equal(p.lives.length, streams);
      if (streams) assert.equal(p.lives[0].conversationId, 'c-1');
    });
  }

  await it(t, 'a new chat stops it with a cancel, and a late end starts nothing', async () => {
    const p = await livePage();
    p.app.screens.chat.startNew();
    assert.deepEqual(
      p.bridge.callsOf('quick_chat_cancel').map((c) => c.args.requestId),
      [p.lives[0].requestId],
    );
    p.lives[0].resolve(null);
    await flush();
    advance(mock.timers, 60_000, 1000);
    await flush();
    assert.equal(p.lives.length, 1);
  });
});

test('live: reconnection', async (t) => {
  await it(t, 'failing connections wait 1, 2, 4, 8, 16 s, then 30 s; a ready resets the wait', async () => {
    const p = await livePage();
    const waits = [];
    for (let n = 0; n < 7; n++) {
      const before = p.lives.length;
      p.lives[before - 1].resolve(null);
      await flush();
      assert.equal(p.qc.liveReconnecting, true);
      let waited = 0;
      while (p.lives.length === before) {
        advance(mock.timers, 500, 500);
        waited += 500;
        await flush();
      }
      waits.push(waited);
    }
    assert.deepEqual(waits, [1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    p.emit('ready', { youParticipantId: 'me' });
    assert.equal(p.qc.liveReconnecting, false);
    p.lives[p.lives.length - 1].resolve(null);
    await flush();
    const before = p.lives.length;
    advance(mock.timers, 1000, 500);
    await flush();
    assert.equal(p.lives.length, before + 1);
  });

  await it(t, 'a repeated ready after a reconnection resynchronises once', async () => {
    let serverMessages = stored;
    const p = await livePage({ messages: () => serverMessages });
    const gets = () =>
      p.bridge.callsOf('quick_chat_request').filter((c) => c.args.args.path === '/app/quick-chat/conversations/c-1')
        .length;
    p.emit('ready', { youParticipantId: 'me' });
    await flush();
    assert.equal(gets(), 1, 'the first ready does not resync');
    p.lives[0].resolve(null);
    await flush();
    advance(mock.timers, 1000, 500);
    await flush();
    serverMessages = [
      ...stored,
      {
        id: 'm3',
        role: 'user',
        content: 'from a guest',
        author_participant_id: 'guest',
        created_at: '2026-12-21T11:01:00Z',
      },
    ];
    p.emit('ready', { youParticipantId: 'me' });
    await flush();
    assert.equal(gets(), 2);
    assert.deepEqual(contents(p.qc), ['hello', 'hi', 'from a guest']);
    assert.ok(p.doc.querySelector('.qc-msg-guest'), "drawn as someone else's message");
  });
});

test('live: events', async (t) => {
  await it(t, 'a guest turn: placeholder, reply in its place, a repeated message ignored', async () => {
    const p = await livePage();
    p.emit('ready', { youParticipantId: 'me' });
    p.emit('message', {
      senderParticipantId: 'g',
      message: { id: 'm3', role: 'user', content: 'guest asks', author_name: 'Ann', author_participant_id: 'g' },
    });
    p.emit('turn_start', { senderParticipantId: 'g' });
    p.emit('turn_start', { senderParticipantId: 'g' });
    assert.deepEqual(contents(p.qc), ['hello', 'hi', 'guest asks', '…']);
    assert.ok(p.doc.querySelector('.qc-typing'));
    p.emit('message', { senderParticipantId: 'g', message: { id: 'm4', role: 'assistant', content: 'answer' } });
    p.emit('message', { senderParticipantId: 'g', message: { id: 'm3', role: 'user', content: 'guest asks' } });
    assert.deepEqual(contents(p.qc), ['hello', 'hi', 'guest asks', 'answer']);
    assert.equal(p.doc.querySelector('.qc-msg-guest .qc-author').textContent, 'Ann');
  });

  await it(t, 'my own echoes are not added; a turn that ends empty drops its placeholder', async () => {
    const p = await livePage();
    p.emit('ready', { youParticipantId: 'me' });
    p.emit('message', { senderClientId: p.qc.myClientId, message: { id: 'x1', role: 'user', content: 'mine' } });
    p.emit('message', { senderParticipantId: 'me', message: { id: 'x2', role: 'user', content: 'mine too' } });
    p.emit('turn_start', { senderParticipantId: 'g' });
    p.emit('turn_done', { senderParticipantId: 'g' });
    p.emit('message', { senderParticipantId: 'g' });
    p.bridge.emit('quick-chat-live', {
      request_id: 'old',
      event: 'message',
      data: { message: { id: 'z', role: 'user', content: 'stale' } },
    });
    assert.deepEqual(contents(p.qc), ['hello', 'hi']);
  });
});

test('live: merging a resync', () => {
  const at = (s) => `2026-12-21T11:00:${s}Z`;
  const cases = [
    [
      'local messages the service does not know are kept after it',
      [{ id: 'a', created_at: at('01') }, { content: 'unsent' }],
      [
        { id: 'a', created_at: at('01') },
        { id: 'b', created_at: at('02') },
      ],
      ['a', 'b', undefined],
    ],
    [
      'a guest message delivered twice appears once',
      [
        { id: 'a', created_at: at('01') },
        { id: 'g', created_at: at('03') },
      ],
      [
        { id: 'a', created_at: at('01') },
        { id: 'g', created_at: at('03') },
      ],
      ['a', 'g'],
    ],
    [
      'older local messages with ids stop the walk',
      [{ id: 'old', created_at: at('00') }],
      [{ id: 'n', created_at: at('05') }],
      ['n'],
    ],
  ];
  for (const [name, mine, theirs, ids] of cases)
    assert.deepEqual(
      mergeMessages(mine, theirs).map((m) => m.id),
      ids,
      name,
    );
});
