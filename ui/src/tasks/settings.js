// The Task Settings dialog: the project badge preference, tag administration and clearing tasks.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { plural } from '../kit/plural.js';
import { showToast } from '../kit/toast.js';
import { showMarkupDialog } from '../kit/dialog.js';
import { openGenericConfirm } from '../spine/frame.js';
import { board, KEYS } from './state.js';
import { tasksBoot, refreshColumns, renderBoard } from './board.js';
import { ensureMeta, readList } from './data.js';
import { showBoardError } from './parts.js';
import { loadShares } from './share.js';

const byId = (app, id) => app.doc.getElementById(id);
const tagPath = (tag) => `/app/tasks/tags/${encodeURIComponent(tag)}`;
const mayAdminister = (b) => b.meta.team_role === 'owner' || b.meta.team_role === 'builder';

export function closeSettings(app) {
  byId(app, 'tasks-settings')?.remove();
}

export function openSettings(app) {
  const b = board(app);
  closeSettings(app);
  showMarkupDialog(app, {
    id: 'tasks-settings',
    className: 'task-dialog',
    close: () => closeSettings(app),
    html: `<div class="modal-panel task-settings" role="dialog" aria-modal="true">
  <div class="modal-head"
      ><h3>Task Settings</h3
      ><button type="button" class="modal-close" data-action="tasksCloseSettings" aria-label="Close">✕</button
  ></div>
  <div class="modal-body">
    <section
        ><h4>Board display</h4
        ><p class="muted">Preferences for how task cards look on this device. Applied immediately.</p>
      <label class="check-row"
          ><input id="tasks-setting-badge" type="checkbox"
              data-on-change="tasksSettingBadge"${b.showProjectBadge ? ' checked' : ''}
        > Show project badge on task cards</label
      ></section>
    <section
        ><h4>Tags</h4
        ><p class="muted"
      >Tags applied to tasks across your team. Usage counts help you spot duplicate or unused tags to clean up.</p>
      <div id="tasks-settings-tags" class="settings-tags">Loading tags…</div></section>
    <section id="tasks-settings-shared" class="hidden"></section>
    <section class="danger-zone"
        ><h4>Danger zone</h4
        ><p class="muted">Delete every task matching the board's current filters. This cannot be undone.</p>
      <button type="button" class="btn btn-danger" data-action="tasksSettingsClear">Clear tasks…</button></section>
  </div>
</div>`,
  });
  loadShares(app).catch(() => {});
  return loadTags(app);
}

export async function loadTags(app) {
  const b = board(app);
  await ensureMeta(app);
  const dialog = byId(app, 'tasks-settings');
  if (!dialog) return;
  let tags;
  try {
    const reply = await tasksRequest(app, 'GET', '/app/tasks/tags');
    tags = Array.isArray(reply?.tags) ? reply.tags : [];
  } catch (err) {
    const box = byId(app, 'tasks-settings-tags');
    if (box && byId(app, 'tasks-settings') === dialog) box.textContent = `Couldn't load tags: ${errorText(err)}`;
    return;
  }
  const box = byId(app, 'tasks-settings-tags');
  if (!box || byId(app, 'tasks-settings') !== dialog) return;
  const admin = mayAdminister(b);
  box.innerHTML = tags.length
    ? tags
        .map(
          (t) => `<div class="settings-tag-row"><span class="card-tag">${escapeHtml(t.tag)}</span
              ><span class="muted">${escapeHtml(plural(Number(t.count) || 0, 'task', 'tasks'))}</span>
${
  admin
    ? `<button type="button" class="icon-btn" data-action="tasksRenameTag" data-tag="${escapeHtml(t.tag)}"
    title="Rename tag"><i class="bi bi-pencil"></i></button
  ><button type="button" class="icon-btn" data-action="tasksDeleteTag" data-tag="${escapeHtml(t.tag)}"
      data-count="${Number(t.count) || 0}" title="Delete tag"><i class="bi bi-trash"></i></button>`
    : ''
}</div>`,
        )
        .join('')
    : 'No tags yet.';
}

async function afterTagChange(app) {
  await loadTags(app);
  board(app).metaLoaded = false;
  await tasksBoot(app);
}

export function deleteTag(app, tag, count) {
  openGenericConfirm(
    app,
    'Delete tag?',
    `Removes "${tag}" from all ${plural(count, 'task', 'tasks')}. This cannot be undone.`,
    async () => {
      try {
        await tasksRequest(app, 'DELETE', tagPath(tag));
        await afterTagChange(app);
      } catch (err) {
        showBoardError(app, errorText(err));
      }
    },
  );
}

export async function renameTag(app, tag) {
  const answer = app.win.prompt(`Rename tag "${tag}" to:`, tag);
  const to = String(answer ?? '').trim();
  if (!to || to === tag) return;
  try {
    await tasksRequest(app, 'PUT', tagPath(tag), { to });
    await afterTagChange(app);
  } catch (err) {
    showBoardError(app, errorText(err));
  }
}

export function clearBody(b) {
  const f = b.filters;
  const body = {};
  if (f.assignee.startsWith('agent:')) body.assigneeAgentId = f.assignee.slice(6);
  else if (f.assignee.startsWith('user:')) body.assigneeUserId = f.assignee.slice(5);
  else if (f.assignee === 'unassigned:') body.unassigned = true;
  if (f.tags.length) {
    body.tags = [...f.tags];
    if (f.tagMatch === 'all') body.tagMatch = 'all';
  }
  if (f.search) body.q = f.search;
  return body;
}

// The service's clear knows neither the priority nor the project filter: with one of them set, the
// tasks the board lists under all its filters are counted and deleted one by one, and the board is
// read again afterwards, also when some could not be deleted.
async function clearListedTasks(app) {
  let listed;
  try {
    listed = await readList(app);
  } catch (err) {
    showBoardError(app, errorText(err));
    return;
  }
  if (!listed.length) {
    showToast(app, 'No tasks match the current filter.', 'info');
    return;
  }
  const warning = `This will delete the ${plural(listed.length, 'task', 'tasks')} matching the current filter. This cannot be undone.`;
  openGenericConfirm(app, 'Clear tasks?', warning, async () => {
    let deleted = 0;
    const failures = [];
    for (const t of listed) {
      try {
        await tasksRequest(app, 'DELETE', `/app/tasks/${encodeURIComponent(t.id)}`);
        deleted += 1;
      } catch (err) {
        failures.push(`${t.id}: ${errorText(err)}`);
      }
    }
    openGenericConfirm(app, 'Tasks cleared', `Deleted ${plural(deleted, 'task')}.`, () => {});
    await refreshColumns(app);
    if (failures.length) showBoardError(app, `${plural(failures.length, 'task')} could not be deleted. ${failures[0]}`);
  });
}

export function confirmClear(app) {
  const b = board(app);
  const f = b.filters;
  if (f.priority || f.project) return clearListedTasks(app);
  const filtered = !!(f.assignee || f.tags.length || f.search);
  const warning = filtered
    ? 'This will delete every task matching the current filter. This cannot be undone.'
    : 'No filters are set — this will delete EVERY task in your team. This cannot be undone.';
  openGenericConfirm(app, 'Clear tasks?', warning, async () => {
    try {
      const reply = await tasksRequest(app, 'POST', '/app/tasks/clear', clearBody(b));
      const n = Number(reply?.deleted) || 0;
      openGenericConfirm(app, 'Tasks cleared', `Deleted ${plural(n, 'task')}.`, () => {});
      await refreshColumns(app);
    } catch (err) {
      showBoardError(app, errorText(err));
    }
  });
}

export const settingsActions = {
  tasksOpenSettings: (app) => openSettings(app),
  tasksCloseSettings: (app) => closeSettings(app),
  tasksSettingsClear: (app) => {
    closeSettings(app);
    confirmClear(app);
  },
  tasksConfirmClear: (app) => confirmClear(app),
  tasksSettingBadge: (app, el) => {
    const b = board(app);
    b.showProjectBadge = !!el.checked;
    app.storage.set(KEYS.projectBadge, b.showProjectBadge ? '1' : '0');
    if (app.state.panel === 'tasks') renderBoard(app);
  },
  tasksRenameTag: (app, el) => renameTag(app, el.getAttribute('data-tag')),
  tasksDeleteTag: (app, el) => deleteTag(app, el.getAttribute('data-tag'), Number(el.getAttribute('data-count')) || 0),
};
