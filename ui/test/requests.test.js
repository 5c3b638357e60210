import { test } from 'node:test';
import assert from 'node:assert/strict';
import { familyRequest, FAMILIES, isAuthError } from '../src/kit/requests.js';
import { makePage, signIn } from '../test-support/page.js';
import { fail } from '../test-support/fake-bridge.js';

async function run(family, reply, { method = 'GET', path = '/app/x', body } = {}) {
  const { app, bridge, close } = makePage();
  signIn(app);
  bridge.on(FAMILIES[family].command, reply);
  bridge.on('desktop_auth_refresh', fail('Network error: offline'));
  try {
    const value = await familyRequest(app, family, method, path, body);
    return { value, calls: bridge.callsOf(FAMILIES[family].command) };
  } catch (error) {
    return { error, calls: bridge.callsOf(FAMILIES[family].command) };
  } finally {
    close();
  }
}

const failureShape = (e) => ({ message: e.message, status: e.status, body: e.body, notEnabled: e.notEnabled });

test('request helpers: replies of 400 and more are failures', async (t) => {
  const withError = { status: 404, json: { error: 'Task not found' } };
  const bare404 = { status: 404, json: {} };
  const cases = [
    [
      'tasks: message, status and body',
      'tasks',
      withError,
      { message: 'Task not found', status: 404, body: { error: 'Task not found' }, notEnabled: undefined },
    ],
    [
      'tidelist: no error text gives HTTP <status>',
      'tidelist',
      { status: 500, json: {} },
      { message: 'HTTP 500', status: 500, body: {}, notEnabled: undefined },
    ],
    [
      'quick chat carries the status only',
      'quickChat',
      withError,
      { message: 'Task not found', status: 404, body: undefined, notEnabled: undefined },
    ],
    [
      'runbooks: a body that is not JSON reads as {}',
      'runbooks',
      { status: 502, json: {} },
      { message: 'HTTP 502', status: 502, body: {}, notEnabled: undefined },
    ],
    [
      'pages: message only',
      'pages',
      bare404,
      { message: 'HTTP 404', status: undefined, body: undefined, notEnabled: undefined },
    ],
    [
      'stash: an empty error text falls back',
      'stash',
      { status: 400, json: { error: '' } },
      { message: 'HTTP 400', status: undefined, body: undefined, notEnabled: undefined },
    ],
    [
      'phone: 404 is not_enabled whatever the body says',
      'phone',
      withError,
      { message: 'not_enabled', status: undefined, body: undefined, notEnabled: true },
    ],
    [
      'notification e-mails: 404 is not_enabled',
      'notificationEmails',
      bare404,
      { message: 'not_enabled', status: undefined, body: undefined, notEnabled: true },
    ],
    [
      'phone: other failures keep their text',
      'phone',
      { status: 409, json: { error: 'taken' } },
      { message: 'taken', status: undefined, body: undefined, notEnabled: undefined },
    ],
    [
      'themes: 404 is a plain failure',
      'theme',
      bare404,
      { message: 'HTTP 404', status: undefined, body: undefined, notEnabled: undefined },
    ],
  ];
  for (const [name, family, reply, want] of cases) {
    await t.test(name, async () => {
      const { error } = await run(family, reply);
      assert.ok(error, 'expected a failure');
      assert.deepEqual(failureShape(error), want);
    });
  }
});

test('request helpers: successful replies', async (t) => {
  const cases = [
    ['the reply JSON as it came', 'tasks', { status: 200, json: { tasks: [1] } }, { tasks: [1] }],
    ['a 304 is still a success', 'pages', { status: 304, json: {} }, {}],
    ['runbook templates: an empty reply gives {}', 'runbookTemplates', { status: 200, json: null }, {}],
    ['project templates: an empty reply gives {}', 'projectTemplates', { status: 204, json: '' }, {}],
    ['other families pass an empty reply on', 'mailboxes', { status: 200, json: null }, null],
  ];
  for (const [name, family, reply, want] of cases) {
    await t.test(name, async () => assert.deepEqual((await run(family, reply)).value, want));
  }
});

test('request helpers: what goes to the command', async (t) => {
  const cases = [
    [
      'a body when given',
      'tasks',
      { method: 'POST', path: '/app/tasks', body: { title: 'x' } },
      { method: 'POST', path: '/app/tasks', body: { title: 'x' } },
    ],
    [
      'no body key when none is given',
      'projects',
      { method: 'GET', path: '/app/projects?q=a%20b' },
      { method: 'GET', path: '/app/projects?q=a%20b' },
    ],
    [
      'tidelist never sends a body',
      'tidelist',
      { method: 'POST', path: '/app/tidelist/read', body: { ids: [1] } },
      { method: 'POST', path: '/app/tidelist/read' },
    ],
    [
      'runbook templates never send a body',
      'runbookTemplates',
      { method: 'POST', path: '/app/runbook-templates', body: {} },
      { method: 'POST', path: '/app/runbook-templates' },
    ],
  ];
  for (const [name, family, req, want] of cases) {
    await t.test(name, async () => {
      const { calls } = await run(family, { status: 200, json: {} }, req);
      assert.deepEqual(calls[0].args, { args: want });
    });
  }
});

test('request helpers: command failures', async (t) => {
  const cases = [
    ['wrapping families give an Error with the command text', 'pages', true],
    ['unchanged families pass the rejection on', 'mcpServers', true],
  ];
  for (const [name, family] of cases) {
    await t.test(name, async () => {
      const { error } = await run(family, fail('Refusing to proxy path with parent-directory segments'));
      assert.ok(error instanceof Error);
      assert.equal(error.message, 'Refusing to proxy path with parent-directory segments');
    });
  }
  await t.test('retrying families try once more after a refresh; others do not', async () => {
    for (const [family, expected] of [
      ['tasks', 2],
      ['desktopTakeover', 2],
      ['pages', 1],
      ['phone', 1],
    ]) {
      const { app, bridge, close } = makePage();
      signIn(app);
      bridge.on(FAMILIES[family].command, { status: 401, json: {} });
      bridge.on('desktop_auth_refresh', { access_token: 'a2', refresh_token: 'r2' });
      await assert.rejects(familyRequest(app, family, 'GET', '/app/x'));
      assert.equal(bridge.callsOf(FAMILIES[family].command).length, expected, family);
      close();
    }
  });
});

test('isAuthError', async (t) => {
  const cases = [
    ['nothing', null, false],
    ['numeric status 401', { status: 401, message: 'whatever' }, true],
    ['numeric status 403', { status: 403 }, true],
    ['numeric status 404 ignores the text', { status: 404, message: 'not_authenticated' }, false],
    ['HTTP 401 text', new Error('API error: HTTP 401'), true],
    ['HTTP 4010 is not 401', new Error('HTTP 4010'), false],
    ['a bare 403 word', 'failed with 403', true],
    ['401 inside a longer number', 'id 14013', false],
    ['not_authenticated', new Error('not_authenticated'), true],
    ['Unauthorized in any case', 'UNAUTHORIZED', true],
    ['a network error', new Error('Network error: timeout'), false],
  ];
  for (const [name, failure, want] of cases) {
    await t.test(name, () => assert.equal(isAuthError(failure), want));
  }
});
