// The editor's repository chips (only with GitHub connected) and its links to pages and runbooks,
// with the suggestions under each input; and what a mention chosen in the description adds to the
// task's fields (a linked task or page, a repository, an attached file).
import { tasksRequest, pagesRequest, runbooksRequest, percentEncode as enc } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { board } from './state.js';
import { refreshAdditionalSummary } from './parts.js';
import { openQuietWindow } from './data.js';
import { addPending, drawPending, loadAttachments } from './attachments.js';
import { refreshColumns } from './board.js';

const byId = (app, id) => app.doc.getElementById(id);
const MAX_SUGGEST = 8;
const lower = (v) => String(v ?? '').toLowerCase();

export const githubConnected = (b) => b.meta.github?.connected === true;
const repoList = (b) => (Array.isArray(b.meta.github?.repos) ? b.meta.github.repos : []);
const repoName = (r) => String(r?.full_name ?? r?.name ?? r ?? '');

const KINDS = {
  repo: {
    list: (ed) => ed.repositories,
    label: (x) => x,
    input: 'task-repo-input',
    suggest: 'task-repo-suggest',
    chips: 'task-repo-chips',
  },
  page: {
    list: (ed) => ed.pages,
    label: (x) => x.title || x.slug || x.id,
    input: 'task-page-input',
    suggest: 'task-page-suggest',
    chips: 'task-page-chips',
  },
  runbook: {
    list: (ed) => ed.runbooks,
    label: (x) => x.name || x.public_id || x.id,
    input: 'task-runbook-input',
    suggest: 'task-runbook-suggest',
    chips: 'task-runbook-chips',
  },
};

function chipsHtml(kind, list) {
  return list
    .map(
      (x, i) =>
        `<span class="chip">${escapeHtml(KINDS[kind].label(x))}<button type="button" class="chip-x"
            data-action="tasksRemoveLink" data-kind="${kind}" data-index="${i}" aria-label="Remove">×</button></span>`,
    )
    .join('');
}

function fieldHtml(kind, ed, { label, hint = '', placeholder, hidden = false }) {
  const k = KINDS[kind];
  return `<div class="task-field"
      id="task-${kind}-field"${hidden ? ' hidden' : ''}
      ><span class="task-field-label">${label}${
        hint
          ? ` <span class="muted"
  >${hint}</span>`
          : ''
      }</span>
    <div class="chips-input"><span id="${k.chips}">${chipsHtml(kind, k.list(ed))}</span>
    <input id="${k.input}" type="text" placeholder="${escapeHtml(placeholder)}" data-on-keydown="tasksLinkKey"
        data-on-input="tasksLinkInput" data-kind="${kind}" autocomplete="off"></div>
    <div id="${k.suggest}" class="tag-suggest hidden"></div>
  </div>`;
}

export function repoFieldHtml(b, ed) {
  if (!githubConnected(b)) return '';
  return fieldHtml('repo', ed, { label: 'Repositories', placeholder: 'Search your exposed repositories…' });
}

export function pageFieldHtml(ed) {
  return fieldHtml('page', ed, { label: 'Linked pages', placeholder: 'Search your pages by title…' });
}

// Shown once the runbook list has loaded, or at once for a task already in runbooks.
export function runbookFieldHtml(b, ed) {
  return fieldHtml('runbook', ed, {
    label: 'Linked runbooks',
    hint: "(add this task to runbooks — it's appended to the end of each sequence)",
    placeholder: 'Search your runbooks by name…',
    hidden: !b.linkLists.runbooks && !ed.runbooks.length,
  });
}

function drawChips(app, kind) {
  const ed = board(app).editor;
  const el = byId(app, KINDS[kind].chips);
  if (ed && el) el.innerHTML = chipsHtml(kind, KINDS[kind].list(ed));
  refreshAdditionalSummary(app);
}

function suggestions(app, kind) {
  const b = board(app);
  const ed = b.editor;
  const q = lower(byId(app, KINDS[kind].input)?.value).trim();
  if (kind === 'repo') {
    const chosen = new Set(ed.repositories.map(lower));
    return repoList(b)
      .filter((r) => !chosen.has(lower(repoName(r))) && lower(repoName(r)).includes(q))
      .slice(0, MAX_SUGGEST);
  }
  if (kind === 'page') {
    const chosen = new Set(ed.pages.map((p) => p.id));
    return (b.linkLists.pages ?? [])
      .filter((p) => !chosen.has(p.id) && (lower(p.title).includes(q) || lower(p.slug).includes(q)))
      .slice(0, MAX_SUGGEST);
  }
  const chosen = new Set(ed.runbooks.map((r) => r.id));
  return (b.linkLists.runbooks ?? [])
    .filter((r) => !chosen.has(r.id) && (lower(r.name).includes(q) || lower(r.public_id).includes(q)))
    .slice(0, MAX_SUGGEST);
}

function drawSuggest(app, kind) {
  const box = byId(app, KINDS[kind].suggest);
  if (!box) return;
  const list = suggestions(app, kind);
  box.classList.toggle('hidden', !list.length);
  box.innerHTML = list
    .map((x, i) => {
      const text =
        kind === 'repo'
          ? `${escapeHtml(repoName(x))}${x?.private ? ' <i class="bi bi-lock-fill" title="Private"></i>' : ''}`
          : escapeHtml(KINDS[kind].label(x));
      return `<div class="tag-suggest-item" data-action="tasksPickLink" data-kind="${kind}"
          data-index="${i}">${text}</div>`;
    })
    .join('');
}

function add(app, kind, item) {
  const ed = board(app).editor;
  if (!ed) return;
  if (kind === 'repo') ed.repositories.push(repoName(item));
  else if (kind === 'page') ed.pages.push({ id: item.id, slug: item.slug ?? '', title: item.title ?? '' });
  else
    ed.runbooks.push({ id: item.id, public_id: item.public_id ?? '', name: item.name ?? '', color: item.color ?? '' });
  const input = byId(app, KINDS[kind].input);
  if (input) input.value = '';
  drawChips(app, kind);
  drawSuggest(app, kind);
}

function onKey(app, el, e) {
  const kind = el.getAttribute('data-kind');
  const ed = board(app).editor;
  const takes = kind === 'repo' ? [',', 'Enter', 'Tab'] : ['Enter', 'Tab'];
  if (takes.includes(e.key)) {
    const text = el.value.trim();
    if (!text) {
      if (e.key === 'Enter') e.preventDefault();
      return;
    }
    const first = suggestions(app, kind)[0];
    e.preventDefault();
    if (first) add(app, kind, first);
    else if (kind === 'repo') el.value = '';
  } else if (e.key === 'Backspace' && !el.value && kind === 'repo' && ed.repositories.length) {
    ed.repositories.pop();
    drawChips(app, kind);
  }
}

// The lists for the link pickers, read once per page session (a failure leaves a list empty and the
// page list is asked again when its input takes the focus).
export async function loadLinkLists(app) {
  const b = board(app);
  const want = [];
  if (!b.linkLists.pages) {
    want.push(
      pagesRequest(app, 'GET', '/app/pages').then(
        (r) => {
          b.linkLists.pages = Array.isArray(r?.pages) ? r.pages : [];
        },
        () => {},
      ),
    );
  }
  if (!b.linkLists.runbooks) {
    want.push(
      runbooksRequest(app, 'GET', '/app/runbooks').then(
        (r) => {
          b.linkLists.runbooks = Array.isArray(r?.runbooks) ? r.runbooks : [];
          byId(app, 'task-runbook-field')?.removeAttribute('hidden');
        },
        () => {},
      ),
    );
  }
  await Promise.all(want);
}

export function wireLinks(app) {
  byId(app, 'task-page-input')?.addEventListener('focus', () => {
    if (!board(app).linkLists.pages) loadLinkLists(app).then(() => drawSuggest(app, 'page'));
  });
  for (const kind of Object.keys(KINDS)) {
    const input = byId(app, KINDS[kind].input);
    input?.addEventListener('focus', () => drawSuggest(app, kind));
    input?.addEventListener('blur', () =>
      app.clock.setTimeout(() => byId(app, KINDS[kind].suggest)?.classList.add('hidden'), 150),
    );
  }
}

// ---- a mention chosen in the description ----

const REPO_FORM = /^[^\s/]+\/[^\s/]+$/;

async function attachMentioned(app, result) {
  const b = board(app);
  const id = b.openTaskId;
  if (!id) {
    addPending(app, { id: result.id, filename: result.label, file_size_formatted: result.sublabel ?? '' }, 'picker');
    drawPending(app);
    return;
  }
  try {
    const reply = await tasksRequest(app, 'POST', `/app/tasks/${enc(id)}/attachments`, {
      fileId: result.id,
      source: 'picker',
    });
    openQuietWindow(app);
    if (reply?.already_attached) showToast(app, 'That file is already attached to this task.', 'warn');
    await loadAttachments(app);
    refreshColumns(app)?.catch?.(() => {});
  } catch (err) {
    showToast(app, errorText(err), 'error');
  }
}

// Adds what was mentioned to the task's fields, without moving the focus.
export function mentionChosen(app, result, { linkTask }) {
  const b = board(app);
  const ed = b.editor;
  if (!ed || !result) return undefined;
  const type = result.type;
  if (type === 'task') return linkTask({ id: result.id, title: result.label ?? '', status: '' });
  if (type === 'page') {
    if (!ed.pages.some((p) => p.id === result.id)) {
      ed.pages.push({ id: result.id, slug: '', title: result.label ?? '' });
      drawChips(app, 'page');
    }
    return undefined;
  }
  if (type === 'repo') {
    const name = String(result.id ?? '');
    if (REPO_FORM.test(name) && !ed.repositories.some((r) => lower(r) === lower(name))) {
      ed.repositories.push(name);
      drawChips(app, 'repo');
    }
    return undefined;
  }
  if (type === 'file') return attachMentioned(app, result);
  return undefined;
}

export const linkActions = {
  tasksLinkKey: (app, el, e) => onKey(app, el, e),
  tasksLinkInput: (app, el) => drawSuggest(app, el.getAttribute('data-kind')),
  tasksPickLink: (app, el) => {
    const kind = el.getAttribute('data-kind');
    const item = suggestions(app, kind)[Number(el.getAttribute('data-index'))];
    if (item) add(app, kind, item);
  },
  tasksRemoveLink: (app, el) => {
    const kind = el.getAttribute('data-kind');
    KINDS[kind].list(board(app).editor).splice(Number(el.getAttribute('data-index')), 1);
    drawChips(app, kind);
  },
};
