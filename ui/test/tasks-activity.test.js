import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { openActivity } from '../src/tasks/activity.js';
import { costText, modelStore } from '../src/kit/models.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { taskService } from '../test-support/task-service.js';

test('cost texts of the activity panel', () => {
  assert.deepEqual([2500, 0, 125_000, -5, 10_000].map(costText), ['$0.0025', 'Free', '$0.13', 'Free', '$0.01']);
});

let page;
const it = pageTest;

// The panel's model line is the shared chip: the catalogue's name once it has loaded, else the id's
// last part (the whole id when that part is empty); its tooltip the id.
test("the activity panel's model chip", async (t) => {
  const cases = [
    ['the catalogue name once loaded', 'openai/gpt-x', [{ id: 'openai/gpt-x', name: 'GPT X' }], 'GPT X'],
    ['the last part before the catalogue loads', 'openai/gpt-x', null, 'gpt-x'],
    ['a plain id as it is', 'plain', null, 'plain'],
    ['a trailing slash keeps the whole id', 'trailing/', null, 'trailing/'],
  ];
  for (const [name, model, catalog, shown] of cases) {
    await it(t, name, async () => {
      page = makePage();
      signIn(page.app);
      if (catalog) Object.assign(modelStore(page.app), { catalog, loaded: true });
      taskService(page.bridge, {
        'GET /app/tasks/T1/activity': { activity: [], running: false, model, cost_micros: 2500 },
      });
      await openActivity(page.app, 'T1');
      const chip = page.doc.querySelector('#task-activity .act-model .qc-model-chip');
      assert.equal(chip.lastChild.textContent, shown, 'the name after the icon');
      assert.equal(chip.title, `Model: ${model}`);
      assert.ok(chip.querySelector('.qc-provider-icon, .qc-provider-chip'), "with the provider's icon");
    });
  }
});

test('activity panel', async (t) => {
  await it(t, 'a live run that has just ended shows Ended after the first read and stops polling', async () => {
    page = makePage();
    signIn(page.app);
    const svc = taskService(page.bridge, {
      'GET /app/tasks/T1/activity': {
        activity: [
          { t: 't', x: 'web_search' },
          { t: 'p', x: 'Reading' },
          { t: 'r', x: 'Thinking' },
        ],
        running: false,
        model: 'a/b',
        cost_micros: 2500,
      },
    });
    await openActivity(page.app, 'T1');
    const root = page.doc.getElementById('task-activity');
    assert.equal(root.querySelector('.act-badge').textContent, 'Ended');
    assert.equal(root.querySelector('.act-tool').textContent.trim(), 'Web search');
    assert.equal(root.querySelector('.act-end').textContent, 'Done');
    assert.equal(root.querySelector('.qc-cost-pill').textContent, '$0.0025');
    advance(mock.timers, 10_000);
    await flush();
    assert.equal(svc.requests.length, 1);
  });

  await it(t, 'a live run polls every 2.5 s while running; a past run reads once with its id', async () => {
    page = makePage();
    signIn(page.app);
    let running = true;
    const svc = taskService(page.bridge, { 'GET /app/tasks/T1/activity': () => ({ activity: [], running }) });
    await openActivity(page.app, 'T1');
    assert.equal(page.doc.querySelector('.act-body').textContent.includes('Norvane is starting up…'), true);
    advance(mock.timers, 2500);
    await flush();
    assert.equal(svc.requests.length, 2);
    running = false;
    advance(mock.timers, 2500);
    await flush();
    advance(mock.timers, 5000);
    await flush();
    assert.equal(svc.requests.length, 3);
    await openActivity(page.app, 'T1', 'run 9');
    assert.equal(svc.requests.at(-1).path, '/app/tasks/T1/activity?runId=run%209');
    assert.equal(page.doc.querySelector('.act-body').textContent.includes('No activity recorded for this run.'), true);
  });
});
