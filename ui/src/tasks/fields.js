// The editor's tag, suggested-tag and linked-task fields: their chips, the typed-text rules, the
// suggestions under each input and the service's tag suggestions.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml } from '../kit/text.js';
import { labelsOnly } from '../kit/mentions.js';
import { board, normalizeTaskCode } from './state.js';
import { linkSummary } from './parts.js';

const byId = (app, id) => app.doc.getElementById(id);

export function chipsHtml(list, kind) {
  return list
    .map((item, i) => {
      const label = kind === 'linked' ? `${item.id}${item.title ? ` · ${item.title}` : ''}` : item;
      return `<span class="chip">${escapeHtml(label)}<button type="button" class="chip-x" data-action="tasksRemoveChip"
          data-kind="${kind}" data-index="${i}" aria-label="Remove">×</button></span>`;
    })
    .join('');
}

function drawChips(app) {
  const ed = board(app).editor;
  const tags = byId(app, 'task-tag-chips');
  if (tags) tags.innerHTML = chipsHtml(ed.tags, 'tag');
  const input = byId(app, 'task-tag-input');
  if (input) input.placeholder = ed.tags.length ? '' : 'e.g. seo, urgent';
  const linked = byId(app, 'task-linked-chips');
  if (linked) linked.innerHTML = chipsHtml(ed.linked, 'linked');
  const sum = byId(app, 'task-additional-summary');
  if (sum) sum.textContent = linkSummary(ed);
}

export function addTag(app, text) {
  const ed = board(app).editor;
  const tag = String(text ?? '')
    .trim()
    .toLowerCase();
  if (!tag || tag.length > 50 || ed.tags.includes(tag)) return false;
  ed.tags.push(tag);
  drawChips(app);
  return true;
}

// A typed code links when valid and not this task or already linked; answers whether the input is done with.
export function addLinkedCode(app, text) {
  const b = board(app);
  const ed = b.editor;
  const code = normalizeTaskCode(text);
  if (!code) return false;
  if (code !== b.openTaskId && !ed.linked.some((x) => x.id === code)) {
    const known = b.tasks.find((t) => t.id === code);
    ed.linked.push({ id: code, title: known?.title ?? '', status: known?.status ?? '' });
    drawChips(app);
  }
  return true;
}

export function drawTagSuggest(app) {
  const b = board(app);
  const ed = b.editor;
  const box = byId(app, 'task-tag-suggest');
  if (!ed || !box) return;
  const q = String(byId(app, 'task-tag-input')?.value ?? '')
    .trim()
    .toLowerCase();
  const list = (b.meta.tags ?? [])
    .filter((t) => !ed.tags.includes(t) && String(t).toLowerCase().includes(q))
    .slice(0, 8);
  if (!list.length) {
    box.classList.add('hidden');
    return;
  }
  box.innerHTML = list
    .map((t) => {
      const s = String(t);
      const at = q ? s.toLowerCase().indexOf(q) : -1;
      const label =
        at === 0 && q
          ? `<strong>${escapeHtml(s.slice(0, q.length))}</strong>${escapeHtml(s.slice(q.length))}`
          : escapeHtml(s);
      return `<div class="tag-suggest-item" data-action="tasksPickTag" data-tag="${escapeHtml(s)}">${label}</div>`;
    })
    .join('');
  box.classList.remove('hidden');
}

export function onTagKey(app, el, e) {
  const ed = board(app).editor;
  const text = el.value.trim();
  if (e.key === ',' || e.key === 'Enter' || e.key === 'Tab') {
    if (!text) {
      if (e.key === 'Enter') e.preventDefault();
      return;
    }
    e.preventDefault();
    addTag(app, text);
    el.value = '';
    drawTagSuggest(app);
  } else if (e.key === 'Backspace' && !el.value && ed.tags.length) {
    ed.tags.pop();
    drawChips(app);
  }
}

function linkedSuggestions(app) {
  const b = board(app);
  const ed = b.editor;
  const q = String(byId(app, 'task-linked-input')?.value ?? '')
    .trim()
    .toLowerCase();
  if (!q) return [];
  return b.tasks
    .filter(
      (t) =>
        t.id !== b.openTaskId &&
        !ed.linked.some((x) => x.id === t.id) &&
        (String(t.id).toLowerCase().includes(q) ||
          String(t.title ?? '')
            .toLowerCase()
            .includes(q)),
    )
    .slice(0, 8);
}

function drawLinkedSuggest(app) {
  const box = byId(app, 'task-linked-suggest');
  if (!box) return;
  const list = linkedSuggestions(app);
  box.classList.toggle('hidden', !list.length);
  box.innerHTML = list
    .map(
      (t) =>
        `<div class="tag-suggest-item" data-action="tasksPickLinked"
            data-task-id="${escapeHtml(t.id)}"><code>${escapeHtml(t.id)}</code> ${escapeHtml(t.title ?? '')}</div>`,
    )
    .join('');
}

// Links a task unless it is this one or already linked.
export function linkTask(app, t) {
  const b = board(app);
  const ed = b.editor;
  if (!ed || t.id === b.openTaskId || ed.linked.some((x) => x.id === t.id)) return;
  ed.linked.push({ id: t.id, title: t.title ?? '', status: t.status ?? '' });
  const input = byId(app, 'task-linked-input');
  if (input) input.value = '';
  drawChips(app);
  drawLinkedSuggest(app);
}

export function onLinkedKey(app, el, e) {
  if (e.key !== ',' && e.key !== 'Enter' && e.key !== 'Tab') return;
  const text = el.value.trim();
  if (!text) {
    if (e.key === 'Enter') e.preventDefault();
    return;
  }
  const first = linkedSuggestions(app)[0];
  if (first) {
    e.preventDefault();
    linkTask(app, first);
    return;
  }
  if (addLinkedCode(app, text)) {
    e.preventDefault();
    el.value = '';
    drawLinkedSuggest(app);
  } else if (e.key === 'Enter') e.preventDefault();
}

export function scheduleSuggestTags(app) {
  const ed = board(app).editor;
  if (!ed) return;
  app.clock.clearTimeout(ed.suggestTimer);
  ed.suggestTimer = app.clock.setTimeout(() => suggestTags(app), 250);
}

async function suggestTags(app) {
  const ed = board(app).editor;
  if (!ed) return;
  const title = byId(app, 'task-title')?.value ?? '';
  const description = ed.desc?.text() ?? '';
  const text = `${title} ${labelsOnly(description)}`.trim();
  if (text.length < 3 || text === ed.suggestFor) return;
  ed.suggestFor = text;
  try {
    const reply = await tasksRequest(app, 'POST', '/app/tasks/suggest-tags', { title, description });
    const now = board(app).editor;
    if (!now || now.suggestFor !== text) return;
    const list = (Array.isArray(reply?.suggestions) ? reply.suggestions : []).filter((t) => !now.tags.includes(t));
    const box = byId(app, 'task-tag-suggested');
    if (!box) return;
    box.innerHTML = list.length
      ? `<span class="muted">Suggested</span
      >${list
        .map(
          (t) => `<button type="button"
          class="btn btn-small suggested-tag" data-action="tasksAddSuggestedTag"
          data-tag="${escapeHtml(t)}">+ ${escapeHtml(t)}</button>`,
        )
        .join('')}`
      : '';
  } catch {
    // silent
  }
}

export const fieldActions = {
  tasksTagKey: (app, el, e) => onTagKey(app, el, e),
  tasksTagInput: (app) => drawTagSuggest(app),
  tasksPickTag: (app, el) => {
    addTag(app, el.getAttribute('data-tag'));
    const input = byId(app, 'task-tag-input');
    if (input) input.value = '';
    drawTagSuggest(app);
  },
  tasksAddSuggestedTag: (app, el) => {
    addTag(app, el.getAttribute('data-tag'));
    el.remove();
  },
  tasksLinkedKey: (app, el, e) => onLinkedKey(app, el, e),
  tasksLinkedInput: (app) => drawLinkedSuggest(app),
  tasksPickLinked: (app, el) => {
    const t = board(app).tasks.find((x) => x.id === el.getAttribute('data-task-id'));
    if (t) linkTask(app, t);
  },
  tasksRemoveChip: (app, el) => {
    const ed = board(app).editor;
    const i = Number(el.getAttribute('data-index'));
    const list = el.getAttribute('data-kind') === 'linked' ? ed.linked : ed.tags;
    list.splice(i, 1);
    drawChips(app);
  },
};
