// The editor's project picker: its options (the recently used first) and the "New project" dialog.
import { projectsRequest } from '../kit/requests.js';
import { errorText } from '../kit/text.js';
import { openDialog } from '../kit/dialog.js';
import { board } from './state.js';
import { renderBoard } from './board.js';
import { pickerHtml, wirePicker, setPickerValue } from '../kit/picker.js';

const byId = (app, id) => app.doc.getElementById(id);

export function projectOptions(b) {
  const head = [{ value: '', label: '— No project' }];
  const recent = b.recentProjectIds.map((id) => b.projects.find((p) => p.id === id)).filter(Boolean);
  if (!recent.length) return [...head, ...b.projects.map((p) => ({ value: p.id, label: p.name }))];
  const rest = b.projects.filter((p) => !recent.includes(p));
  return [
    ...head,
    ...recent.map((p) => ({ value: p.id, label: p.name, group: 'Last used' })),
    ...rest.map((p) => ({ value: p.id, label: p.name, group: 'All projects' })),
  ];
}

export function newProjectDialog(app) {
  const b = board(app);
  const body = app.doc.createElement('div');
  body.innerHTML = `<label>Name <input id="task-new-project-name" type="text" maxlength="200"
      placeholder="Project name"></label
      ><p id="task-new-project-error" class="task-editor-error hidden"></p>`;
  const create = async ({ panel }) => {
    const input = panel.querySelector('#task-new-project-name');
    const name = input.value.trim();
    if (!name) return true;
    const btn = panel.querySelector('.modal-foot .btn-primary');
    if (btn) btn.disabled = true;
    try {
      const reply = await projectsRequest(app, 'POST', '/app/projects', { name });
      const p = reply?.project;
      if (!p?.id) throw new Error('Could not create project.');
      b.projects.push({ id: p.id, name: p.name, color: p.color });
      // The board behind the editor offers it in its project filter too.
      if (app.state.panel === 'tasks') renderBoard(app);
      if (b.editor) {
        b.editor.project = p.id;
        const host = byId(app, 'task-project');
        if (host) {
          host.outerHTML = pickerHtml(app, 'task-project', p.id, projectOptions(b), { label: 'Project' });
          wireProjectPicker(app);
        }
      }
      return false;
    } catch (err) {
      const line = panel.querySelector('#task-new-project-error');
      line.textContent = errorText(err) || 'Could not create project.';
      line.classList.remove('hidden');
      if (btn) btn.disabled = false;
      return true;
    }
  };
  const dlg = openDialog(app, {
    title: 'New project',
    body,
    className: 'task-dialog',
    buttons: [
      { label: 'Cancel', kind: 'ghost' },
      { label: 'Create', kind: 'primary', onClick: create },
    ],
  });
  const input = dlg.panel.querySelector('#task-new-project-name');
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      dlg.panel.querySelector('.modal-foot .btn-primary')?.click();
    }
  });
  input.focus();
}

export function wireProjectPicker(app) {
  wirePicker(app, 'task-project', (value) => {
    board(app).editor.project = value;
    setPickerValue(app, 'task-project', value);
  });
}

export const projectActions = {
  tasksNewProject: (app) => newProjectDialog(app),
};
