import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePage } from '../test-support/page.js';

test('screens reach each other under the names they call', async (t) => {
  const cases = [
    { wanted: 'openPage', given: 'pagesOpen', args: ['p-1', { collapseList: true }] },
    { wanted: 'openRunbook', given: 'runbooksOpenFromNav', args: ['rb-1'] },
  ];
  for (const c of cases) {
    await t.test(`${c.wanted} goes to ${c.given}`, () => {
      const page = makePage();
      try {
        const calls = [];
        page.app.hooks[c.given] = (...args) => calls.push(args);
        page.app.hooks[c.wanted](...c.args);
        assert.deepEqual(calls, [c.args]);
      } finally {
        page.close?.();
      }
    });
  }
});
