// The Tasks board: full load, the screen, toolbar filters, columns of cards, saving a drop (the
// dragging itself is drag.js), and the gentle refresh that merges changes made elsewhere into the
// cards on screen.
import { tasksRequest, projectsRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { copyText } from '../kit/clipboard.js';
import { plural } from '../kit/plural.js';
import { placePopover } from '../kit/popover.js';
import {
  board,
  readPrefs,
  hasFilters,
  shownStatuses,
  STATUSES,
  STATUS_LABEL,
  STATUS_COLOR,
  PRIORITIES,
  PRIORITY_LABEL,
  SORTS,
  KEYS,
  validSort,
  plainDescription,
  memberName,
  PROJECT_COLOR_RE,
} from './state.js';
import { readLatestList } from './data.js';
import { createSortables, destroySortables, dragNotice, dropPosition, neighbour } from './drag.js';
import { isEditorOpen, builtinBarHtml, assigneeOptions, priorityPill, showBoardError } from './parts.js';
import { pickerHtml, wirePicker, setPickerValue, closeAllPickers } from '../kit/picker.js';

const byId = (app, id) => app.doc.getElementById(id);
const isShown = (app) => app.state.panel === 'tasks';

// ---- requests ----

export async function tasksBoot(app) {
  const b = board(app);
  if (b.loading) return;
  readPrefs(app);
  b.loading = true;
  try {
    const [tasks, meta, projects] = await Promise.all([
      readLatestList(app),
      b.metaLoaded ? null : tasksRequest(app, 'GET', '/app/tasks/meta'),
      projectsRequest(app, 'GET', '/app/projects').catch(() => null),
    ]);
    if (tasks) b.tasks = tasks;
    if (meta && typeof meta === 'object') Object.assign(b.meta, meta);
    b.metaLoaded = true;
    if (Array.isArray(projects?.projects)) {
      b.projects = projects.projects.map((p) => ({ id: p.id, name: p.name, color: p.color }));
      b.recentProjectIds = Array.isArray(projects.recentProjectIds) ? projects.recentProjectIds : [];
    }
    if (isShown(app)) renderBoard(app);
  } catch (err) {
    showBoardError(app, errorText(err));
  } finally {
    b.loading = false;
  }
}

// ---- error area ----

// ---- markup ----

function toolbarHtml(app) {
  const b = board(app);
  const f = b.filters;
  const prios = [
    { value: '', label: 'All priorities' },
    ...PRIORITIES.map(([k]) => ({ value: k, html: priorityPill(k) })),
  ];
  const projects = [{ value: '', label: 'All projects' }, ...b.projects.map((p) => ({ value: p.id, label: p.name }))];
  const sorts = SORTS.map(([k, l]) => ({ value: k, label: l }));
  const toggle = (id, action, shown, name) =>
    `<button type="button" id="${id}" class="btn btn-small bookend${shown ? ' pressed' : ''}" aria-pressed="${shown}"
        data-action="${action}" title="${shown ? 'Hide' : 'Show'} ${name}">${name}</button>`;
  return `<div class="tasks-toolbar">
  <input id="tasks-search" class="tasks-search" type="search" placeholder="Search by id, title, content…"
      value="${escapeHtml(f.search)}" data-on-input="tasksOnSearchInput" autocomplete="off">
  ${pickerHtml(app, 'tasks-filter-assignee', f.assignee, assigneeOptions(b, { filter: true }), { label: 'Assignee' })}
  ${pickerHtml(app, 'tasks-filter-priority', f.priority, prios, { label: 'Priority' })}
  ${b.projects.length ? pickerHtml(app, 'tasks-filter-project', f.project, projects, { label: 'Project' }) : ''}
  ${tagFilterHtml(b)}
  ${pickerHtml(app, 'tasks-sort', b.sort, sorts, { label: 'Sort' })}
  ${toggle('tasks-toggle-later', 'tasksToggleHideLater', !b.hideLater, 'Later')}
  ${toggle('tasks-toggle-done', 'tasksToggleHideDone', !b.hideDone, 'Done')}
  <button type="button" id="tasks-clear-filters" class="btn btn-small btn-ghost${hasFilters(b) ? '' : ' hidden'}"
      data-action="tasksClearFilters">Clear filters</button>
  <button type="button" class="icon-btn" data-action="tasksOpenExport"
      title="Export tasks"><i class="bi bi-download"></i></button>
  <button type="button" class="icon-btn" data-action="tasksOpenSettings"
      title="Task settings"><i class="bi bi-gear"></i></button>
</div>`;
}

function tagTriggerHtml(b) {
  const t = b.filters.tags;
  if (!t.length) return '<span class="muted">All tags</span>';
  return escapeHtml(t.length === 1 ? t[0] : `${t.length} tags`);
}

function tagFilterHtml(b) {
  return `<div class="tag-filter" id="tasks-tag-filter">
  <button type="button" class="opt-trigger tag-trigger" data-action="tasksTagFilterToggle"
      aria-label="Tags">${tagTriggerHtml(b)}</button>
  <div class="tag-menu hidden">
    <input id="tasks-tag-search" type="text" placeholder="Search tags…" data-on-input="tasksTagSearch"
        autocomplete="off">
    <div class="tag-modes">
      <button type="button" class="btn btn-small" data-action="tasksTagMatch" data-mode="any">Any</button>
      <button type="button" class="btn btn-small" data-action="tasksTagMatch" data-mode="all">All</button>
      <span class="tag-mode-caption muted"></span>
      <button type="button" class="btn btn-small btn-ghost tag-clear hidden" data-action="tasksTagClear">Clear</button>
    </div>
    <div class="tag-options"></div>
  </div>
</div>`;
}

const icon = (cls, title, extra = '') => `<i class="bi ${cls} card-icon${extra}" title="${escapeHtml(title)}"></i>`;

function assigneeHtml(b, t) {
  if (t.assignee_builtin) return '<span class="card-assignee">Norvane</span>';
  if (t.assignee_agent_id) {
    const a = (b.meta.agents ?? []).find((x) => x.id === t.assignee_agent_id);
    return `<span class="card-assignee">${escapeHtml(a?.display_name || 'Agent')}</span>`;
  }
  if (t.assignee_user_id) {
    const m = (b.meta.members ?? []).find((x) => x.id === t.assignee_user_id);
    return `<span class="card-assignee">${escapeHtml((m && memberName(m)) || 'Member')}</span>`;
  }
  return '<span class="card-assignee muted">— Unassigned</span>';
}

export function cardInnerHtml(b, t, now = Date.now()) {
  const icons = [];
  if (t.pinned) icons.push(icon('bi-pin-angle-fill', 'Pinned to top'));
  const linked = Array.isArray(t.associated_tasks) ? t.associated_tasks : [];
  if (linked.length) {
    icons.push(
      icon(
        'bi-link-45deg',
        `${plural(linked.length, 'associated task', 'associated tasks')}: ${linked.map((x) => x.id).join(', ')}`,
      ),
    );
  }
  const repos = Array.isArray(t.repositories) ? t.repositories : [];
  if (repos.length)
    icons.push(icon('bi-github', `${plural(repos.length, 'repository', 'repositories')}: ${repos.join(', ')}`));
  const files = Number(t.attachment_count) || 0;
  if (files > 0) icons.push(icon('bi-paperclip', plural(files, 'attached file', 'attached files')));
  if (t.schedule)
    icons.push(
      icon('bi-arrow-repeat', t.schedule.summary || 'Recurring', t.schedule.enabled === false ? ' paused' : ''),
    );
  const desc = plainDescription(t.description);
  const short = desc.length > 80 ? `${desc.slice(0, 80)}…` : desc;
  const prio =
    t.priority && t.priority !== 'none'
      ? `<span class="prio-pill prio-${escapeHtml(t.priority)}"
          title="Priority: ${escapeHtml(PRIORITY_LABEL[t.priority] ?? t.priority)}"
      >${escapeHtml(PRIORITY_LABEL[t.priority] ?? t.priority)}</span>`
      : '';
  let badge = '';
  if (b.showProjectBadge && t.project?.name) {
    const color = PROJECT_COLOR_RE.test(String(t.project.color ?? '')) ? t.project.color : 'var(--accent)';
    badge = `<button type="button" class="project-badge" data-action="tasksAssignProject"
        data-task-id="${escapeHtml(t.id)}" title="Project: ${escapeHtml(t.project.name)}"><span class="project-dot"
        style="background:${color}"></span>${escapeHtml(t.project.name)}</button>`;
  }
  const tags = (Array.isArray(t.tags) ? t.tags : [])
    .slice(0, 3)
    .map((x) => `<span class="card-tag">${escapeHtml(x)}</span>`)
    .join('');
  return `<div class="card-title"
      ><span class="card-title-text">${escapeHtml(t.title ?? '')}</span>${icons.join('')}</div>
${short ? `<div class="card-desc">${escapeHtml(short)}</div>` : ''}
<div class="card-meta">${assigneeHtml(b, t)}${prio}</div>
${builtinBarHtml(t, now)}
<div class="card-foot"><span class="task-card-id" data-action="tasksCopyCardId"
    title="Click to copy: ${escapeHtml(t.id)}">${escapeHtml(t.id)}</span>${badge}${tags}</div>`;
}

export function cardSignature(b, t) {
  const p = t.project ? `${t.project.id ?? ''}:${t.project.name ?? ''}:${t.project.color ?? ''}` : '';
  return [
    t.title,
    t.description,
    t.status,
    t.priority,
    t.assignee_user_id,
    t.assignee_agent_id,
    t.assignee_builtin,
    (t.tags ?? []).join(','),
    t.pinned ? '1' : '0',
    t.builtin_run_state,
    t.builtin_activate_at,
    t.attachment_count,
    (t.associated_tasks ?? []).length,
    (t.repositories ?? []).join(','),
    p,
    b.showProjectBadge ? '1' : '0',
    t.updated_at,
  ]
    .map((v) => (v === null || v === undefined ? '' : String(v)))
    .join('|');
}

function cardHtml(b, t) {
  return `<div class="task-card" data-action="tasksOpenCard" data-task-id="${escapeHtml(t.id)}"
      data-sig="${escapeHtml(cardSignature(b, t))}">${cardInnerHtml(b, t)}</div>`;
}

const tasksOf = (b, status) => b.tasks.filter((t) => t.status === status);

function columnsHtml(b) {
  return shownStatuses(b)
    .map((s) => {
      const list = tasksOf(b, s);
      return `<div class="task-col" data-status="${s}">
  <div class="task-col-head"><span class="status-dot"
      style="background:${STATUS_COLOR[s]}"></span><span class="task-col-label">${STATUS_LABEL[s]}</span
      ><span class="task-col-count">${list.length}</span></div>
  <div class="task-col-body" data-status="${s}">${list.map((t) => cardHtml(b, t)).join('')}</div>
</div>`;
    })
    .join('');
}

function shortcutsHtml(b) {
  if (b.shortcutsDismissed) {
    return `<button type="button" class="shortcuts-show" data-action="tasksToggleShortcutsCard"
        title="Show keyboard shortcuts">?</button>`;
  }
  const row = (key, label, what) =>
    `<div class="shortcut-row" data-action="tasksShortcutClick"
        data-shortcut="${what}"><kbd>${key}</kbd><span>${label}</span></div>`;
  return `<div class="shortcuts-card">
  <button type="button" class="shortcuts-dismiss" data-action="tasksSetShortcutsDismissed" data-dismissed="true"
      title="Hide shortcuts">✕</button>
  ${row('N', 'New task', 'new')}${row('S', 'Search', 'search')}${row('?', 'Toggle', 'toggle')}
</div>`;
}

export function renderTasksScreen(app) {
  const b = board(app);
  readPrefs(app);
  return `<section class="screen tasks-screen">
  <header class="screen-head">
    <h2>Tasks</h2>
    <button type="button" class="icon-btn" data-action="tasksBoot"
        title="Refresh"><i class="bi bi-arrow-clockwise"></i></button>
    <button type="button" class="btn btn-primary" data-action="tasksOpenEditor">New Task</button>
  </header>
  <p class="muted screen-sub">Team-shared kanban for agents and humans. Agents move work to <strong>Verify</strong
    > when they finish — you do the final review to mark Done.</p>
  ${toolbarHtml(app)}
  <div id="tasks-error" class="tasks-error hidden" role="alert"></div>
  <div id="tasks-board" class="tasks-board">${columnsHtml(b)}</div>
  <div id="tasks-shortcuts-host" class="tasks-shortcuts-host">${shortcutsHtml(b)}</div>
</section>`;
}

// Writes the whole screen again into the main area and sets up what lives on it.
export function renderBoard(app) {
  const main = byId(app, 'main-content');
  if (!main) return;
  main.innerHTML = renderTasksScreen(app);
  afterDraw(app);
}

function afterDraw(app) {
  wireToolbar(app);
  afterColumns(app);
}

function afterColumns(app) {
  destroySortables(app);
  createSortables(app, (evt) => onDragEnd(app, evt));
  applyPeek(app);
}

// ---- toolbar ----

function updateClearFilters(app) {
  byId(app, 'tasks-clear-filters')?.classList.toggle('hidden', !hasFilters(board(app)));
}

function wireToolbar(app) {
  const b = board(app);
  const filterPicker = (id, key) =>
    wirePicker(app, id, (value) => {
      b.filters[key] = value;
      setPickerValue(app, id, value);
      updateClearFilters(app);
      return refreshColumns(app);
    });
  filterPicker('tasks-filter-assignee', 'assignee');
  filterPicker('tasks-filter-priority', 'priority');
  filterPicker('tasks-filter-project', 'project');
  wirePicker(app, 'tasks-sort', (value) => {
    b.sort = validSort(value);
    app.storage.set(KEYS.sort, b.sort);
    setPickerValue(app, 'tasks-sort', b.sort);
    return refreshColumns(app);
  });
}

export function onSearchInput(app, el) {
  const b = board(app);
  b.filters.search = String(el.value ?? '').trim();
  updateClearFilters(app);
  app.clock.clearTimeout(b.searchTimer);
  b.searchTimer = app.clock.setTimeout(() => {
    b.searchTimer = null;
    refreshColumns(app);
  }, 300);
}

export function clearFilters(app) {
  const b = board(app);
  Object.assign(b.filters, { priority: '', assignee: '', tags: [], tagMatch: 'any', project: '', search: '' });
  app.clock.clearTimeout(b.searchTimer);
  b.searchTimer = null;
  if (isShown(app)) renderBoard(app);
  return refreshColumns(app);
}

export function toggleBookend(app, which) {
  const b = board(app);
  const key = which === 'done' ? 'hideDone' : 'hideLater';
  b[key] = !b[key];
  app.storage.set(which === 'done' ? KEYS.hideDone : KEYS.hideLater, b[key] ? '1' : '0');
  if (isShown(app)) renderBoard(app);
}

// Tag filter: several choices, a search, and the any/all match mode.
function drawTagMenu(app) {
  const b = board(app);
  const root = byId(app, 'tasks-tag-filter');
  if (!root) return;
  root.querySelector('.tag-trigger').innerHTML = tagTriggerHtml(b);
  const f = b.filters;
  for (const btn of root.querySelectorAll('[data-mode]'))
    btn.classList.toggle('active', btn.getAttribute('data-mode') === f.tagMatch);
  root.querySelector('.tag-mode-caption').textContent =
    f.tagMatch === 'all' ? 'match all selected tags' : 'match any selected tag';
  root.querySelector('.tag-clear').classList.toggle('hidden', !f.tags.length);
  const all = Array.isArray(b.meta.tags) ? b.meta.tags : [];
  const q = String(byId(app, 'tasks-tag-search')?.value ?? '').toLowerCase();
  const shown = all.filter((t) => String(t).toLowerCase().includes(q));
  const box = root.querySelector('.tag-options');
  if (!all.length) box.innerHTML = '<div class="muted tag-empty">No tags yet</div>';
  else if (!shown.length) box.innerHTML = '<div class="muted tag-empty">No matching tags</div>';
  else {
    box.innerHTML = shown
      .map((t) => {
        const on = f.tags.includes(t);
        return `<div class="tag-option${on ? ' selected' : ''}" data-action="tasksTagToggle"
            data-tag="${escapeHtml(t)}"><span class="tag-check">${on ? '✓' : ''}</span>${escapeHtml(t)}</div>`;
      })
      .join('');
  }
}

export function toggleTagFilter(app) {
  const root = byId(app, 'tasks-tag-filter');
  if (!root) return;
  const open = !root.classList.contains('open');
  closeAllPickers(app, root);
  root.classList.toggle('open', open);
  const menu = root.querySelector('.tag-menu');
  menu.classList.toggle('hidden', !open);
  if (!open) return;
  const search = byId(app, 'tasks-tag-search');
  search.value = '';
  drawTagMenu(app);
  search.focus();
  placePopover(root, menu, { gap: 4 });
}

export function toggleTag(app, tag) {
  const f = board(app).filters;
  f.tags = f.tags.includes(tag) ? f.tags.filter((t) => t !== tag) : [...f.tags, tag];
  drawTagMenu(app);
  updateClearFilters(app);
  return refreshColumns(app);
}

export function clearTags(app) {
  board(app).filters.tags = [];
  drawTagMenu(app);
  updateClearFilters(app);
  return refreshColumns(app);
}

export function setTagMatch(app, mode) {
  const f = board(app).filters;
  f.tagMatch = mode === 'all' ? 'all' : 'any';
  drawTagMenu(app);
  return f.tags.length ? refreshColumns(app) : undefined;
}

export const tagSearch = (app) => drawTagMenu(app);

// ---- columns ----

function updateCounts(app) {
  for (const col of app.doc.querySelectorAll('#tasks-board .task-col')) {
    col.querySelector('.task-col-count').textContent = String(col.querySelectorAll('.task-card').length);
  }
}

export async function refreshColumns(app) {
  const b = board(app);
  try {
    const tasks = await readLatestList(app);
    if (!tasks) return;
    b.tasks = tasks;
  } catch (err) {
    showBoardError(app, errorText(err));
    return;
  }
  redrawColumns(app);
}

// The project pop-over moved a card's task: drawn at once; a board filtered by project reads again.
export function setCardProject(app, id, project) {
  const b = board(app);
  const t = b.tasks.find((x) => x.id === id);
  if (t) t.project = project ? { id: project.id, name: project.name, color: project.color } : null;
  redrawColumns(app);
  return b.filters.project ? refreshColumns(app) : undefined;
}

function redrawColumns(app) {
  const el = byId(app, 'tasks-board');
  if (!el || !isShown(app)) return;
  const scrolls = new Map();
  for (const body of el.querySelectorAll('.task-col-body'))
    scrolls.set(body.getAttribute('data-status'), body.scrollTop);
  const left = el.scrollLeft;
  el.innerHTML = columnsHtml(board(app));
  afterColumns(app);
  for (const body of el.querySelectorAll('.task-col-body')) {
    const top = scrolls.get(body.getAttribute('data-status'));
    if (top) body.scrollTop = top;
  }
  if (left) el.scrollLeft = left;
}

function reducedMotion(app) {
  try {
    return !!app.win.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches;
  } catch {
    return false;
  }
}

function dragActive(app) {
  const b = board(app);
  return b.dragging || b.lastDragStart > b.lastDragEnd || app.clock.now() - b.lastDragEnd < 400;
}

// Changes made elsewhere: reuse card elements, replace only changed ones, slide moved cards.
export async function gentleRefresh(app) {
  const b = board(app);
  try {
    const tasks = await readLatestList(app);
    if (!tasks) return;
    b.tasks = tasks;
  } catch (err) {
    showBoardError(app, errorText(err));
    return;
  }
  const el = byId(app, 'tasks-board');
  if (!el || !isShown(app)) {
    redrawColumns(app);
    return;
  }
  if (dragActive(app)) return;
  const statuses = shownStatuses(b);
  const bodies = new Map(Array.from(el.querySelectorAll('.task-col-body'), (x) => [x.getAttribute('data-status'), x]));
  if (statuses.some((s) => !bodies.has(s))) {
    redrawColumns(app);
    return;
  }
  const animate = !reducedMotion(app);
  const before = new Map();
  const existing = new Map();
  for (const card of el.querySelectorAll('.task-card')) {
    existing.set(card.getAttribute('data-task-id'), card);
    if (animate) before.set(card, card.getBoundingClientRect());
  }
  const entering = [];
  for (const s of statuses) {
    const body = bodies.get(s);
    tasksOf(b, s).forEach((t, i) => {
      const sig = cardSignature(b, t);
      let card = existing.get(t.id);
      if (card) {
        existing.delete(t.id);
        if (card.getAttribute('data-sig') !== sig) {
          card.innerHTML = cardInnerHtml(b, t);
          card.setAttribute('data-sig', sig);
        }
      } else {
        card = app.doc.createElement('div');
        card.className = 'task-card entering';
        card.setAttribute('data-task-id', t.id);
        card.setAttribute('data-sig', sig);
        card.innerHTML = cardInnerHtml(b, t);
        entering.push(card);
      }
      const at = body.children[i];
      if (at !== card) body.insertBefore(card, at ?? null);
    });
    const keep = tasksOf(b, s).length;
    while (body.children.length > keep) body.lastElementChild.remove();
  }
  for (const card of existing.values()) card.remove();
  updateCounts(app);
  if (!animate) {
    for (const c of entering) c.classList.remove('entering');
    return;
  }
  const moved = [];
  for (const [card, r] of before) {
    if (!card.isConnected) continue;
    const n = card.getBoundingClientRect();
    const dx = r.left - n.left;
    const dy = r.top - n.top;
    if (Math.abs(dx) >= 1 || Math.abs(dy) >= 1) {
      card.style.transition = 'none';
      card.style.transform = `translate(${dx}px, ${dy}px)`;
      moved.push(card);
    }
  }
  app.clock.nextFrame(() => {
    for (const card of moved) {
      card.style.transition = 'transform 0.25s cubic-bezier(0.2, 0, 0, 1)';
      card.style.transform = '';
    }
    for (const c of entering) c.classList.remove('entering');
  });
}

// The board's horizontal scroll is kept in the board state, so drawing the whole screen again
// (after the load that follows the first drawing) and coming back to the screen leave it where
// it was: the peek shows once and stays until the user scrolls.
function applyPeek(app) {
  const b = board(app);
  const el = byId(app, 'tasks-board');
  if (!el) return;
  if (!el.dataset.keepsScroll) {
    el.dataset.keepsScroll = '1';
    el.addEventListener(
      'scroll',
      () => {
        b.boardScrollLeft = el.scrollLeft;
      },
      { passive: true },
    );
  }
  if (b.hideLater) return;
  if (b.peeked) {
    if (b.boardScrollLeft) el.scrollLeft = b.boardScrollLeft;
    return;
  }
  const col = el.querySelector('.task-col[data-status="later"]');
  if (!col) return;
  b.peeked = true;
  el.scrollLeft = Math.max(0, (col.offsetWidth || 0) - 44);
  b.boardScrollLeft = el.scrollLeft;
}

// ---- clicks on cards ----

export async function copyCardId(app, el) {
  const id = el.closest('.task-card')?.getAttribute('data-task-id') ?? el.textContent;
  const ok = await copyText(app, id);
  showToast(app, ok ? `Copied task ID ${id}` : 'Could not copy task ID', ok ? 'success' : 'error');
  el.classList.add('copied');
  app.clock.setTimeout(() => el.classList.remove('copied'), 1500);
}

// A click on a card opens it in the editor (its action is the editor's), unless it ends a drag.
export const cardOpensEditor = (app) => app.clock.now() - board(app).lastDragEnd >= 350;

// ---- a drop ----

export async function onDragEnd(app, evt) {
  const b = board(app);
  b.dragging = false;
  b.lastDragEnd = app.clock.now();
  if (evt.from === evt.to && evt.oldIndex === evt.newIndex) return;
  updateCounts(app);
  const id = evt.item.getAttribute('data-task-id');
  const task = b.tasks.find((t) => t.id === id);
  const status = evt.to.getAttribute('data-status');
  const oldStatus = task?.status ?? evt.from.getAttribute('data-status');
  const posOf = (el) => (el ? b.tasks.find((t) => t.id === el.getAttribute('data-task-id'))?.position : undefined);
  const position = dropPosition(posOf(neighbour(evt.item, -1)), posOf(neighbour(evt.item, 1)));
  const move = status !== oldStatus;
  const reorder = b.sort === 'manual' && position !== null;
  if (!move && !reorder) {
    if (position === null) return;
    await refreshColumns(app);
    return;
  }
  dragNotice(app, 'Moving task…', 'info');
  const path = `/app/tasks/${encodeURIComponent(id)}`;
  try {
    if (move) await tasksRequest(app, 'POST', `${path}/move`, { status });
    if (reorder) await tasksRequest(app, 'POST', `${path}/reorder`, { position });
    await refreshColumns(app);
    if (move) dragNotice(app, `Moved to ${STATUS_LABEL[status] ?? status}`, 'success');
    else dragNotice(app, 'Task reordered', 'success');
  } catch (err) {
    showBoardError(app, `Drag failed: ${errorText(err)}`);
    await refreshColumns(app);
    dragNotice(app, 'Could not move task', 'error');
  }
}

// ---- shortcuts ----

export function setShortcutsDismissed(app, dismissed) {
  const b = board(app);
  b.shortcutsDismissed = !!dismissed;
  app.storage.set(KEYS.shortcutsDismissed, dismissed ? '1' : '0');
  const host = byId(app, 'tasks-shortcuts-host');
  if (host) host.innerHTML = shortcutsHtml(b);
  if (dismissed) showToast(app, 'Press ? to show shortcuts again', 'info');
}

export function toggleShortcutsCard(app) {
  setShortcutsDismissed(app, !board(app).shortcutsDismissed);
}

export function focusSearch(app) {
  const el = byId(app, 'tasks-search');
  el?.focus();
  el?.select?.();
}

// newTask opens the editor for a new task (the editor is drawn above the board).
export function shortcutClick(app, what, { newTask }) {
  if (what === 'new') return newTask();
  if (what === 'search') return focusSearch(app);
  if (what === 'toggle') return toggleShortcutsCard(app);
  return undefined;
}

function taskDialogOpen(app) {
  return isEditorOpen(app) || !!app.doc.querySelector('.task-dialog');
}

// The board's keys; true when taken.
export function onBoardKey(app, e, { newTask }) {
  if (!isShown(app) || e.metaKey || e.ctrlKey || e.altKey || taskDialogOpen(app)) return false;
  if (e.key === 'n' || e.key === 'N') {
    newTask();
    return true;
  }
  if (e.key === 's' || e.key === 'S') {
    focusSearch(app);
    return true;
  }
  if (e.key === '?') {
    toggleShortcutsCard(app);
    return true;
  }
  return false;
}

export const tasksPanel = {
  render: renderTasksScreen,
  load(app) {
    afterDraw(app);
    return tasksBoot(app);
  },
};

export { STATUSES };
