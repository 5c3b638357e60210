import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { suggestBotUsername, isReady, displayName } from '../src/agents/agents.js';
import { switchPanel } from '../src/spine/frame.js';
import { makePage, flush, advance, signIn, visible, NOW, pageTest } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const toasts = (doc) => Array.from(doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const ready = {
  id: 'a1',
  display_name: 'Sales Bot',
  status: 'active',
  setup_step: 'active',
  agent_id: 'ag-1',
  bot_username: 'sales_bot',
  role_slugs: ['sales', 'marketing'],
  functionality_descriptor: 'Sells',
};

async function agentsPage(agents = [ready]) {
  page = makePage();
  signIn(page.app);
  page.bridge.on('list_team_agents', agents);
  page.app.state.agents.list = agents;
  switchPanel(page.app, 'agents');
  await flush();
  return page;
}

async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}
const menuItems = (row) => Array.from(row.querySelectorAll('.agent-menu-item'), (b) => b.textContent);
const confirm = () => click(page.doc.getElementById('modal-confirm-btn'));

test('agents: derived values', () => {
  const names = [
    ['Sales Assistant!', 'sales_assistant_bot'],
    ['!!!', 'norvane_bot'],
    ['', 'norvane_bot'],
    ['a'.repeat(40), 'a'.repeat(28) + '_bot'],
    ['  Über  Bot__2 ', 'ber_bot_2_bot'],
    ['_x_', 'x_bot'],
  ];
  for (const [name, expected] of names) assert.equal(suggestBotUsername(name), expected, name);
  const agents = [
    [{ status: 'ACTIVE', setup_step: 'Active', agent_id: 'x' }, true],
    [{ status: 'ACTIVE', setup_step: 'provisioning', agent_id: 'x' }, false],
    [{ status: 'active', setup_step: 'active', agent_id: '' }, false],
    [{}, false],
  ];
  for (const [a, r] of agents) assert.equal(isReady(a), r, JSON.stringify(a));
  assert.deepEqual(
    [displayName({ display_name: 'A', agent_nickname: 'B' }), displayName({ agent_nickname: 'B' }), displayName({})],
    ['A', 'B', 'Agent'],
  );
});

test('agents: the list', async (t) => {
  await it(t, 'rows show tag, chat button or label, and a menu fit for the agent', async () => {
    const cases = [
      [ready, 'active', true, null, ['Rename / Repurpose', 'Notes', 'Reboot', 'Repair', 'Reset', 'Destroy']],
      [
        {
          id: 'a2',
          display_name: 'Ops',
          status: 'ACTIVE',
          setup_step: 'provisioning',
          agent_id: 'x',
          bot_username: 'ops_bot',
        },
        'ACTIVE',
        false,
        'setting up…',
        ['Rename / Repurpose', 'Notes', 'Destroy'],
      ],
      [
        { ...ready, id: 'a3', bot_username: '' },
        'active',
        false,
        'setting up…',
        ['Rename / Repurpose', 'Notes', 'Reboot', 'Repair', 'Reset', 'Destroy'],
      ],
      [{ id: 'a4', agent_nickname: 'Nick' }, 'pending', false, 'pending', ['Rename / Repurpose', 'Notes', 'Destroy']],
      [{ id: 'a5', status: 'failed' }, 'failed', false, 'failed', ['Rename / Repurpose', 'Notes', 'Destroy']],
    ];
    for (const [agent, tag, chat, label, items] of cases) {
      const { doc } = await agentsPage([agent]);
      const row = doc.querySelector('.agent-row');
      assert.equal(text(row.querySelector('.agent-tag')), tag, agent.id);
      assert.equal(!!row.querySelector('[data-qm-tg-username]'), chat, agent.id);
      assert.equal(row.querySelector('.agent-setup')?.textContent ?? null, label, agent.id);
      assert.deepEqual(menuItems(row), items, agent.id);
      page.close();
      page = null;
    }
  });

  await it(t, 'no agents: the empty state opens the web app, not the dialog', async () => {
    const { doc, bridge } = await agentsPage([]);
    assert.ok(text(doc.querySelector('.agent-list')).startsWith('No agents yet'));
    await click(doc.querySelector('[data-action="openAddAgentWeb"]'));
    assert.deepEqual(
      bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://norvane.app/app/configuration?addAgent=1'],
    );
    assert.equal(doc.getElementById('modal-create-agent'), null);
  });

  await it(t, 'the chat button opens the bot on Telegram; menus open one at a time and close outside', async () => {
    const { doc, bridge } = await agentsPage([ready, { ...ready, id: 'a2', display_name: 'Two' }]);
    await click(doc.querySelector('[data-qm-tg-username]'));
    assert.deepEqual(
      bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://t.me/sales_bot'],
    );
    const [b1, b2] = doc.querySelectorAll('[data-action="toggleAgentMenu"]');
    const open = () =>
      Array.from(doc.querySelectorAll('.agent-menu-dropdown.open'), (m) => m.getAttribute('data-agent-id'));
    await click(b1);
    assert.deepEqual(open(), ['a1']);
    await click(b2);
    assert.deepEqual(open(), ['a2']);
    await click(b2);
    assert.deepEqual(open(), []);
    await click(b1);
    await click(doc.querySelector('.screen-sub'));
    assert.deepEqual(open(), []);
  });

  await it(t, 'refresh reloads the list and draws it again', async () => {
    const { doc, bridge, app } = await agentsPage([]);
    bridge.on('list_team_agents', [ready]);
    await click(doc.querySelector('[data-action="refreshAgents"]'));
    assert.equal(doc.querySelectorAll('.agent-row').length, 1);
    assert.equal(doc.getElementById('agents-refresh-icon').classList.contains('spinning'), false);
  });
});

test('agents: confirmed actions', async (t) => {
  await it(t, 'each action asks first, sends its command and reports the result', async () => {
    const cases = [
      [
        'Reboot',
        'Reboot "Sales Bot"?',
        'reboot_agent_instance',
        { agentId: 'a1' },
        'Reboot command sent',
        'Reboot failed: boom',
      ],
      ['Repair', 'Repair this agent?', 'repair_agent', { agentId: 'a1' }, 'Repair initiated', 'Repair failed: boom'],
      ['Reset', 'Reset "Sales Bot"?', 'reset_agent', { agentId: 'a1' }, 'Reset initiated', 'Reset failed: boom'],
      [
        'Destroy',
        'Destroy "Sales Bot"?',
        'destroy_agent',
        { agentId: 'a1', destroyImmediately: true },
        'Agent destroyed',
        'Failed to destroy agent: boom',
      ],
    ];
    for (const [entry, title, command, args, ok, failed] of cases) {
      for (const reply of [null, fail('boom')]) {
        const { doc, bridge } = await agentsPage();
        bridge.on(command, reply);
        const item = Array.from(doc.querySelectorAll('.agent-menu-item')).find((b) => b.textContent === entry);
        await click(item);
        assert.equal(doc.getElementById('modal-confirm-title').textContent, title);
        assert.equal(bridge.callsOf(command).length, 0, 'nothing before confirming');
        await confirm();
        assert.deepEqual(
          bridge.callsOf(command).map((c) => c.args),
          [args],
        );
        assert.deepEqual(toasts(doc), [reply ? failed : ok], `${entry} ${reply ? 'failing' : 'ok'}`);
        page.close();
        page = null;
      }
    }
  });

  await it(t, 'a reset refreshes the list 3 s later; a destroy reloads at once', async () => {
    const { doc, bridge, app } = await agentsPage();
    const loads = () => bridge.callsOf('list_team_agents').length;
    await click(Array.from(doc.querySelectorAll('.agent-menu-item')).find((b) => b.textContent === 'Reset'));
    await confirm();
    assert.equal(loads(), 0);
    advance(mock.timers, 3000);
    await flush();
    assert.equal(loads(), 1);
    bridge.on('list_team_agents', []);
    await click(Array.from(doc.querySelectorAll('.agent-menu-item')).find((b) => b.textContent === 'Destroy'));
    await confirm();
    assert.equal(loads(), 2);
    assert.ok(text(doc.querySelector('.agent-list')).startsWith('No agents yet'));
  });
});

test('agents: dialogs', async (t) => {
  await it(t, 'repurpose: filled from the agent; only chosen keys are sent; failures stay in the dialog', async () => {
    const { doc, bridge, app } = await agentsPage();
    await click(doc.querySelector('[data-action="openRepurposeModal"]'));
    const modal = doc.getElementById('modal-repurpose-agent');
    assert.ok(visible(modal));
    assert.equal(doc.getElementById('repurpose-agent-name').value, 'Sales Bot');
    assert.deepEqual(
      Array.from(modal.querySelectorAll('.role-chip.active'), (c) => c.getAttribute('data-role')),
      ['sales', 'marketing'],
    );
    assert.equal(doc.getElementById('repurpose-agent-desc').value, 'Sells');
    doc.getElementById('repurpose-agent-name').value = '  ';
    await click(doc.getElementById('repurpose-agent-submit'));
    assert.equal(doc.getElementById('repurpose-agent-error').textContent, 'Agent name is required.');
    assert.equal(bridge.callsOf('repurpose_agent').length, 0);
    doc.getElementById('repurpose-agent-name').value = ' Closer ';
    for (const slug of ['sales', 'marketing']) await click(modal.querySelector(`.role-chip[data-role="${slug}"]`));
    await click(modal.querySelector('.role-chip[data-role="legal"]'));
    await click(modal.querySelector('.role-chip[data-role="generalist"]'));
    assert.equal(doc.getElementById('repurpose-agent-roles-value').value, 'generalist,legal');
    doc.getElementById('repurpose-agent-desc').value = '';
    bridge.once('repurpose_agent', fail('not_authenticated'));
    await click(doc.getElementById('repurpose-agent-submit'));
    assert.equal(
      doc.getElementById('repurpose-agent-error').textContent,
      'Your session expired — please sign in again.',
    );
    assert.ok(visible(modal));
    assert.equal(doc.getElementById('repurpose-agent-submit').textContent, 'Save Changes');
    doc.getElementById('repurpose-agent-reset').checked = true;
    await click(doc.getElementById('repurpose-agent-submit'));
    assert.deepEqual(bridge.callsOf('repurpose_agent').at(-1).args, {
      agentId: 'a1',
      name: 'Closer',
      roleSlugs: ['generalist', 'legal'],
      resetIdentity: true,
    });
    assert.equal(visible(modal), false);
    assert.deepEqual(toasts(doc), ['Agent updated successfully']);
    assert.equal(bridge.callsOf('list_team_agents').length, 1);
  });

  await it(t, 'notes: list, empty, no delete where not allowed, add and delete', async () => {
    const { doc, bridge, app } = await agentsPage();
    bridge.once(
      'list_agent_notes',
      [],
      [
        {
          id: 'n1',
          content: '<b>call</b> Ada',
          created_at: new Date(NOW - 120_000).toISOString(),
          created_by_email: 'ada@example.com',
        },
        { id: 'n2', content: 'fixed', created_at: new Date(NOW).toISOString(), can_delete: false },
      ],
    );
    await click(doc.querySelector('[data-action="openNotesModal"]'));
    const list = doc.getElementById('agent-notes-list');
    assert.equal(text(list), 'No notes yet.');
    const input = doc.getElementById('agent-note-input');
    await click(doc.getElementById('agent-note-submit'));
    assert.equal(doc.getElementById('agent-notes-error').textContent, 'Note text is required.');
    input.value = ' call Ada ';
    input.dispatchEvent(new app.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await flush();
    assert.deepEqual(bridge.callsOf('create_agent_note')[0].args, { agentId: 'a1', text: 'call Ada' });
    assert.equal(input.value, '');
    const notes = list.querySelectorAll('.agent-note');
    assert.equal(notes.length, 2);
    assert.equal(notes[0].querySelector('.agent-note-text').textContent, '<b>call</b> Ada');
    assert.equal(text(notes[0].querySelector('.agent-note-meta')), '2m ago · ada@example.com');
    assert.equal(notes[1].querySelector('[data-action="deleteNote"]'), null);
    bridge.on('list_agent_notes', []);
    bridge.once('delete_agent_note', fail('gone'));
    await click(notes[0].querySelector('[data-action="deleteNote"]'));
    assert.deepEqual(toasts(doc), ['Failed to delete note: gone']);
    await click(list.querySelector('[data-action="deleteNote"]'));
    assert.deepEqual(bridge.callsOf('delete_agent_note').at(-1).args, { agentId: 'a1', noteId: 'n1' });
    assert.equal(text(list), 'No notes yet.');
    bridge.on('list_agent_notes', fail('HTTP 500 network'));
    await click(doc.querySelector('[data-action="openNotesModal"]'));
    assert.equal(text(list), 'Network error — check your connection and try again.');
  });

  await it(t, "notes: the list of an agent left meanwhile is not drawn in the next agent's dialog", async () => {
    const other = { ...ready, id: 'a2', display_name: 'Support Bot' };
    const { doc, bridge, app } = await agentsPage([ready, other]);
    const answers = {};
    bridge.on(
      'list_agent_notes',
      ({ agentId }) =>
        new Promise((r) => {
          answers[agentId] = r;
        }),
    );
    await click(doc.querySelector('[data-action="openNotesModal"][data-agent-id="a1"]'));
    app.actions.get('closeModal')(app, null, null, 'modal-agent-notes');
    await click(doc.querySelector('[data-action="openNotesModal"][data-agent-id="a2"]'));
    answers.a2([{ id: 'n9', content: 'support note', created_at: new Date(NOW).toISOString() }]);
    await flush();
    answers.a1([{ id: 'n1', content: 'sales note', created_at: new Date(NOW).toISOString() }]);
    await flush();
    assert.deepEqual(
      Array.from(doc.querySelectorAll('#agent-notes-list .agent-note-text'), (e) => e.textContent),
      ['support note'],
    );
  });

  await it(t, 'add agent: a creation link the browser cannot open is reported, not followed', async () => {
    const { doc, bridge } = await agentsPage();
    bridge.on('request_managed_bot_agent', { creation_link: 'https://t.me/newbot?start=x', request_id: 'rq1' });
    bridge.on('plugin:shell|open', fail('no browser'));
    await click(doc.querySelector('[data-action="openCreateAgentModal"]'));
    doc.getElementById('create-agent-name').value = 'Closer';
    doc.getElementById('create-agent-username').value = 'closer_bot';
    await click(doc.getElementById('create-agent-submit'));
    assert.deepEqual(toasts(doc), ['Could not open your browser to finish creating the agent.']);
    assert.notEqual(page.app.state.agents.createPollTimer, null, 'the request is still followed');
  });

  await it(t, 'add agent: suggestion until the user types a username, checks, and the sent request', async () => {
    const { doc, bridge, app } = await agentsPage();
    await click(doc.querySelector('[data-action="openCreateAgentModal"]'));
    const name = doc.getElementById('create-agent-name');
    const user = doc.getElementById('create-agent-username');
    const type = (el, v) => {
      el.value = v;
      el.dispatchEvent(new app.win.Event('input', { bubbles: true }));
    };
    type(name, 'Sales Assistant!');
    assert.equal(user.value, 'sales_assistant_bot');
    // Entering the field selects the suggestion whole, so a keystroke replaces it.
    user.focus();
    assert.deepEqual([user.selectionStart, user.selectionEnd], [0, 'sales_assistant_bot'.length]);
    name.focus();
    type(user, '@closer_bot ');
    user.setSelectionRange(3, 3);
    name.focus();
    user.focus();
    assert.deepEqual([user.selectionStart, user.selectionEnd], [3, 3], 'once typed into, the field is left alone');
    type(name, 'Other');
    assert.equal(user.value, '@closer_bot ');
    const submit = doc.getElementById('create-agent-submit');
    const error = doc.getElementById('create-agent-error');
    type(name, ' ');
    await click(submit);
    assert.equal(error.textContent, 'Agent name is required.');
    type(name, 'Closer');
    user.value = ' @ ';
    await click(submit);
    assert.equal(error.textContent, 'Bot username is required.');
    assert.equal(bridge.callsOf('request_managed_bot_agent').length, 0);
    user.value = '@closer_bot';
    bridge.on('request_managed_bot_agent', { creation_link: 'https://t.me/newbot?start=x' });
    await click(submit);
    assert.deepEqual(bridge.callsOf('request_managed_bot_agent')[0].args, {
      name: 'Closer',
      suggestedUsername: 'closer_bot',
      roleSlugs: [],
      confirmQuantityIncrease: false,
    });
    assert.equal(visible(doc.getElementById('modal-create-agent')), false);
    assert.deepEqual(
      bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
      ['https://t.me/newbot?start=x'],
    );
    assert.deepEqual(toasts(doc), ['Follow the Telegram prompts to finish creating your agent.']);
    assert.equal(app.state.agents.createPollTimer, null, 'no request id, no poll');
    // Opening again starts fresh: the suggestion works again.
    await click(doc.querySelector('[data-action="openCreateAgentModal"]'));
    type(name, 'Ada');
    assert.equal(user.value, 'ada_bot');
  });

  await it(t, 'add agent: failure texts shown in the dialog', async () => {
    const cases = [
      ['TELEGRAM_REQUIRED', 'You need to link your Telegram account first. Link Telegram'],
      [
        'QUANTITY_CONFIRM:3:4',
        'This will increase your subscription from 3 to 4 agents. Please confirm on the dashboard.',
      ],
      [
        'QUANTITY_CONFIRM:',
        'This will increase your subscription from ? to ? agents. Please confirm on the dashboard.',
      ],
      ['Username taken', 'Username taken'],
    ];
    for (const [err, shown] of cases) {
      const { doc, bridge } = await agentsPage();
      await click(doc.querySelector('[data-action="openCreateAgentModal"]'));
      doc.getElementById('create-agent-name').value = 'X';
      doc.getElementById('create-agent-username').value = 'x_bot';
      doc.getElementById('create-agent-desc').value = ' helps ';
      await click(doc.querySelector('#modal-create-agent .role-chip[data-role="design"]'));
      bridge.on('request_managed_bot_agent', fail(err));
      await click(doc.getElementById('create-agent-submit'));
      assert.equal(text(doc.getElementById('create-agent-error')), shown);
      assert.ok(visible(doc.getElementById('modal-create-agent')));
      assert.equal(doc.getElementById('create-agent-submit').textContent, 'Create Agent');
      const sent = bridge.callsOf('request_managed_bot_agent')[0].args;
      assert.deepEqual([sent.roleSlugs, sent.functionalityDescriptor], [['design'], 'helps']);
      if (err === 'TELEGRAM_REQUIRED') {
        await click(doc.querySelector('[data-action="agentsLinkTelegram"]'));
        assert.equal(visible(doc.getElementById('modal-create-agent')), false);
        assert.deepEqual(
          bridge.callsOf('plugin:shell|open').map((c) => c.args.path),
          ['https://norvane.app/app/telegram/link'],
        );
      }
      page.close();
      page = null;
    }
  });

  await it(t, 'the creation poll: every 5 s, ends on completion or error, silently after 60 polls', async () => {
    const start = async (replies) => {
      const { doc, bridge, app } = await agentsPage();
      bridge.on('request_managed_bot_agent', { creationLink: 'https://t.me/x', requestId: 'r1' });
      bridge.on('poll_managed_bot_request', replies);
      await click(doc.querySelector('[data-action="openCreateAgentModal"]'));
      doc.getElementById('create-agent-name').value = 'X';
      doc.getElementById('create-agent-username').value = 'x_bot';
      await click(doc.getElementById('create-agent-submit'));
      return { doc, bridge, app, polls: () => bridge.callsOf('poll_managed_bot_request').length };
    };
    const wait = async (ms) => {
      advance(mock.timers, ms, 500);
      await flush();
    };
    let p = await start({ status: 'pending' });
    await wait(4999);
    assert.equal(p.polls(), 0);
    await wait(1);
    assert.equal(p.polls(), 1);
    assert.deepEqual(p.bridge.callsOf('poll_managed_bot_request')[0].args, { requestId: 'r1' });
    await wait(400_000);
    assert.equal(p.polls(), 60);
    assert.equal(p.app.state.agents.createPollTimer, null);
    assert.deepEqual(toasts(p.doc), []);
    page.close();

    const outcomes = [
      [{ status: 'completed' }, 'New agent created and ready!', 'success'],
      [{ status: 'pending', team_agent: { id: 'a9' } }, 'New agent created and ready!', 'success'],
      [{ status: 'error' }, 'Agent creation failed: Unknown error', 'error'],
      [{ status: 'error', error_message: 'Bot name taken' }, 'Agent creation failed: Bot name taken', 'error'],
    ];
    for (const [reply, toast, level] of outcomes) {
      let n = 0;
      p = await start(() => (++n < 3 ? (n === 1 ? { fail: 'Network error' } : { status: 'pending' }) : reply));
      await wait(5000);
      assert.deepEqual(toasts(p.doc), [], 'a failure and a pending reply keep polling');
      await wait(10_000);
      assert.equal(p.polls(), 3);
      assert.deepEqual(toasts(p.doc), [toast]);
      assert.ok(p.doc.querySelector('.notif').classList.contains(level));
      await wait(30_000);
      assert.equal(p.polls(), 3, 'stopped');
      if (level === 'success') assert.equal(p.bridge.callsOf('list_team_agents').length, 1);
      page.close();
      page = null;
    }
  });
});
