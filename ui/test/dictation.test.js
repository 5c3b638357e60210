import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDictation, dictationAvailable, transcriptOf } from '../src/kit/dictation.js';
import { fakeRecognition } from '../test-support/fake-recognition.js';

function appWith(win) {
  const warnings = [];
  return { app: { win, log: { warn: (t) => warnings.push(t) } }, warnings };
}

test('dictation is offered only where the web view recognises speech', () => {
  const { FakeRecognition } = fakeRecognition();
  const cases = [
    ['standard name', { SpeechRecognition: FakeRecognition }, true],
    ['prefixed name', { webkitSpeechRecognition: FakeRecognition }, true],
    ['neither', {}, false],
    ['not a constructor', { SpeechRecognition: {} }, false],
  ];
  for (const [name, win, offered] of cases) assert.equal(dictationAvailable({ win }), offered, name);
});

test('a result event gives its final transcripts from its result index on, trimmed', () => {
  const r = (transcript, isFinal = true) => Object.assign([{ transcript }], { isFinal });
  const cases = [
    ['one result', { resultIndex: 0, results: [r(' hello ')] }, 'hello'],
    ['earlier results skipped', { resultIndex: 1, results: [r('old '), r('new '), r('words')] }, 'new words'],
    ['interim results left out', { resultIndex: 0, results: [r('keep '), r('maybe', false)] }, 'keep'],
    ['nothing heard', { resultIndex: 0, results: [r('   ')] }, ''],
    ['no results', {}, ''],
  ];
  for (const [name, event, text] of cases) assert.equal(transcriptOf(event), text, name);
});

test('a dictation controller', async (t) => {
  await t.test('starts one recogniser in the web view language, hands over what it hears, ends once', () => {
    const { FakeRecognition, made } = fakeRecognition();
    const { app } = appWith({ SpeechRecognition: FakeRecognition, navigator: { language: 'de-DE' } });
    const heard = [];
    const states = [];
    const d = createDictation(app, {
      continuous: true,
      onText: (x) => heard.push(x),
      onChange: (on) => states.push(on),
    });
    assert.equal(d.toggle(), true);
    d.start();
    assert.equal(made.length, 1, 'a second start while listening makes no second recogniser');
    const [rec] = made;
    assert.deepEqual([rec.lang, rec.continuous, rec.interimResults, rec.started], ['de-DE', true, false, true]);
    rec.hear([['first words ']]);
    rec.hear([['  ']]);
    rec.hear([['first words'], ['and more', true]], 1);
    d.toggle();
    assert.equal(rec.stopped, 1, 'the second press stops it');
    assert.equal(d.running, true, 'until the recogniser ends, what it still hears arrives');
    rec.hear([['last bit']]);
    rec.end();
    rec.fail();
    assert.deepEqual(heard, ['first words', 'and more', 'last bit']);
    assert.deepEqual(states, [true, false]);
    assert.equal(d.running, false);
  });

  await t.test('one utterance by default, en-US when the web view names no language', () => {
    const { FakeRecognition, made } = fakeRecognition();
    const { app } = appWith({ webkitSpeechRecognition: FakeRecognition, navigator: {} });
    createDictation(app).start();
    assert.deepEqual([made[0].lang, made[0].continuous], ['en-US', false]);
  });

  await t.test('an error ends it and the next press starts a new one', () => {
    const { FakeRecognition, made } = fakeRecognition();
    const { app } = appWith({ SpeechRecognition: FakeRecognition, navigator: {} });
    const states = [];
    const d = createDictation(app, { onChange: (on) => states.push(on) });
    d.start();
    made[0].fail();
    made[0].end();
    d.toggle();
    assert.equal(made.length, 2);
    assert.deepEqual(states, [true, false, true]);
  });

  await t.test('cancel ends at once and drops what it still hears', () => {
    const { FakeRecognition, made } = fakeRecognition();
    const { app } = appWith({ SpeechRecognition: FakeRecognition, navigator: {} });
    const heard = [];
    const states = [];
    const d = createDictation(app, { onText: (x) => heard.push(x), onChange: (on) => states.push(on) });
    d.start();
    d.cancel();
    made[0].hear([['too late']]);
    made[0].end();
    assert.deepEqual([heard, states, made[0].aborted, d.running], [[], [true, false], 1, false]);
  });

  await t.test('a recogniser that cannot start leaves the controller idle', () => {
    const { FakeRecognition } = fakeRecognition({ failStart: true });
    const { app, warnings } = appWith({ SpeechRecognition: FakeRecognition, navigator: {} });
    const states = [];
    const d = createDictation(app, { onChange: (on) => states.push(on) });
    assert.equal(d.start(), false);
    assert.deepEqual([states, d.running], [[false], false]);
    assert.equal(warnings.length, 1);
  });

  await t.test('without speech recognition nothing starts', () => {
    const { app } = appWith({});
    const states = [];
    const d = createDictation(app, { onChange: (on) => states.push(on) });
    assert.equal(d.toggle(), false);
    d.stop();
    d.cancel();
    assert.deepEqual(states, []);
  });
});
