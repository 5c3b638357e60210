// Public links of tasks: the popover under the editor's share button and the shared-task list of
// the task settings.
import { tasksRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { copyText } from '../kit/clipboard.js';
import { openGenericConfirm } from '../spine/frame.js';
import { board } from './state.js';
import { refreshColumns } from './board.js';
import { ensureMeta } from './data.js';
import { isEditorOpen, showBoardError, showEditorError } from './parts.js';
import { placePopover } from '../kit/popover.js';

const byId = (app, id) => app.doc.getElementById(id);
const sharePath = (id) => `/app/tasks/${encodeURIComponent(id)}/share`;
export const mayShare = (b) => b.meta.team_role === 'owner' || b.meta.team_role === 'builder';

export function publicUrl(app, t) {
  if (!t?.is_public || !t.share_token) return '';
  return `${String(app.config.siteUrl).replace(/\/+$/, '')}/t/${encodeURIComponent(t.share_token)}`;
}

// The service's address becomes a link only as a web address.
const isWebLink = (url) => typeof url === 'string' && /^https?:\/\/[^\s]/i.test(url.trim());

export function shareButtonState(t) {
  return t?.is_public
    ? { active: true, title: 'Shared publicly — manage link' }
    : { active: false, title: 'Share with a public link' };
}

function updateShareButton(app, t) {
  const btn = byId(app, 'task-share-btn');
  if (!btn) return;
  const s = shareButtonState(t);
  btn.classList.toggle('active', s.active);
  btn.title = s.title;
}

function takeTask(app, t) {
  const b = board(app);
  if (!t) return;
  b.sharing = t;
  const i = b.tasks.findIndex((x) => x.id === t.id);
  if (i >= 0) b.tasks[i] = { ...b.tasks[i], ...t };
  if (b.editor?.task?.id === t.id) b.editor.task = { ...b.editor.task, ...t };
  updateShareButton(app, t);
}

function popoverHtml(app, t) {
  const pub = !!t.is_public;
  const url = publicUrl(app, t);
  return `<div class="share-layer" data-action="tasksCloseShareDialog"></div>
<div class="share-popover-panel" role="dialog">
  <div class="share-head"><strong>${
    pub
      ? `<span class="live-dot"></span
  >Shared publicly`
      : 'Share task'
  }</strong
      ><button type="button" class="modal-close" data-action="tasksCloseShareDialog" aria-label="Close">✕</button
  ></div>
  <div id="share-error" class="task-editor-error hidden"></div>
  ${
    pub
      ? `<div class="share-link"
          ><input id="share-url" type="text" readonly value="${escapeHtml(url)}"
          ><button type="button" id="share-copy" class="icon-btn" data-action="tasksShareCopy"
              title="Copy link"><i class="bi bi-clipboard"></i></button
      ></div>
  <p class="muted">Anyone with this link can view the task — no sign-in required.</p>`
      : `<p class="muted">A public link lets <strong>anyone who has it</strong
        > view this task — no sign-in required. You can stop sharing at any time.</p>`
  }
  <div class="task-field-label">Include on the public page</div>
  <label class="check-row"
      ><input id="share-comments" type="checkbox"
          data-on-change="tasksShareOption"${t.share_show_comments ? ' checked' : ''}> Comments <span class="muted"
    >(names hidden)</span
  ></label>
  <label class="check-row"
      ><input id="share-assignee" type="checkbox"
          data-on-change="tasksShareOption"${t.share_show_assignee ? ' checked' : ''}> Assignee</label>
  <p class="muted small">Title, description, status, priority &amp; tags are always shown.</p>
  <div class="share-actions">${
    pub
      ? `${
          url
            ? `<a href="${escapeHtml(url)}"
          class="btn btn-small"
      >Open</a>`
            : ''
        }<button type="button"
          id="share-stop" class="btn btn-small btn-danger" data-action="tasksShareStop">Stop sharing</button>`
      : `<button type="button" id="share-create" class="btn btn-small btn-primary"
          data-action="tasksShareCreate">Create public link</button>`
  }</div>
</div>`;
}

function place(app) {
  const pop = byId(app, 'task-share-popover');
  const btn = byId(app, 'task-share-btn');
  const panel = pop?.querySelector('.share-popover-panel');
  if (!panel || !btn) return;
  placePopover(btn, panel, { placement: 'bottom-end', gap: 8 });
}

function draw(app) {
  const b = board(app);
  let pop = byId(app, 'task-share-popover');
  if (!pop) {
    pop = app.doc.createElement('div');
    pop.id = 'task-share-popover';
    pop.className = 'task-share-popover';
    app.doc.body.appendChild(pop);
  }
  pop.innerHTML = popoverHtml(app, b.sharing);
  place(app);
}

export const isShareOpen = (app) => !!byId(app, 'task-share-popover');

export function closeShare(app) {
  const b = board(app);
  byId(app, 'task-share-popover')?.remove();
  if (b.shareListeners) {
    app.win.removeEventListener('resize', b.shareListeners.resize);
    b.shareListeners = null;
  }
  app.clock.clearTimeout(b.shareStopTimer);
  b.shareArmed = false;
  b.sharing = null;
}

export async function openShare(app) {
  const b = board(app);
  const id = b.openTaskId;
  if (!id || !mayShare(b)) return;
  let t;
  try {
    const reply = await tasksRequest(app, 'GET', `/app/tasks/${encodeURIComponent(id)}`);
    t = reply?.task;
    if (!t) throw new Error('Failed to load task');
  } catch (err) {
    if (isEditorOpen(app) && b.openTaskId === id) showEditorError(app, errorText(err) || 'Failed to load task');
    return;
  }
  // The editor moved on (closed, or another task) while the task was read: no pop-over for it.
  if (!isEditorOpen(app) || b.openTaskId !== id) return;
  closeShare(app);
  b.sharing = t;
  draw(app);
  const resize = () => place(app);
  b.shareListeners = { resize };
  app.win.addEventListener('resize', resize);
}

function popError(app, text) {
  const el = byId(app, 'share-error');
  if (!el) return;
  el.textContent = text;
  el.classList.remove('hidden');
}

const options = (app) => ({
  show_comments: !!byId(app, 'share-comments')?.checked,
  show_assignee: !!byId(app, 'share-assignee')?.checked,
});

export async function createLink(app) {
  const t = board(app).sharing;
  const btn = byId(app, 'share-create');
  if (!t || !btn) return;
  btn.disabled = true;
  btn.textContent = 'Creating…';
  try {
    const reply = await tasksRequest(app, 'POST', sharePath(t.id), options(app));
    if (reply?.task) takeTask(app, reply.task);
    if (board(app).sharing) draw(app);
  } catch (err) {
    popError(app, errorText(err) || 'Failed to create link');
    btn.disabled = false;
    btn.textContent = 'Create public link';
  }
}

export async function changeOption(app) {
  const t = board(app).sharing;
  if (!t?.is_public) return;
  try {
    const reply = await tasksRequest(app, 'POST', sharePath(t.id), options(app));
    if (reply?.task) takeTask(app, reply.task);
  } catch (err) {
    popError(app, errorText(err) || 'Failed to save');
  }
}

export async function stopSharing(app) {
  const b = board(app);
  const t = b.sharing;
  const btn = byId(app, 'share-stop');
  if (!t || !btn) return;
  if (!b.shareArmed) {
    b.shareArmed = true;
    btn.textContent = 'Click again to revoke';
    b.shareStopTimer = app.clock.setTimeout(() => {
      b.shareArmed = false;
      const now = byId(app, 'share-stop');
      if (now) now.textContent = 'Stop sharing';
    }, 3000);
    return;
  }
  app.clock.clearTimeout(b.shareStopTimer);
  b.shareArmed = false;
  try {
    const reply = await tasksRequest(app, 'DELETE', sharePath(t.id));
    takeTask(app, reply?.task ?? { ...t, is_public: false });
    if (board(app).sharing) draw(app);
  } catch (err) {
    popError(app, errorText(err) || 'Failed to stop sharing');
  }
}

async function copyWithCheck(app, btn, text) {
  if (!btn) return;
  const ok = await copyText(app, text);
  if (!ok) return;
  btn.innerHTML = '<i class="bi bi-check2"></i>';
  app.clock.setTimeout(() => {
    btn.innerHTML = '<i class="bi bi-clipboard"></i>';
  }, 1500);
}

// ---- the settings' list ----

export async function loadShares(app) {
  const b = board(app);
  await ensureMeta(app);
  const section = byId(app, 'tasks-settings-shared');
  if (!section) return;
  if (!mayShare(b)) {
    section.classList.add('hidden');
    return;
  }
  section.classList.remove('hidden');
  section.innerHTML = `<h4>Shared tasks</h4
    ><p class="muted"
  >Tasks with a public link. Anyone holding a link can view them without signing in. Revoke a link here to stop sharing it immediately.</p
  >
<div id="tasks-shares-list">Loading…</div
  ><button type="button" id="tasks-unshare-all" class="btn btn-small btn-danger hidden"
      data-action="tasksUnshareAll">Un-share all tasks</button>`;
  let shares;
  try {
    const reply = await tasksRequest(app, 'GET', '/app/tasks/shares');
    shares = Array.isArray(reply?.shares) ? reply.shares : [];
  } catch (err) {
    const list = byId(app, 'tasks-shares-list');
    if (list) list.textContent = `Couldn't load shared tasks: ${errorText(err) || 'error'}`;
    return;
  }
  const list = byId(app, 'tasks-shares-list');
  if (!list) return;
  b.shares = new Map(shares.map((s) => [String(s.id), s]));
  byId(app, 'tasks-unshare-all')?.classList.toggle('hidden', !shares.length);
  list.innerHTML = shares.length
    ? shares
        .map((s) => {
          const extras = [s.show_comments ? 'comments' : '', s.show_assignee ? 'assignee' : '']
            .filter(Boolean)
            .join(', ');
          return `<div class="share-row"><code>${escapeHtml(s.id)}</code
              ><span class="share-title">${escapeHtml(s.title ?? '')}</span
              ><small class="muted">${escapeHtml(s.status ?? '')}${extras ? ` · +${escapeHtml(extras)}` : ''}</small>
<button type="button" class="icon-btn" data-action="tasksShareRowCopy" data-task-id="${escapeHtml(s.id)}"
    title="Copy link"><i class="bi bi-clipboard"></i></button>
${
  isWebLink(s.share_url)
    ? `<a class="icon-btn" href="${escapeHtml(s.share_url)}"
    title="Open"><i class="bi bi-box-arrow-up-right"></i></a>`
    : ''
}
<button type="button" class="icon-btn" data-action="tasksShareRowStop" data-task-id="${escapeHtml(s.id)}"
    title="Stop sharing"><i class="bi bi-x-circle"></i></button></div>`;
        })
        .join('')
    : 'No tasks are shared publicly.';
}

export const shareActions = {
  tasksOpenShareDialog: (app) => openShare(app),
  tasksCloseShareDialog: (app) => closeShare(app),
  tasksShareCreate: (app) => createLink(app),
  tasksShareOption: (app) => changeOption(app),
  tasksShareStop: (app) => stopSharing(app),
  tasksShareCopy: (app) =>
    copyWithCheck(
      app,
      byId(app, 'task-share-popover')?.querySelector('#share-copy'),
      byId(app, 'share-url')?.value ?? '',
    ),
  tasksShareRowCopy: (app, el) => {
    const s = board(app).shares?.get(el.getAttribute('data-task-id'));
    return s?.share_url ? copyWithCheck(app, el, s.share_url) : undefined;
  },
  tasksShareRowStop: async (app, el) => {
    try {
      await tasksRequest(app, 'DELETE', sharePath(el.getAttribute('data-task-id')));
      await loadShares(app);
      await refreshColumns(app);
    } catch (err) {
      showBoardError(app, errorText(err) || 'Failed to stop sharing');
    }
  },
  tasksUnshareAll: (app) =>
    openGenericConfirm(
      app,
      'Un-share all tasks?',
      'This revokes every active public task link for your team. Anyone holding those links will lose access immediately. This cannot be undone.',
      async () => {
        try {
          await tasksRequest(app, 'POST', '/app/tasks/share/disable-all');
          await loadShares(app);
          await refreshColumns(app);
        } catch (err) {
          showBoardError(app, errorText(err) || 'Failed to un-share all tasks');
        }
      },
    ),
};
