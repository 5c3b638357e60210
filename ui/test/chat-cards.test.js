import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { registerListeners } from '../src/spine/events.js';
import { takeoverNote, scheduleText, capabilityText, clarifyAnswer } from '../src/chat/cards.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);

test('cards: derived texts', () => {
  const notes = [
    [{ note: 'Custom.' }, 'Custom.'],
    [{ mode: 'computer' }, 'The website is open on your Computer. Open it to see the work.'],
    [
      { label: '  ' },
      'The order needs you to finish a step. Open the live browser to finish that step, then reply continue.',
    ],
    [
      { label: 'the order needs a code...' },
      'The order needs a code. Open the live browser to finish that step, then reply continue.',
    ],
    [
      { label: 'I need your login.' },
      'I need your login. Open the live browser to finish that step, then reply continue.',
    ],
    [{ label: 'login' }, 'The order hit login. Open the live browser to finish that step, then reply continue.'],
  ];
  for (const [t, want] of notes) assert.equal(takeoverNote(t), want, JSON.stringify(t));
  const schedules = [
    [{ kind: 'weekly', days_of_week: [1, 3], at_hour: 14, at_minute: 5 }, 'Weekly on Mon, Wed at 2:05 PM'],
    [{ kind: 'weekly' }, 'Weekly at 9:00 AM'],
    [{ kind: 'hourly' }, 'Hourly at :00'],
    [{ kind: 'hourly', at_minute: 7 }, 'Hourly at :07'],
    [{ kind: 'daily', at_hour: 0, at_minute: 30 }, 'Daily at 12:30 AM'],
    [{ kind: 'daily', at_hour: 12 }, 'Daily at 12:00 PM'],
    [{ kind: 'cron' }, ''],
    [null, ''],
  ];
  for (const [s, want] of schedules) assert.equal(scheduleText(s), want, JSON.stringify(s));
  const caps = [
    ['', 'this'],
    ['~', 'similar tasks'],
    ['~web_search', 'web search'],
    ['send_email', 'send email'],
  ];
  for (const [c, want] of caps) assert.equal(capabilityText(c), want, c);
});

// A page with one finished reply carrying `cards`, and streams that stay open.
async function cardPage(cards, { routes = {} } = {}) {
  page = makePage();
  signIn(page.app);
  page.app.state.appInfo = { base_url: 'https://web.example/' };
  const streams = [];
  page.bridge.on('quick_chat_request', ok({ conversations: [] }));
  page.bridge.on('quick_chat_stream', (args) => {
    const d = deferred();
    streams.push({ ...args, ...d });
    return d.promise;
  });
  for (const [cmd, reply] of Object.entries(routes)) page.bridge.on(cmd, reply);
  await registerListeners(page.app);
  switchPanel(page.app, 'quickChat');
  const qc = page.app.state.chat;
  qc.conversationId = 'c-1';
  qc.messages = [
    { role: 'user', content: 'q' },
    { role: 'assistant', content: 'a', ...cards },
  ];
  page.app.actions.get('quickChatComposerInput')(page.app);
  const { drawMessages } = await import('../src/chat/chat.js');
  drawMessages(page.app);
  return { ...page, qc, streams, redraw: () => drawMessages(page.app) };
}

const click = async (el) => {
  assert.ok(el, 'element exists');
  el.click();
  await flush();
};
const button = (doc, label) => Array.from(doc.querySelectorAll('#qc-messages button')).find((b) => text(b) === label);

test('cards: clarify', async (t) => {
  const clarify = {
    plan: 'Build a site',
    questions: [
      { question: 'Colour?', options: ['Red', 'Blue'] },
      { question: 'Pages?', options: ['Home', 'About', 'Blog'], multi: true },
    ],
  };

  await it(t, 'picks toggle; answers are sent one line per answered question', async () => {
    const p = await cardPage({ clarify, clarifyPicks: {} });
    assert.match(text(p.doc.querySelector('.qc-clarify')), /2\. Pages\? \(select all that apply\)/);
    await click(button(p.doc, 'Red'));
    await click(button(p.doc, 'Red'));
    assert.equal(p.qc.messages[1].clarifyPicks[0], undefined, 'the same single option twice clears it');
    await click(button(p.doc, 'Blue'));
    await click(button(p.doc, 'Home'));
    await click(button(p.doc, 'Blog'));
    assert.ok(button(p.doc, 'Blue').classList.contains('picked'));
    await click(button(p.doc, 'Send answers'));
    assert.equal(p.streams[0].body.message, '1. Colour? → Blue\n2. Pages? → Home, Blog');
  });

  await it(t, 'no answer picked sends nothing; Build it sends the approval', async () => {
    const p = await cardPage({ clarify, clarifyPicks: {} });
    assert.equal(clarifyAnswer(p.qc.messages[1]), '');
    await click(button(p.doc, 'Send answers'));
    assert.equal(p.streams.length, 0);
    await click(button(p.doc, 'Build it'));
    assert.equal(p.streams[0].body.message, 'Approved — build it');
  });
});

test('cards: suggestions, take-over and frames', async (t) => {
  await it(t, 'a suggestion is sent, but not while a reply is in progress', async () => {
    const p = await cardPage({ suggestions: ['Tell me more'] });
    await click(button(p.doc, 'Tell me more'));
    assert.equal(p.streams.length, 1);
    assert.equal(p.streams[0].body.message, 'Tell me more');
    p.qc.messages[1].suggestions = ['Again'];
    p.redraw();
    await click(button(p.doc, 'Again'));
    assert.equal(p.streams.length, 1);
  });

  const takeovers = [
    ['a relative url joins the web app', { status: 200, json: { url: 'live/1' } }, 'https://web.example/live/1', null],
    [
      'a full url is used as is',
      { status: 200, json: { url: 'https://live.example/x' } },
      'https://live.example/x',
      null,
    ],
    ['no url: no session', { status: 200, json: {} }, null, 'Could not open the live browser: no session'],
    ['a failed request', { status: 500, json: { error: 'busy' } }, null, 'Could not open the live browser: busy'],
    [
      'a browser that does not open',
      { status: 200, json: { url: 'live/1' } },
      'https://web.example/live/1',
      'Could not open the live browser: please try again',
      { fail: 'xdg-open exited with 3' },
    ],
  ];
  for (const [name, reply, opened, toast, shell = null] of takeovers) {
    await it(t, `take over: ${name}`, async () => {
      const p = await cardPage(
        { browserTakeover: { mode: 'takeover', label: 'login' } },
        { routes: { desktop_takeover_request: reply } },
      );
      if (shell) p.bridge.on('plugin:shell|open', shell);
      await click(button(p.doc, 'Take over the browser'));
      assert.deepEqual(p.bridge.callsOf('desktop_takeover_request')[0].args.args, {
        method: 'POST',
        path: '/app/desktop/takeover',
        body: {},
      });
      assert.deepEqual(
        p.bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
        opened ? [opened] : [],
      );
      assert.deepEqual(toasts(p.doc), toast ? [toast] : []);
    });
  }

  await it(t, "I'm done tells the service and sends continue", async () => {
    const p = await cardPage(
      { browserTakeover: { mode: 'takeover' } },
      { routes: { desktop_takeover_request: { fail: 'down' } } },
    );
    await click(button(p.doc, "I'm done — resume"));
    assert.equal(p.bridge.callsOf('desktop_takeover_request')[0].args.args.path, '/app/desktop/takeover/done');
    assert.equal(p.streams[0].body.message, 'continue');
  });

  await it(t, 'frames: 30 at most; the viewer steps, follows new frames and types captions', async () => {
    const p = await cardPage({});
    p.doc.getElementById('qc-input').textContent = 'go';
    p.app.actions.get('quickChatSend')(p.app);
    await flush();
    const s = p.streams[0];
    const emit = (i) =>
      p.bridge.emit('quick-chat-stream', {
        request_id: s.requestId,
        event: 'desktop_frame',
        data: { shotUrl: `https://img/${i}.png`, caption: i === 2 ? 'Checkout' : '' },
      });
    emit(1);
    emit(2);
    const reply = p.qc.messages.at(-1);
    assert.equal(text(p.doc.querySelector('.qc-frames-count')), '2');
    await click(p.doc.querySelector('.qc-frames-thumb'));
    const counter = p.doc.getElementById('qc-frames-counter');
    assert.equal(p.doc.getElementById('modal-qc-frames-title').textContent, 'Browser Timeline');
    assert.equal(counter.textContent, '2 / 2 — Ch');
    advance(mock.timers, 100, 16);
    assert.equal(counter.textContent, '2 / 2 — Checkout');
    assert.ok(p.doc.getElementById('qc-frames-next').disabled);
    p.doc.getElementById('qc-frames-prev').click();
    assert.equal(counter.textContent, '1 / 2');
    emit(3);
    assert.equal(counter.textContent, '1 / 3', 'not following: stays on its frame');
    p.doc.getElementById('qc-frames-next').click();
    p.doc.getElementById('qc-frames-next').click();
    emit(4);
    assert.equal(counter.textContent, '4 / 4', 'following: shows the new frame');
    for (let i = 5; i <= 31; i++) emit(i);
    assert.equal(reply.desktopFrames.length, 30);
    assert.equal(counter.textContent, '30 / 30');
    assert.equal(p.doc.getElementById('qc-frames-img').getAttribute('src'), 'https://img/30.png');
  });

  await it(t, 'a broken screenshot becomes a notice', async () => {
    const p = await cardPage({ browserTakeover: { mode: 'takeover', shotUrl: 'https://img/x.png' } });
    const img = p.doc.querySelector('.qc-shot img');
    img.dispatchEvent(new p.win.Event('error'));
    assert.equal(p.doc.querySelector('.qc-shot'), null);
    assert.equal(
      text(p.doc.querySelector('.qc-shot-expired')),
      'Screenshot expired — open the live browser to see where it is now',
    );
  });
});

test('cards: MCP choice and created items', async (t) => {
  const choice = () => [
    {
      capability: '~web_search',
      chosen: { name: 'Brave' },
      alternatives: [{ serverId: 's1', name: 'Exa', isGlobal: true }, { name: 'no id' }],
    },
  ];
  const cases = [
    [
      'Use Exa',
      { status: 200, json: {} },
      { capability: '~web_search', mode: 'pinned', serverId: 's1', isGlobal: true },
      'Will use Exa for web search from now on.',
    ],
    [
      'Let the assistant choose',
      { status: 200, json: {} },
      { capability: '~web_search', mode: 'auto' },
      'The assistant will choose for web search from now on.',
    ],
    ['Use Exa', { status: 400, json: {} }, null, 'HTTP 400'],
  ];
  for (const [label, reply, body, shown] of cases) {
    await it(t, `${label} → ${shown}`, async () => {
      const p = await cardPage({ mcpToolChoice: choice() }, { routes: { mcp_servers_request: reply } });
      assert.equal(text(p.doc.querySelector('.qc-mcp-group div')), 'Used Brave for web search. Switch?');
      assert.equal(
        p.doc.querySelectorAll('.qc-mcp-group button').length,
        2,
        'an alternative without a server id has no button',
      );
      await click(button(p.doc, label));
      if (body) assert.deepEqual(p.bridge.callsOf('mcp_servers_request')[0].args.args.body, body);
      assert.match(text(p.doc.querySelector('.qc-mcp')), new RegExp(shown.replace(/[.?]/g, '\\$&')));
    });
  }

  await it(t, 'created tasks and pages copy their id and link', async () => {
    const p = await cardPage({
      tasksCreated: [{ id: 'T-7', title: 'Call' }],
      pagesCreated: [{ id: 'p1', slug: 'plan', url: 'https://web/p/plan' }],
    });
    assert.ok(button(p.doc, 'View Task T-7'));
    assert.ok(button(p.doc, 'View Page plan'));
    await click(p.doc.querySelector('[title="Copy task ID"]'));
    await click(p.doc.querySelector('[title="Copy page link"]'));
    assert.deepEqual(toasts(p.doc), ['Copied task ID', 'Copied page link']);
  });
});

test('cards: proposals', async (t) => {
  const proposal = () => ({
    tasks: [
      { title: 'A', description: 'a', priority: 'high' },
      { title: 'B', description: 'b', priority: null },
    ],
    projectId: 'pr 1',
    pageId: null,
    pageTitle: '',
    pageUrl: '',
    committed: false,
    committedCount: 0,
  });

  await it(t, 'starter tasks: removing, creating, the kick-off message once', async () => {
    const p = await cardPage(
      { taskProposal: proposal() },
      { routes: { projects_request: { status: 200, json: { created: [{ id: 1 }] } } } },
    );
    await click(p.doc.querySelector('[data-action=quickChatTaskPropDelete][data-task="1"]'));
    await click(button(p.doc, 'Create 1 task'));
    const call = p.bridge.callsOf('projects_request')[0].args.args;
    assert.equal(call.path, '/app/projects/pr%201/wizard/commit');
    assert.deepEqual(call.body, {
      tasks: [{ title: 'A', description: 'a', priority: 'high' }],
      pageId: null,
      conversationId: 'c-1',
    });
    assert.match(text(p.doc.querySelector('.qc-proposal')), /^Created 1 task linked to the project brief/);
    assert.equal(p.streams[0].body.message, 'The tasks are created — what should I start with first?');
  });

  await it(t, 'the kick-off message goes once per conversation: after A, B and A again, A has had one', async () => {
    const p = await cardPage({}, { routes: { projects_request: ok({ created: [{ id: 1 }, { id: 2 }] }) } });
    const createIn = async (conversation) => {
      Object.assign(p.qc, { conversationId: conversation, sending: false, foregroundReqId: null });
      p.qc.messages = [
        { role: 'user', content: 'q' },
        { role: 'assistant', content: 'a', taskProposal: proposal() },
      ];
      p.redraw();
      await click(button(p.doc, 'Create 2 tasks'));
    };
    for (const conversation of ['c-A', 'c-B', 'c-A']) await createIn(conversation);
    assert.equal(p.bridge.callsOf('projects_request').length, 3);
    assert.deepEqual(
      p.streams.map((s) => [s.body.conversationId, s.body.message]),
      [
        ['c-A', 'The tasks are created — what should I start with first?'],
        ['c-B', 'The tasks are created — what should I start with first?'],
      ],
    );
  });

  await it(t, 'tasks created after the user opened another conversation send no kick-off there', async () => {
    const commit = deferred();
    const p = await cardPage({ taskProposal: proposal() }, { routes: { projects_request: () => commit.promise } });
    await click(button(p.doc, 'Create 2 tasks'));
    p.app.screens.chat.resume('c-2');
    await flush();
    commit.resolve(ok({ created: [{ id: 1 }, { id: 2 }] }));
    await flush();
    assert.equal(p.qc.conversationId, 'c-2');
    assert.deepEqual(p.streams, []);
  });

  await it(t, 'a proposal with every task removed cannot be created', async () => {
    const p = await cardPage({ taskProposal: proposal() });
    await click(p.doc.querySelector('[data-action=quickChatTaskPropDelete][data-task="0"]'));
    await click(p.doc.querySelector('[data-action=quickChatTaskPropDelete][data-task="1"]'));
    assert.ok(button(p.doc, 'Create 0 tasks').disabled);
    p.app.actions.get('quickChatTaskPropCreate')(p.app, button(p.doc, 'Create 0 tasks'));
    await flush();
    assert.equal(p.bridge.callsOf('projects_request').length, 0);
  });

  await it(t, 'runbook: fields are required; a failure keeps the card usable; success names it', async () => {
    const rb = {
      proposal: { name: '', taskPrompt: 'Check mail', schedule: { kind: 'daily', at_hour: 8 }, delivery: 'email' },
    };
    const p = await cardPage(
      { runbookProposal: rb },
      { routes: { runbooks_request: { status: 500, json: { error: 'nope' } } } },
    );
    assert.match(text(p.doc.querySelector('.qc-rbk-schedule')), /^Daily at 8:00 AM · email$/);
    await click(button(p.doc, 'Create runbook'));
    assert.deepEqual(toasts(p.doc), ['A name and instructions are required.']);
    const name = p.doc.querySelector('[data-field=name]');
    name.value = ' Mail check ';
    name.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    await click(button(p.doc, 'Create runbook'));
    assert.deepEqual(p.bridge.callsOf('runbooks_request')[0].args.args.body, {
      conversationId: 'c-1',
      name: 'Mail check',
      taskTitle: 'Mail check',
      taskPrompt: 'Check mail',
      schedule: { kind: 'daily', at_hour: 8 },
    });
    assert.equal(toasts(p.doc)[1], 'nope');
    p.bridge.on('runbooks_request', {
      status: 200,
      json: { scheduled: true, runbook: { name: 'Mail check', public_id: 'RB-1' } },
    });
    await click(button(p.doc, 'Create runbook'));
    assert.equal(text(p.doc.querySelector('.qc-proposal')), 'Runbook created & scheduled Open runbook Mail check');
  });
});
