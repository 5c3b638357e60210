// A stand-in for the web view's recogniser: records how it was set up and lets the test speak.
export function fakeRecognition({ failStart = false } = {}) {
  const made = [];
  class FakeRecognition {
    constructor() {
      this.started = false;
      this.stopped = 0;
      this.aborted = 0;
      made.push(this);
    }

    start() {
      if (failStart) throw new Error('not-allowed');
      this.started = true;
    }

    stop() {
      this.stopped += 1;
    }

    abort() {
      this.aborted += 1;
    }

    // results: [[transcript, isFinal], ...], from `from` on.
    hear(results, from = 0) {
      const list = results.map(([transcript, isFinal = true]) => Object.assign([{ transcript }], { isFinal }));
      this.onresult?.({ resultIndex: from, results: list });
    }

    end() {
      this.onend?.();
    }

    fail() {
      this.onerror?.({ error: 'network' });
    }
  }
  return { FakeRecognition, made };
}
