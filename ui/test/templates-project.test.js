import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { selectedApps, defaultChoices, iconHtml } from '../src/templates/project-templates.js';
import { makePage, flush, signIn, NOW, pageTest } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';
import { switchPanel } from '../src/spine/frame.js';

let page;
const it = pageTest;
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
const toasts = () => Array.from(page.doc.querySelectorAll('.notif-text'), (e) => e.textContent);
const $ = (sel) => page.doc.querySelector(sel);
const $$ = (sel) => Array.from(page.doc.querySelectorAll(sel));
const reply = (status, json) => ({ status, json });
async function click(el) {
  assert.ok(el, 'element to click exists');
  el.click();
  await flush();
}

const TPL = {
  id: 'tp1',
  name: 'Launch',
  icon: 'bi-rocket',
  summary: 'Ship it',
  starter_prompt: 'Plan the launch',
  required_apps: [
    { slug: 'Slack', name: 'Slack' },
    { slug: 'gone', name: 'Gone', missing: true },
  ],
  app_groups: [
    {
      id: 'g1',
      label: 'CRM',
      required: true,
      options: [
        { slug: 'x', missing: true },
        { slug: 'SLACK', name: 'Slack again' },
        { slug: 'hub', name: 'Hub' },
      ],
    },
    { id: 'g2', label: 'Docs', required: false, options: [{ slug: 'none', missing: true }] },
  ],
};

test('project templates: derived values', () => {
  assert.deepEqual(defaultChoices(TPL), { g1: 'SLACK' });
  assert.deepEqual(
    selectedApps(TPL, defaultChoices(TPL)),
    ['slack'],
    'a required app chosen again is sent once; an all-missing group adds nothing',
  );
  assert.deepEqual(selectedApps(TPL, { g1: 'hub' }), ['slack', 'hub']);
  const icons = [
    ['', 'bi-easel'],
    ['bi-rocket', 'bi-rocket'],
    ['🚀', '🚀'],
  ];
  for (const [icon, want] of icons) assert.ok(iconHtml(icon).includes(want), icon);
  assert.ok(!iconHtml('<b>').includes('<b>'));
});

async function templatesPage({
  wizard = true,
  catalogue = reply(200, { categories: [{ name: 'Work', templates: [TPL] }], projectWizard: wizard }),
} = {}) {
  page = makePage();
  signIn(page.app);
  page.bridge.on('project_templates_request', catalogue);
  page.bridge.on('list_composio_toolkits', [{ slug: 'hub', is_connected: true }]);
  page.bridge.on('projects_request', reply(200, { project: { id: 'pr1' } }));
  page.bridge.on('quick_chat_request', reply(200, { conversation: { id: 'c1' } }));
  const ok = await page.app.screens.templates.load();
  return ok;
}

test('project templates: loading, browsing and starting', async (t) => {
  await it(t, 'a failed catalogue load reports it so the chat retries', async () => {
    assert.equal(await templatesPage({ catalogue: reply(500, {}) }), false);
  });

  await it(
    t,
    'browse shows cards with up to six app chips; a card opens its preflight with the first available options',
    async () => {
      assert.equal(await templatesPage(), true);
      await page.app.screens.templates.openBrowse();
      await flush();
      assert.equal(text($('.pjt-dialog h3')), 'Project templates');
      assert.deepEqual(
        $$('.rb-tcard .rb-app').map((e) => text(e)),
        ['Slack Connect', 'Gone Unavailable', 'x Unavailable', 'Slack again Connect', 'Hub', 'none Unavailable'],
      );
      await click($('.rb-tcard'));
      assert.equal($('#pjt-prompt').value, 'Plan the launch');
      const radios = $$('.pjt-group')[0].querySelectorAll('input');
      assert.deepEqual(
        Array.from(radios, (r) => r.checked),
        [false, true, false],
      );
      assert.match(text($$('.pjt-option')[2]), /connected/);
    },
  );

  await it(t, 'start: a 2500-character prompt is whole in the chat and cut to 2000 in the project', async () => {
    await templatesPage();
    page.app.screens.templates.openBrowse();
    await flush();
    await click($('.rb-tcard'));
    await click($$('.pjt-option')[2]);
    const long = 'p'.repeat(2500);
    $('#pjt-prompt').value = `  ${long}  `;
    await click($('#pjt-start'));
    assert.deepEqual(page.bridge.callsOf('projects_request')[0].args.args.body, {
      name: 'Launch',
      description: 'p'.repeat(2000),
    });
    assert.deepEqual(page.bridge.callsOf('quick_chat_request')[0].args.args.body, {
      agent_id: 'project-creation',
      agent_context: {
        projectId: 'pr1',
        prefill: { templateId: 'tp1', starterPrompt: long, selectedApps: ['slack', 'hub'] },
      },
      title: 'Template: Launch',
      surface: 'desktop',
    });
    assert.equal($('#pjt-dialog'), null);
    assert.equal(page.app.state.panel, 'quickChat');
  });

  await it(t, 'start refusals and failures', async () => {
    const cases = [
      [false, 'x', null, 'Project creation is not enabled yet.'],
      [true, '   ', null, 'Add a starter prompt first.'],
      [true, 'go', reply(200, {}), 'Could not create the project.'],
      [true, 'go', fail('offline'), 'offline'],
    ];
    for (const [wizard, prompt, projectReply, toast] of cases) {
      await templatesPage({ wizard });
      if (projectReply) page.bridge.on('projects_request', projectReply);
      page.app.screens.templates.openBrowse();
      await flush();
      await click($('.rb-tcard'));
      $('#pjt-prompt').value = prompt;
      const btn = $('#pjt-start');
      btn.disabled = false;
      await click(btn);
      assert.deepEqual(toasts(), [toast], toast);
      if (wizard && projectReply) assert.equal(text($('#pjt-start')), 'Start project');
      page.close();
    }
    page = null;
  });

  // The service's projects as a list: a failed chat start must leave neither a stray project nor,
  // after a retry, a second one.
  await it(t, 'a chat that does not start leaves no project behind, and a retry makes no second one', async () => {
    for (const removable of [true, false]) {
      await templatesPage();
      const projects = [];
      page.bridge.on('projects_request', ({ args }) => {
        if (args.method === 'POST') {
          projects.push(`pr${projects.length + 1}`);
          return reply(200, { project: { id: projects.at(-1) } });
        }
        if (!removable) return reply(500, { error: 'busy' });
        projects.splice(projects.indexOf(args.path.split('/').pop()), 1);
        return reply(200, {});
      });
      page.bridge.once('quick_chat_request', fail('chat is down'));
      page.bridge.on('quick_chat_request', reply(200, { conversation: { id: 'c1' } }));
      page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
      page.app.screens.templates.openBrowse();
      await flush();
      await click($('.rb-tcard'));
      await click($('#pjt-start'));
      assert.deepEqual(toasts(), ['chat is down']);
      assert.deepEqual(projects, removable ? [] : ['pr1'], 'removed, or kept for the retry');
      if (removable)
        assert.deepEqual(page.bridge.callsOf('projects_request').at(-1).args.args, {
          method: 'DELETE',
          path: '/app/projects/pr1',
          body: { deleteItems: [] },
        });
      await click($('#pjt-start'));
      assert.equal(projects.length, 1, `one project after the retry (${removable ? 'removed' : 'kept'})`);
      assert.equal(
        page.bridge.callsOf('quick_chat_request').at(1).args.args.body.agent_context.projectId,
        projects[0],
        "the retry's chat is for it",
      );
      assert.equal($('#pjt-dialog'), null);
      page.close();
    }
    page = null;
  });

  await it(t, "the project's chat is taken by the Chats screen as handed over, not fetched again", async () => {
    await templatesPage();
    page.bridge.on('quick_chat_request', ({ args }) => {
      if (args.method === 'POST') return reply(200, { conversation: { id: 'c1', agent_id: 'project-creation' } });
      if (args.path.startsWith('/app/quick-chat/conversations?')) return new Promise(() => {});
      return reply(200, { messages: [{ role: 'assistant', content: 'fetched' }] });
    });
    page.bridge.on('quick_chat_stream', () => new Promise(() => {}));
    page.app.screens.templates.openBrowse();
    await flush();
    await click($('.rb-tcard'));
    await click($('#pjt-start'));
    const fetched = page.bridge
      .callsOf('quick_chat_request')
      .map((c) => c.args.args)
      .filter((a) => a.method === 'GET' && !a.path.includes('?'));
    assert.deepEqual(fetched, [], 'the conversation is not fetched');
    const qc = page.app.state.chat;
    assert.equal(qc.conversationId, 'c1');
    assert.deepEqual(
      qc.messages.map((m) => m.role),
      ['user', 'assistant'],
    );
    assert.deepEqual(qc.conversations.find((c) => c.id === 'c1').agent_context, { projectId: 'pr1' });
    assert.ok($('#qc-history-list [data-conv-id="c1"] .bi-folder-fill'));
  });

  await it(t, 'a connection completing redraws the preflight and keeps the typed prompt', async () => {
    await templatesPage();
    page.app.screens.templates.openBrowse();
    await flush();
    await click($('.rb-tcard'));
    $('#pjt-prompt').value = 'my own words';
    page.app.state.connections.toolkits = [{ slug: 'slack', is_connected: true }];
    page.app.screens.templates.appConnected();
    assert.equal($('#pjt-prompt').value, 'my own words');
    assert.ok($$('.rb-app .bi-check-circle-fill').length >= 1);
  });
});

test('project templates: the chat composer button', async (t) => {
  const loads = () => page.bridge.callsOf('project_templates_request').length;
  const wrap = () => $('#qc-projtmpl-wrap');
  const shown = (el) => !!el && !el.classList.contains('hidden');
  async function chatScreen(catalogue) {
    page = makePage();
    signIn(page.app);
    page.bridge.on('project_templates_request', catalogue);
    page.bridge.on('quick_chat_request', reply(200, { conversations: [] }));
    switchPanel(page.app, 'quickChat');
    await flush();
  }

  await it(
    t,
    'the first drawing of the composer loads the catalogue once; the button opens the quick menu',
    async () => {
      await chatScreen(reply(200, { categories: [{ name: 'Work', templates: [TPL] }], projectWizard: true }));
      assert.equal(loads(), 1);
      assert.ok(shown(wrap()));
      switchPanel(page.app, 'inbox');
      switchPanel(page.app, 'quickChat');
      await flush();
      assert.equal(loads(), 1, 'once per page load');
      assert.ok(shown(wrap()), 'drawn again with the button');
      await click($('#quick-chat-proj-tmpl-btn'));
      assert.ok(shown($('#pjt-quick-menu')));
      assert.deepEqual($$('#pjt-quick-menu .pjt-quick-item').map(text), ['Launch', 'Browse all templates']);
      await click($('#qc-messages'));
      assert.ok(!shown($('#pjt-quick-menu')), 'a click outside closes the menu');
      await click($('#quick-chat-proj-tmpl-btn'));
      await click($('.pjt-quick-item[data-action="pjtOpenPreflight"]'));
      assert.ok($('#pjt-dialog'));
      $('#pjt-prompt').dispatchEvent(new page.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      assert.equal($('#pjt-dialog'), null, 'Escape closes the dialog');
    },
  );

  await it(t, 'after a failed load the button stays hidden and the next drawing asks again', async () => {
    await chatScreen(reply(500, {}));
    assert.equal(loads(), 1);
    assert.ok(!shown(wrap()));
    page.bridge.on('project_templates_request', reply(200, { categories: [] }));
    switchPanel(page.app, 'inbox');
    switchPanel(page.app, 'quickChat');
    await flush();
    assert.equal(loads(), 2);
    assert.ok(shown(wrap()));
  });
});
