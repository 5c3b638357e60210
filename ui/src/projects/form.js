// The project form (new or edit, by hand or "with AI", which creates the project and hands a set-up
// chat to the Chats screen) and the delete dialog.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { plural } from '../kit/plural.js';
import { projectsRequest, quickChatRequest, percentEncode } from '../kit/requests.js';
import { setupProject, dropSetupProject } from '../kit/setup-project.js';
import { KINDS, PALETTE, dotColor, projectsState } from './state.js';
import { loadList, drawHead } from './views.js';
import { openProjectsDialog, closeProjectsDialog, dialogHead } from './dialog.js';

const byId = (app, id) => app.doc.getElementById(id);
const AI_INTRO =
  'Name your project and describe it — Norvane will ask a couple of quick questions, then suggest a starter set of tasks you can curate.';

function paletteHtml(current) {
  return PALETTE.map((c) => {
    const on = (current || '') === c;
    return `<button type="button" class="projects-swatch${on ? ' active' : ''}" data-action="projectsPickColor"
        data-color="${c}" title="${c || 'No colour'}" style="background:${dotColor(c)}"></button>`;
  }).join('');
}

// mode: 'manual' or 'ai'; the switch is offered only for a new project while the wizard is on.
export function openProjectForm(app, { project = null, mode = 'manual', name = '' } = {}) {
  const s = projectsState(app);
  const editing = !!project;
  const wizard = !editing && s.wizardEnabled;
  const side = wizard && mode === 'ai' ? 'ai' : 'manual';
  s.form = {
    editing,
    projectId: project?.id ?? null,
    color: project?.color || '',
    side,
    starting: false,
    leftoverId: null,
  };
  const sw = wizard
    ? `<div class="projects-mode-switch" role="tablist">
        <button type="button" class="projects-mode${side === 'manual' ? ' active' : ''}" data-action="projectsFormMode"
            data-mode="manual">Manual</button>
        <button type="button" class="projects-mode${side === 'ai' ? ' active' : ''}" data-action="projectsFormMode"
            data-mode="ai">Create with AI</button></div>`
    : '';
  const ai = wizard
    ? `<div class="projects-form-side${side === 'ai' ? '' : ' hidden'}" data-side="ai">
        <p class="muted">${AI_INTRO}</p>
        <label class="projects-field">Name<input type="text" id="projects-ai-name" maxlength="200"
            placeholder="e.g. Water reminder app" data-on-keydown="projectsFormKey"></label>
        <label class="projects-field">What is this project about?<textarea id="projects-ai-desc" rows="4"
            placeholder="Describe what you want to build or accomplish"></textarea></label>
        <p id="projects-ai-error" class="projects-error hidden"></p>
      </div>`
    : '';
  openProjectsDialog(
    app,
    `${dialogHead(editing ? 'Edit project' : 'New project')}
    <div class="modal-body projects-form">${sw}
      <div class="projects-form-side${side === 'manual' ? '' : ' hidden'}" data-side="manual">
        <label class="projects-field">Name<input type="text" id="projects-form-name" maxlength="200"
            placeholder="Project name" value="${escapeHtml(project?.name ?? name)}"
            data-on-keydown="projectsFormKey"></label>
        <label class="projects-field">Description<textarea id="projects-form-desc" rows="3"
            placeholder="What is this project about?">${escapeHtml(project?.description ?? '')}</textarea></label>
        <div class="projects-field">Color<div class="projects-palette">${paletteHtml(s.form.color)}</div></div>
      </div>${ai}
    </div>
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" data-action="projectsCloseDialog">Cancel</button>
      <button type="button" id="projects-form-save" class="btn btn-primary${side === 'manual' ? '' : ' hidden'}"
          data-action="projectsFormSave">${editing ? 'Save' : 'Create'}</button>
      ${
        wizard
          ? `<button type="button" id="projects-ai-start" class="btn btn-primary${side === 'ai' ? '' : ' hidden'}"
          data-action="projectsFormStart">Start</button>`
          : ''
      }
    </div>`,
    'projects-form-dialog',
  );
  const first = byId(app, side === 'ai' ? 'projects-ai-name' : 'projects-form-name');
  first?.focus();
  if (side === 'manual' && first?.value) first.setSelectionRange?.(first.value.length, first.value.length);
}

export function switchFormSide(app, side) {
  const f = projectsState(app).form;
  const panel = byId(app, 'projects-dialog');
  if (!f || !panel || f.editing || (side !== 'ai' && side !== 'manual')) return;
  f.side = side;
  for (const el of panel.querySelectorAll('[data-side]'))
    el.classList.toggle('hidden', el.getAttribute('data-side') !== side);
  for (const el of panel.querySelectorAll('[data-mode]'))
    el.classList.toggle('active', el.getAttribute('data-mode') === side);
  byId(app, 'projects-form-save')?.classList.toggle('hidden', side !== 'manual');
  byId(app, 'projects-ai-start')?.classList.toggle('hidden', side !== 'ai');
  byId(app, side === 'ai' ? 'projects-ai-name' : 'projects-form-name')?.focus();
}

export function pickColor(app, color) {
  const f = projectsState(app).form;
  if (!f) return;
  f.color = PALETTE.includes(color) ? color : '';
  for (const b of byId(app, 'projects-dialog')?.querySelectorAll('.projects-swatch') ?? []) {
    b.classList.toggle('active', b.getAttribute('data-color') === f.color);
  }
}

export async function saveProjectForm(app) {
  const s = projectsState(app);
  const f = s.form;
  const field = byId(app, 'projects-form-name');
  if (!f || !field) return;
  const name = field.value.trim();
  if (!name) {
    field.focus();
    return;
  }
  const body = { name, description: byId(app, 'projects-form-desc')?.value ?? '', color: f.color || null };
  try {
    if (f.editing) {
      const reply = await projectsRequest(app, 'PUT', `/app/projects/${percentEncode(f.projectId)}`, body);
      closeProjectsDialog(app);
      if (s.current?.project?.id === f.projectId) {
        Object.assign(s.current.project, reply?.project ?? body);
        drawHead(app);
      }
    } else {
      await projectsRequest(app, 'POST', '/app/projects', body);
      closeProjectsDialog(app);
      if (app.state.panel === 'projects') await loadList(app);
    }
  } catch (err) {
    showToast(app, errorText(err) || 'Could not save the project.', 'error');
  }
}

function aiError(app, text) {
  const line = byId(app, 'projects-ai-error');
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('hidden', !text);
}

// Creates the project, then a set-up conversation with the project-creation agent, which the
// Chats screen takes over and starts with the description.
export async function startWithAi(app) {
  const f = projectsState(app).form;
  const nameField = byId(app, 'projects-ai-name');
  const descField = byId(app, 'projects-ai-desc');
  const btn = byId(app, 'projects-ai-start');
  if (!f || f.starting || !nameField || !descField) return;
  const name = nameField.value.trim();
  const description = descField.value.trim();
  if (!name || !description) {
    aiError(app, 'Add a name and a short description.');
    (name ? descField : nameField).focus();
    return;
  }
  aiError(app, '');
  f.starting = true;
  const label = btn?.textContent || 'Start';
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'Creating…';
  }
  try {
    const projectId = await setupProject(app, f.leftoverId, { name, description }, 'Could not create project.');
    let conv;
    try {
      const reply = await quickChatRequest(app, 'POST', '/app/quick-chat/conversations', {
        agent_id: 'project-creation',
        agent_context: { projectId },
        title: `Set up: ${name}`,
      });
      conv = reply?.conversation;
      if (!conv?.id) throw new Error('Could not start the wizard chat.');
    } catch (err) {
      f.leftoverId = await dropSetupProject(app, projectId);
      throw err;
    }
    f.leftoverId = null;
    closeProjectsDialog(app);
    await app.screens.chat.openSetupConversation({
      id: conv.id,
      agentId: conv.agent_id || 'project-creation',
      agentContext: conv.agent_context ?? { projectId },
      message: description,
    });
  } catch (err) {
    f.starting = false;
    if (btn?.isConnected) {
      btn.disabled = false;
      btn.textContent = label || 'Start';
    }
    aiError(app, errorText(err) || 'Could not start the wizard.');
  }
}

// ---- deleting ----

const DELETABLE = KINDS.filter((k) => k.key !== 'stash');

export function openDeleteDialog(app) {
  const s = projectsState(app);
  const p = s.current?.project;
  if (!p) return;
  const count = (k) => Number(p.counts?.[k.type] ?? s.current.sections?.[k.key]?.total) || 0;
  const boxes = DELETABLE.map((k) => {
    const n = count(k);
    return `<label class="projects-check${n ? '' : ' is-disabled'}"
        ><input type="checkbox" data-delete-type="${k.type}"
            data-on-change="projectsDeleteKind"${n ? '' : ' disabled'}> ${k.label} <span class="muted">(${n})</span
    ></label>`;
  }).join('');
  const any = DELETABLE.some((k) => count(k) > 0);
  openProjectsDialog(
    app,
    `${dialogHead('Delete project?')}
    <div class="modal-body projects-delete">
      <p>Delete <strong>${escapeHtml(p.name ?? '')}</strong
        >? By default its tasks, files, pages, and chats are kept — they just leave the project.</p>
      <label class="projects-check projects-check-all"
          ><input type="checkbox" id="projects-delete-all"
              data-on-change="projectsDeleteMaster"${any ? '' : ' disabled'}> Also delete this project's assets</label>
      <div class="projects-delete-kinds">${boxes}</div>
    </div>
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" data-action="projectsCloseDialog">Cancel</button>
      <button type="button" id="projects-delete-go" class="btn btn-danger"
          data-action="projectsDeleteConfirm">Delete</button>
    </div>`,
    'modal-small projects-delete-dialog',
  );
}

const kindBoxes = (app) =>
  Array.from(byId(app, 'projects-dialog')?.querySelectorAll('input[data-delete-type]') ?? []).filter(
    (b) => !b.disabled,
  );

// The master box shows ticked when every enabled kind is, mixed when some are.
export function syncMasterBox(app) {
  const master = byId(app, 'projects-delete-all');
  if (!master) return;
  const boxes = kindBoxes(app);
  const ticked = boxes.filter((b) => b.checked).length;
  master.checked = boxes.length > 0 && ticked === boxes.length;
  master.indeterminate = ticked > 0 && ticked < boxes.length;
}

export function setAllKinds(app, on) {
  for (const b of kindBoxes(app)) b.checked = on;
  syncMasterBox(app);
}

export async function confirmDelete(app) {
  const s = projectsState(app);
  const id = s.current?.project?.id;
  const btn = byId(app, 'projects-delete-go');
  if (!id || !btn || btn.disabled) return;
  const deleteItems = kindBoxes(app)
    .filter((b) => b.checked)
    .map((b) => b.getAttribute('data-delete-type'));
  btn.disabled = true;
  btn.textContent = 'Deleting…';
  try {
    const reply = await projectsRequest(app, 'DELETE', `/app/projects/${percentEncode(id)}`, { deleteItems });
    closeProjectsDialog(app);
    if (app.state.panel === 'projects') loadList(app);
    const kept = reply?.skipped?.tasks;
    if (Array.isArray(kept) && kept.length)
      showToast(app, `${plural(kept.length, 'task')} kept — they belong to runbooks.`, 'info');
  } catch (err) {
    if (btn.isConnected) {
      btn.disabled = false;
      btn.textContent = 'Delete';
    }
    showToast(app, errorText(err) || 'Could not delete the project.', 'error');
  }
}
