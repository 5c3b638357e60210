// The open page's editor: the rich Markdown editor's mounts (a generation counter drops the stale
// ones) with the raw text area as its fall-back, reading and capturing the fields, re-rendering the
// screen, saving after a pause so that no edit is lost (one made while a save is on its way keeps the
// page unsaved and goes after it; a flush after a failed save sends the page again), and the AI
// rewrite with its undo.
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { pagesRequest } from '../kit/requests.js';
import { createDictation, dictationAvailable } from '../kit/dictation.js';
import { enc, pageOf, pagesState } from './state.js';
import { paintDictate, redrawList, redrawSaveState, redrawScreen, shown } from './view.js';

const SAVE_DELAY_MS = 800;
const byId = (app, id) => app.doc.getElementById(id);

// The rich editor writes Markdown in its own way (a table's rule padded, a heading underline as
// "#"): while it still holds what it was mounted with, the page's text is that text as it came, so a
// page only looked at is never rewritten.
function asWritten(app, markdown) {
  const s = pagesState(app);
  return markdown === s.mountedMarkdown ? s.mountedSource : markdown;
}

// Reading the content: the rich editor's Markdown, else the raw text area, else the page's own.
export function readContent(app) {
  const s = pagesState(app);
  if (!s.rawMode && s.editorInstance) {
    try {
      return asWritten(app, s.editorInstance.getMarkdown());
    } catch {
      // falls back to the text area
    }
  }
  const raw = byId(app, 'pages-content');
  if (raw) return raw.value;
  return s.current?.content ?? '';
}

// Takes the fields into the open page, only when the editor on screen shows that page.
export function capture(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p || byId(app, 'pages-editor')?.getAttribute('data-page-id') !== String(p.id)) return;
  const before = p.content;
  p.content = readContent(app);
  // The rich editor reports changes after a short pause: typing just before a close or a mode
  // switch is found here, and must still be saved.
  if (p.content !== before && !s.rawMode && s.editorInstance) scheduleSave(app);
  const title = byId(app, 'pages-title');
  if (title) p.title = title.value;
  const slug = byId(app, 'pages-slug');
  if (slug) p.slug = slug.value;
}

function destroyInstance(app) {
  const s = pagesState(app);
  const inst = s.editorInstance;
  s.editorInstance = null;
  s.editorPage = null;
  if (!inst) return Promise.resolve();
  return Promise.resolve()
    .then(() => inst.destroy())
    .catch(() => {});
}

export function forgetImproveUndo(app) {
  pagesState(app).improveUndo = null;
  const undo = byId(app, 'pages-undo-improve');
  undo?.classList.add('hidden');
  undo?.classList.remove('shown');
}

function acceptUpdate(app, inst, page, markdown) {
  const s = pagesState(app);
  if (s.editorInstance !== inst || s.current !== page) return;
  const content = asWritten(app, markdown);
  if (content === page.content) return;
  page.content = content;
  const raw = byId(app, 'pages-content');
  if (raw) raw.value = content;
  forgetImproveUndo(app);
  scheduleSave(app);
}

async function mountRich(app) {
  const s = pagesState(app);
  const root = byId(app, 'pages-rich');
  if (s.rawMode || s.editorFailed || !s.current || s.preview || !root) return;
  const gen = ++s.renderGeneration;
  await destroyInstance(app);
  if (gen !== s.renderGeneration) return;
  const page = s.current;
  let inst = null;
  let source = '';
  try {
    const { createRichEditor } = await import('./crepe.js');
    if (gen !== s.renderGeneration) return;
    source = page.content ?? '';
    inst = await createRichEditor(root, source, (markdown) => acceptUpdate(app, inst, page, markdown));
  } catch (err) {
    if (gen !== s.renderGeneration) return;
    app.log.error('[Pages] Crepe failed to mount; using raw markdown editor.', err);
    s.editorFailed = true;
    s.rawMode = true;
    rerender(app);
    return;
  }
  if (gen !== s.renderGeneration) {
    Promise.resolve()
      .then(() => inst.destroy())
      .catch(() => {});
    return;
  }
  s.editorInstance = inst;
  s.editorPage = page;
  s.mountedSource = source;
  try {
    s.mountedMarkdown = inst.getMarkdown();
  } catch {
    s.mountedMarkdown = null;
  }
}

// Re-render (after every mode change, open, create, close, delete and list load), while shown.
export function rerender(app) {
  if (!shown(app)) return;
  const s = pagesState(app);
  if (s.current) capture(app);
  // Dictation writes into the raw text area of the page it started on, and nowhere else.
  if (s.dictation?.running && (s.current !== s.dictationPage || s.preview || !s.rawMode)) s.dictation.cancel();
  s.renderGeneration++;
  destroyInstance(app);
  redrawScreen(app);
  s.mounting = s.current && !s.preview ? mountRich(app) : null;
}

// Setting the content from outside the editor: the rich editor is mounted again with the text.
export function setContent(app, text) {
  const s = pagesState(app);
  const p = s.current;
  if (!p) return;
  p.content = text;
  const raw = byId(app, 'pages-content');
  if (raw) raw.value = text;
  if (!s.rawMode && s.editorInstance) s.mounting = mountRich(app);
}

export function toggleRawMode(app) {
  const s = pagesState(app);
  if (s.editorFailed) return;
  capture(app);
  s.rawMode = !s.rawMode;
  rerender(app);
}

// ---- saving ----

export function scheduleSave(app) {
  const s = pagesState(app);
  const page = s.current;
  s.editSeq++;
  s.saveState = 'dirty';
  redrawSaveState(app);
  if (s.saveTimer) app.clock.clearTimeout(s.saveTimer);
  // The timer saves the page it was set for; leaving a page flushes its edits first, so another
  // page opened meanwhile is never sent without an edit of its own.
  s.saveTimer = app.clock.setTimeout(() => {
    s.saveTimer = null;
    if (s.current === page) savePage(app);
  }, SAVE_DELAY_MS);
}

async function putPage(app, p, body) {
  const s = pagesState(app);
  const reply = pageOf(await pagesRequest(app, 'PUT', `/app/pages/${enc(p.id)}`, body));
  for (const k of ['slug', 'is_public', 'is_global', 'share_url', 'content_size']) {
    if (reply && k in reply) p[k] = reply[k];
  }
  const slugField = byId(app, 'pages-slug');
  if (slugField && s.current === p && app.doc.activeElement !== slugField && slugField.value !== (p.slug ?? '')) {
    slugField.value = p.slug ?? '';
  }
  const row = s.pages.find((x) => x.id === p.id);
  if (row) {
    Object.assign(row, {
      title: p.title,
      slug: p.slug,
      is_public: p.is_public,
      is_global: p.is_global,
      content_size: p.content_size,
      updated_at: reply?.updated_at ?? row.updated_at,
    });
    redrawList(app);
  }
}

// Saves the open page; one save at a time, so they reach the service in order. Answers whether it saved.
export async function savePage(app) {
  const s = pagesState(app);
  while (s.saving) await s.saving;
  const p = s.current;
  if (!p?.id) return true;
  capture(app);
  // This save sends every edit made so far: a save still waiting for its pause is not needed.
  if (s.saveTimer) {
    app.clock.clearTimeout(s.saveTimer);
    s.saveTimer = null;
  }
  const seq = s.editSeq;
  s.saveState = 'saving';
  redrawSaveState(app);
  const body = { title: p.title ?? '', content: p.content ?? '', slug: p.slug ?? '' };
  const run = putPage(app, p, body).then(
    () => true,
    (err) => {
      s.saveError = errorText(err);
      return false;
    },
  );
  s.saving = run;
  const saved = await run;
  s.saving = null;
  if (s.current === p || !s.current) {
    // An edit made while the save was on its way stays unsaved; its timer sends it next.
    if (s.editSeq !== seq) s.saveState = 'dirty';
    else s.saveState = saved ? 'saved' : 'error';
    redrawSaveState(app);
  }
  return saved;
}

// Flushing (before close, share, global, open and create): the pending save goes now, and a page
// whose last save failed is sent again. Answers false when the page is still not saved.
export async function flushSave(app) {
  const s = pagesState(app);
  if (s.saveTimer) {
    app.clock.clearTimeout(s.saveTimer);
    s.saveTimer = null;
  }
  while (s.saving) await s.saving;
  if (s.saveState === 'dirty' || s.saveState === 'error') return savePage(app);
  return true;
}

// Before the open page is left (closed, or another opened or created): its edits are saved first, and
// when that fails the page stays open with its edits and the user is told.
export async function saveBeforeLeaving(app) {
  const s = pagesState(app);
  if (!s.current) return true;
  await endDictation(app);
  capture(app);
  if (await flushSave(app)) return true;
  showToast(app, `Could not save page. ${s.saveError || ''}`.trim(), 'error');
  return false;
}

// ---- the AI rewrite ----

function showUndo(app) {
  const undo = byId(app, 'pages-undo-improve');
  if (!undo) return;
  undo.classList.remove('hidden');
  app.clock.nextFrame(() => undo.classList.add('shown'));
}

export async function improve(app) {
  const s = pagesState(app);
  const p = s.current;
  if (!p || s.improving) return;
  capture(app);
  const content = String(p.content ?? '');
  if (!content.trim()) {
    showToast(app, 'Write something first.', 'info');
    return;
  }
  forgetImproveUndo(app);
  s.improving = true;
  byId(app, 'pages-improve-btn')?.classList.add('loading');
  try {
    const reply = await pagesRequest(app, 'POST', '/app/pages/improve-content', {
      content,
      title: String(p.title ?? '').trim(),
    });
    const improved = reply?.improved;
    if (typeof improved === 'string' && improved !== content && s.current === p) {
      setContent(app, improved);
      forgetImproveUndo(app);
      scheduleSave(app);
      s.improveUndo = content;
      showUndo(app);
    }
  } catch (err) {
    showToast(app, errorText(err) || 'Could not improve the page', 'error');
  } finally {
    s.improving = false;
    byId(app, 'pages-improve-btn')?.classList.remove('loading');
  }
}

export function undoImprove(app) {
  const s = pagesState(app);
  if (s.improveUndo === null) return;
  setContent(app, s.improveUndo);
  forgetImproveUndo(app);
  scheduleSave(app);
}

// Typing in the raw text area.
export function contentInput(app, el) {
  const s = pagesState(app);
  if (!s.current) return;
  forgetImproveUndo(app);
  s.current.content = el.value;
  scheduleSave(app);
}

// ---- dictation, into the raw text area ----

function insertDictated(app, text) {
  const s = pagesState(app);
  const area = byId(app, 'pages-content');
  if (!area || s.current !== s.dictationPage) return;
  const value = area.value;
  const start = area.selectionStart ?? value.length;
  const end = area.selectionEnd ?? start;
  const before = value.slice(0, start);
  const put = before && !/\s$/.test(before) ? ` ${text}` : text;
  area.value = before + put + value.slice(end);
  const caret = start + put.length;
  area.setSelectionRange?.(caret, caret);
  contentInput(app, area);
  area.focus();
}

const DICTATION_END_MS = 1500;

// Before the page is left, dictation stops and its end is awaited (briefly): what it heard up to the
// stop lands in the page and goes with its save; nothing it hears later goes anywhere.
export async function endDictation(app) {
  const s = pagesState(app);
  const d = s.dictation;
  if (!d?.running) return;
  await new Promise((resolve) => {
    const timer = app.clock.setTimeout(resolve, DICTATION_END_MS);
    s.dictationEnded = () => {
      app.clock.clearTimeout(timer);
      resolve();
    };
    d.stop();
  });
  s.dictationEnded = null;
  if (d.running) d.cancel();
}

export function toggleDictation(app) {
  const s = pagesState(app);
  if (s.dictation?.running) {
    s.dictation.stop();
    return;
  }
  if (!s.current || s.preview || !dictationAvailable(app)) return;
  s.dictation ??= createDictation(app, {
    continuous: true,
    onText: (text) => insertDictated(app, text),
    onChange: (on) => {
      paintDictate(app);
      if (!on) s.dictationEnded?.();
    },
  });
  s.dictationPage = s.current;
  if (!s.rawMode && !s.editorFailed) toggleRawMode(app);
  s.dictation.start();
}
