import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { switchPanel } from '../src/spine/frame.js';
import { mentionQuery } from '../src/chat/mentions.js';
import { readComposer } from '../src/chat/chat.js';
import { makePage, flush, advance, signIn, NOW, pageTest } from '../test-support/page.js';
import { deferred } from '../test-support/fake-bridge.js';

let page;
const it = pageTest;

const ok = (json) => ({ status: 200, json });
const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

test('mentions: the query before the caret', () => {
  const cases = [
    ['@', 1, ''],
    ['hi @pl', 6, 'pl'],
    ['hi\u00a0@pl', 6, 'pl'],
    ['mail@x', 6, null],
    ['@' + 'a'.repeat(40), 41, 'a'.repeat(40)],
    ['@' + 'a'.repeat(41), 42, null],
    ['no at', 5, null],
    ['@ab cd', 6, 'ab cd'],
    ['@ab\ncd', 6, null],
    ['x @ab', 3, ''],
  ];
  for (const [s, caret, want] of cases) assert.equal(mentionQuery(s, caret)?.query ?? null, want, JSON.stringify(s));
});

// Types `value` into the composer with the caret at its end and runs the input step.
function type(p, value) {
  const input = p.doc.getElementById('qc-input');
  let node = input.lastChild;
  if (!node || node.nodeType !== 3) {
    node = p.doc.createTextNode('');
    input.appendChild(node);
  }
  node.nodeValue += value;
  const r = p.doc.createRange();
  r.setStart(node, node.nodeValue.length);
  r.collapse(true);
  const sel = p.win.getSelection();
  sel.removeAllRanges();
  sel.addRange(r);
  input.dispatchEvent(new p.win.Event('input', { bubbles: true }));
}
const key = (p, k) =>
  p.doc
    .getElementById('qc-input')
    .dispatchEvent(new p.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

async function mentionPage(reply) {
  page = makePage();
  signIn(page.app);
  const searches = [];
  page.bridge.on('quick_chat_request', ({ args }) => {
    if (!args.path.startsWith('/app/quick-chat/mentions')) return ok({ conversations: [] });
    searches.push(args.path);
    return typeof reply === 'function' ? reply(args) : reply;
  });
  switchPanel(page.app, 'quickChat');
  return { ...page, searches };
}
const results = ok({
  recent: true,
  results: [
    { type: 'page', id: 'pg1', label: 'Plan [v2]', sublabel: 'Launch' },
    { type: 'task', id: 't1', label: 'Fix' },
  ],
});

test('mentions: the menu', async (t) => {
  await it(t, 'one search 140 ms after the last key; rows with the Recent heading; Enter picks a chip', async () => {
    const p = await mentionPage(results);
    type(p, 'see @p');
    assert.equal(text(p.doc.getElementById('qc-mention-list')), 'Searching…');
    advance(mock.timers, 100);
    type(p, 'l');
    advance(mock.timers, 100);
    assert.equal(p.searches.length, 0);
    advance(mock.timers, 60);
    await flush();
    assert.deepEqual(p.searches, ['/app/quick-chat/mentions?types=task,page,file,repo,stash&q=pl']);
    assert.equal(text(p.doc.querySelector('.qc-mention-heading')), 'Recent');
    assert.deepEqual(Array.from(p.doc.querySelectorAll('.qc-mention-row'), text), [
      'Plan [v2]Page · Launch',
      'FixTask',
    ]);
    key(p, 'ArrowUp');
    assert.ok(p.doc.querySelectorAll('.qc-mention-row')[1].classList.contains('active'), 'wraps around');
    key(p, 'ArrowDown');
    key(p, 'Enter');
    const input = p.doc.getElementById('qc-input');
    assert.deepEqual(readComposer(input), {
      text: 'see @[Page: Plan v2] ',
      mentions: [{ type: 'page', id: 'pg1', label: 'Plan v2' }],
    });
    assert.ok(p.doc.getElementById('qc-mention-menu').classList.contains('hidden'));
    assert.equal(p.bridge.callsOf('quick_chat_stream').length, 0, 'Enter picked, it did not send');
  });

  await it(t, 'an "@" after a letter opens nothing; no results or a failure close the menu', async () => {
    const p = await mentionPage({ fail: 'down' });
    type(p, 'mail@x');
    advance(mock.timers, 200);
    await flush();
    assert.equal(p.searches.length, 0);
    type(p, ' @q');
    advance(mock.timers, 200);
    await flush();
    assert.equal(p.searches.length, 1);
    assert.ok(p.doc.getElementById('qc-mention-menu').classList.contains('hidden'));
  });

  await it(t, 'a stale reply is dropped', async () => {
    const replies = [];
    const p = await mentionPage(() => {
      const d = deferred();
      replies.push(d);
      return d.promise;
    });
    type(p, '@a');
    advance(mock.timers, 150);
    type(p, 'b');
    advance(mock.timers, 150);
    replies[1].resolve(ok({ results: [{ type: 'task', id: 'new', label: 'New' }] }));
    await flush();
    replies[0].resolve(results);
    await flush();
    assert.deepEqual(Array.from(p.doc.querySelectorAll('.qc-mention-row'), text), ['NewTask']);
  });

  await it(t, 'two Backspaces after a chip remove it; typing between them disarms it', async () => {
    const p = await mentionPage(results);
    const input = p.doc.getElementById('qc-input');
    input.innerHTML =
      '<span class="qc-chip" contenteditable="false" data-type="task" data-id="t1" data-label="Fix">Fix</span>';
    const caretAfterChip = () => {
      const r = p.doc.createRange();
      r.setStart(input, 1);
      r.collapse(true);
      p.win.getSelection().removeAllRanges();
      p.win.getSelection().addRange(r);
    };
    caretAfterChip();
    key(p, 'Backspace');
    const chip = input.querySelector('.qc-chip');
    assert.ok(chip.classList.contains('armed'));
    input.dispatchEvent(new p.win.Event('input', { bubbles: true }));
    assert.ok(!chip.classList.contains('armed'), 'input disarms');
    caretAfterChip();
    key(p, 'Backspace');
    key(p, 'Backspace');
    assert.equal(input.querySelector('.qc-chip'), null);
  });
});
