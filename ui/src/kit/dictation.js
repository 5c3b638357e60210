// Dictation through the web view's speech recognition. A screen offers its dictation button only
// when `dictationAvailable` says so; one controller runs at most one recogniser at a time.
//
//   const dictation = createDictation(app, {
//     continuous: true, onText: (t) => insert(t), onChange: (on) => paint(on),
//   });
//   dictation.toggle();   // starts, or stops the running recogniser
//   dictation.stop();     // when the editor closes (what it still hears arrives)
//   dictation.cancel();   // ends at once, dropping what it still hears
//
// onText receives the trimmed final transcript of each result event (never empty); onChange(true)
// runs when listening starts, onChange(false) when it ends, fails or cannot start.

const recogniserOf = (win) => win?.SpeechRecognition ?? win?.webkitSpeechRecognition ?? null;

export const dictationAvailable = (app) => typeof recogniserOf(app.win) === 'function';

// The final transcripts of the results this event brings, joined and trimmed.
export function transcriptOf(event) {
  const results = event?.results;
  if (!results) return '';
  let text = '';
  for (let i = Number(event.resultIndex) || 0; i < results.length; i++) {
    const r = results[i];
    if (r && r.isFinal !== false) text += r[0]?.transcript ?? '';
  }
  return text.trim();
}

export function createDictation(app, { continuous = false, onText = () => {}, onChange = () => {} } = {}) {
  let rec = null;

  const finish = (which) => {
    if (rec !== which) return;
    rec = null;
    onChange(false);
  };

  function start() {
    if (rec) return true;
    const Recognition = recogniserOf(app.win);
    if (typeof Recognition !== 'function') return false;
    let r;
    try {
      r = new Recognition();
      r.lang = app.win.navigator?.language || 'en-US';
      r.continuous = continuous;
      r.interimResults = false;
      r.onresult = (e) => {
        if (rec !== r) return;
        const text = transcriptOf(e);
        if (text) onText(text);
      };
      r.onerror = () => finish(r);
      r.onend = () => finish(r);
      rec = r;
      r.start();
      onChange(true);
      return true;
    } catch (err) {
      app.log.warn(`Dictation could not start: ${err?.message ?? err}`);
      rec = null;
      onChange(false);
      return false;
    }
  }

  // A stopped recogniser still delivers the utterance it heard; its end clears the state.
  function stop() {
    if (!rec) return;
    try {
      rec.stop();
    } catch {
      finish(rec);
    }
  }

  // Ends listening at once; whatever it still hears is dropped.
  function cancel() {
    const r = rec;
    if (!r) return;
    finish(r);
    try {
      (r.abort ?? r.stop).call(r);
    } catch {
      // already ended
    }
  }

  return {
    get running() {
      return rec !== null;
    },
    start,
    stop,
    cancel,
    toggle: () => (rec ? stop() : start()),
  };
}
