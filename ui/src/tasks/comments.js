// The description's tools (rewrite with AI and undo, Markdown preview, dictation) and the task's comments.
import { tasksRequest } from '../kit/requests.js';
import { createDictation, dictationAvailable } from '../kit/dictation.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { board, memberName } from './state.js';
import { openQuietWindow } from './data.js';
import { renderMarkdown } from '../kit/markdown.js';
import { modelChip } from '../kit/models.js';

const byId = (app, id) => app.doc.getElementById(id);
const commentsPath = (id) => `/app/tasks/${encodeURIComponent(id)}/comments`;

const DICTATE_TITLE = 'Dictate description';

export function descriptionToolsHtml(app) {
  const dictate = dictationAvailable(app)
    ? `<button type="button" id="task-desc-dictate" class="btn btn-small btn-ghost"
        data-action="tasksToggleDescDictation" title="${DICTATE_TITLE}"
        aria-pressed="false"><i class="bi bi-mic"></i></button>`
    : '';
  return `<div class="desc-tools" id="task-desc-tools">
  <button type="button" id="task-desc-improve" class="btn btn-small btn-ghost" data-action="tasksImproveDescription"
      title="Rewrite with AI"><i class="bi bi-stars"></i></button>
  <button type="button" id="task-desc-undo" class="btn btn-small btn-ghost hidden" data-action="tasksUndoDescImprove"
      title="Undo rewrite"><i class="bi bi-arrow-counterclockwise"></i></button>
  <button type="button" id="task-desc-md" class="btn btn-small btn-ghost" data-action="tasksToggleDescMarkdown"
      title="Render Markdown" aria-pressed="false"><i class="bi bi-markdown"></i></button>
  ${dictate}
</div>
<div id="task-desc-preview" class="task-desc-preview markdown hidden" data-action="tasksDescPreviewClick"></div>`;
}

export function commentsSectionHtml() {
  return `<div class="task-comments" id="task-comments">
  <div class="task-field-label">Comments <span class="muted">Markdown supported.</span></div>
  <div id="task-comments-list" class="task-comments-list muted">Loading…</div>
  <div id="task-comment-input" class="task-comment-input mention-box" contenteditable="true" role="textbox"
      aria-multiline="true" data-placeholder="Add a comment… (type @ to reference)"></div>
  <button type="button" class="btn btn-small" data-action="tasksAddCommentSubmit">Add Comment</button>
</div>`;
}

function descText(app) {
  return board(app).editor?.desc?.text() ?? '';
}

function forgetUndo(app) {
  const ed = board(app).editor;
  if (ed) ed.undoText = null;
  byId(app, 'task-desc-undo')?.classList.add('hidden');
}

export function onDescInput(app) {
  forgetUndo(app);
}

function paintDictation(app, on) {
  const btn = byId(app, 'task-desc-dictate');
  if (!btn) return;
  btn.classList.toggle('recording', on);
  btn.setAttribute('aria-pressed', String(on));
  btn.title = on ? 'Stop dictation' : DICTATE_TITLE;
  btn.innerHTML = `<i class="bi ${on ? 'bi-stop-circle-fill' : 'bi-mic'}"></i>`;
}

// One recogniser for the page, kept until the editor closes.
function descDictation(app) {
  const b = board(app);
  b.descDictation ??= createDictation(app, {
    continuous: true,
    onText: (text) => {
      const ed = b.editor;
      if (!ed?.desc) return;
      ed.desc.insertText(text);
      forgetUndo(app);
    },
    onChange: (on) => paintDictation(app, on),
  });
  return b.descDictation;
}

export function toggleDictation(app) {
  if (!board(app).editor || !dictationAvailable(app)) return;
  descDictation(app).toggle();
}

// Closing the editor: what the recogniser still hears has nowhere to go.
export function stopDictation(app) {
  board(app).descDictation?.cancel();
}

export async function improveDescription(app) {
  const b = board(app);
  const ed = b.editor;
  if (!ed || ed.improving) return;
  const description = descText(app).trim();
  if (!description) {
    showToast(app, 'Write a description first.', 'info');
    return;
  }
  forgetUndo(app);
  ed.improving = true;
  const btn = byId(app, 'task-desc-improve');
  btn?.classList.add('busy');
  if (btn) btn.disabled = true;
  try {
    const reply = await tasksRequest(app, 'POST', '/app/tasks/improve-description', {
      description,
      title: String(byId(app, 'task-title')?.value ?? '').trim(),
      taskId: b.openTaskId ?? null,
    });
    const improved = reply?.improved;
    const current = descText(app);
    if (typeof improved === 'string' && improved !== current && board(app).editor === ed) {
      ed.undoText = current;
      ed.desc.setText(improved);
      byId(app, 'task-desc-undo')?.classList.remove('hidden');
    }
  } catch (err) {
    showToast(app, errorText(err) || 'Could not improve the description', 'error');
  } finally {
    ed.improving = false;
    const now = byId(app, 'task-desc-improve');
    now?.classList.remove('busy');
    if (now) now.disabled = false;
  }
}

export function undoImprove(app) {
  const ed = board(app).editor;
  if (!ed || ed.undoText == null) return;
  ed.desc.setText(ed.undoText);
  forgetUndo(app);
  ed.desc.focus();
}

export function toggleMarkdown(app) {
  const ed = board(app).editor;
  if (!ed) return;
  ed.markdown = !ed.markdown;
  const box = byId(app, 'task-description');
  const preview = byId(app, 'task-desc-preview');
  const btn = byId(app, 'task-desc-md');
  if (ed.markdown) preview.innerHTML = renderMarkdown(app, descText(app), { chips: true });
  box.classList.toggle('hidden', ed.markdown);
  preview.classList.toggle('hidden', !ed.markdown);
  for (const id of ['task-desc-improve', 'task-desc-undo', 'task-desc-dictate']) {
    if (ed.markdown) byId(app, id)?.classList.add('md-hidden');
    else byId(app, id)?.classList.remove('md-hidden');
  }
  btn.classList.toggle('pressed', ed.markdown);
  btn.setAttribute('aria-pressed', String(ed.markdown));
  btn.title = ed.markdown ? 'Editing (raw)' : 'Render Markdown';
}

export function previewClick(app, _el, e) {
  if (e?.target?.closest?.('a[href]')) return;
  toggleMarkdown(app);
  board(app).editor?.desc?.focus();
}

function authorName(b, c) {
  if (c.author_builtin) return 'Norvane';
  if (c.author_agent_id) return (b.meta.agents ?? []).find((a) => a.id === c.author_agent_id)?.display_name || 'Agent';
  if (c.author_user_id) {
    const m = (b.meta.members ?? []).find((x) => x.id === c.author_user_id);
    return (m && memberName(m)) || 'Member';
  }
  return '—';
}

export async function loadComments(app) {
  const b = board(app);
  const id = b.openTaskId;
  const list = byId(app, 'task-comments-list');
  if (!id || !list) return [];
  try {
    const reply = await tasksRequest(app, 'GET', commentsPath(id));
    const comments = Array.isArray(reply?.comments) ? reply.comments : [];
    if (board(app).openTaskId !== id) return comments;
    list.classList.toggle('muted', !comments.length);
    list.innerHTML = comments.length
      ? comments
          .map(
            (c) => `<div class="task-comment">
  <div class="task-comment-head"
      ><strong>${escapeHtml(authorName(b, c))}</strong
    >${modelChip(app, c.model)}${
      c.has_activity && c.run_id
        ? `<button type="button"
      class="btn btn-small btn-ghost" data-action="tasksOpenActivity"
      data-task-id="${escapeHtml(c.task_id || b.openTaskId)}" data-run-id="${escapeHtml(c.run_id)}"
      title="View Norvane's activity for this turn"
  >Activity</button>`
        : ''
    }<span class="muted"
    >${escapeHtml(c.created_at ? new Date(c.created_at).toLocaleString() : '')}</span></div>
  <div class="task-comment-body markdown">${renderMarkdown(app, c.body, { chips: true })}</div>
</div>`,
          )
          .join('')
      : 'No comments yet.';
    return comments;
  } catch (err) {
    list.textContent = errorText(err);
    return [];
  }
}

// Answers the task's comments after adding one (for the assistant's hand-back offer), else null.
export async function addComment(app) {
  const id = board(app).openTaskId;
  const box = board(app).editor?.comment;
  const body = String(box?.text() ?? '').trim();
  if (!id || !body) return null;
  try {
    await tasksRequest(app, 'POST', commentsPath(id), { body });
    openQuietWindow(app);
    box.setText('');
    const comments = await loadComments(app);
    app.clock.nextFrame(() => {
      const list = byId(app, 'task-comments-list');
      if (list) list.scrollTop = list.scrollHeight;
    });
    return { id, comments };
  } catch (err) {
    const line = byId(app, 'task-editor-error');
    if (line) {
      line.textContent = errorText(err);
      line.classList.remove('hidden');
    }
    return null;
  }
}

export const commentActions = {
  tasksOnDescInput: (app) => onDescInput(app),
  tasksImproveDescription: (app) => improveDescription(app),
  tasksUndoDescImprove: (app) => undoImprove(app),
  tasksToggleDescMarkdown: (app) => toggleMarkdown(app),
  tasksDescPreviewClick: (app, el, e) => previewClick(app, el, e),
  tasksToggleDescDictation: (app) => toggleDictation(app),
};
