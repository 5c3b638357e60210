// Project templates: the catalogue behind the chat composer's templates button, its quick menu, the
// browse and preflight dialog, and starting a project from a template with a setup chat.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { projectTemplatesRequest, quickChatRequest } from '../kit/requests.js';
import { setupProject, dropSetupProject } from '../kit/setup-project.js';
import { showMarkupDialog } from '../kit/dialog.js';

const DESCRIPTION_MAX = 2000;
const QUICK_COUNT = 8;

export const tplState = (app) => app.state.templates;

const byId = (app, id) => app.doc.getElementById(id);
const lower = (v) => String(v ?? '').toLowerCase();

const connectedSlugs = (app) => app.screens.connections.connectedSlugs();

export function iconHtml(icon) {
  if (!icon) return '<i class="bi bi-easel"></i>';
  if (String(icon).startsWith('bi-')) return `<i class="bi ${escapeHtml(icon)}"></i>`;
  return `<span class="pjt-icon-text">${escapeHtml(icon)}</span>`;
}

// The lower-cased slugs the project starts with: available required apps, then each group's choice.
export function selectedApps(template, choices) {
  const out = [];
  const add = (slug) => {
    const s = lower(slug);
    if (s && !out.includes(s)) out.push(s);
  };
  for (const a of template?.required_apps ?? []) if (!a?.missing) add(a.slug);
  for (const g of template?.app_groups ?? []) if (choices[g.id]) add(choices[g.id]);
  return out;
}

export function defaultChoices(template) {
  const choices = {};
  for (const g of template?.app_groups ?? []) {
    const first = (g.options ?? []).find((o) => !o?.missing);
    if (first) choices[g.id] = first.slug;
  }
  return choices;
}

const allTemplates = (app) =>
  (tplState(app).categories ?? []).flatMap((c, ci) => (c.templates ?? []).map((t, ti) => ({ t, ci, ti })));
const templateAt = (app, ci, ti) => tplState(app).categories?.[ci]?.templates?.[ti] ?? null;

// Loading: started by the Chats screen the first time it draws its composer. Answers whether it worked;
// the Chats screen shows its templates button only then.
export async function loadProjectTemplates(app) {
  const s = tplState(app);
  try {
    const reply = await projectTemplatesRequest(app, 'GET', '/app/project-templates');
    s.categories = Array.isArray(reply?.categories) ? reply.categories : [];
    s.wizardEnabled = !!reply?.projectWizard;
  } catch {
    return false;
  }
  fillQuickMenu(app);
  if (!s.bound) {
    s.bound = true;
    app.doc.addEventListener('click', (e) => {
      if (!s.menuOpen || e.target?.closest?.('#pjt-quick-menu, [data-action="quickChatToggleProjTmplMenu"]')) return;
      setMenu(app, false);
    });
  }
  return true;
}

const wizardOn = (app) => !!tplState(app).wizardEnabled;

export function fillQuickMenu(app) {
  const menu = byId(app, 'pjt-quick-menu');
  if (!menu) return;
  const first = allTemplates(app).slice(0, QUICK_COUNT);
  menu.innerHTML = `${
    first.length
      ? first
          .map(
            ({ t, ci, ti }) => `<button type="button" class="pjt-quick-item"
      data-action="pjtOpenPreflight" data-cat="${ci}"
      data-tpl="${ti}"
  >${iconHtml(t.icon)} ${escapeHtml(t.name)}</button>`,
          )
          .join('')
      : `<div class="muted"
  >No project templates yet.</div>`
  }
    <button type="button" class="pjt-quick-item pjt-browse" data-action="pjtOpenBrowse">Browse all templates</button>`;
}

function setMenu(app, open) {
  const s = tplState(app);
  s.menuOpen = open;
  byId(app, 'pjt-quick-menu')?.classList.toggle('hidden', !open);
}

export function toggleQuickMenu(app) {
  const s = tplState(app);
  if (!s.menuOpen) {
    app.screens.chat.closeComposerMenus();
    fillQuickMenu(app);
  }
  setMenu(app, !s.menuOpen);
}

// Dialog ---------------------------------------------------------------------------------------------

function show(app, inner) {
  let el = byId(app, 'pjt-dialog');
  if (!el) {
    el = showMarkupDialog(app, {
      id: 'pjt-dialog',
      className: 'rb-dialog pjt-dialog',
      close: () => closeDialog(app),
      html: '',
    });
  }
  el.innerHTML = `<div class="modal-panel rb-dialog-panel">${inner}</div>`;
}

export function closeDialog(app) {
  byId(app, 'pjt-dialog')?.remove();
  tplState(app).screen = null;
}

function chipHtml(app, a, connected) {
  const name = escapeHtml(a?.name || a?.slug);
  const logo = a?.logo ? `<img class="rb-app-logo" src="${escapeHtml(a.logo)}" alt="" data-hide-on-error="1">` : '';
  if (a?.missing) return `<span class="rb-app missing">${name} <span class="muted">Unavailable</span></span>`;
  if (a?.alwaysAvailable) return `<span class="rb-app">${name} <i class="bi bi-check2"></i></span>`;
  if (connected.has(lower(a?.slug)))
    return `<span class="rb-app">${logo}${name} <i class="bi bi-check-circle-fill"></i></span>`;
  return `<span class="rb-app">${logo}${name} <button type="button" class="btn btn-sm" data-action="pjtConnect"
      data-slug="${escapeHtml(a?.slug)}">Connect</button></span>`;
}

function browseHtml(app) {
  const s = tplState(app);
  const connected = connectedSlugs(app);
  const cats = s.categories ?? [];
  const body = cats.length
    ? cats
        .map(
          (c, ci) =>
            `<div class="rb-tcat"><div class="rb-tcat-head">${escapeHtml(c.name)}</div><div class="rb-tcards">${(
              c.templates ?? []
            )
              .map((t, ti) => {
                const apps = [
                  ...(t.required_apps ?? []),
                  ...(t.app_groups ?? []).flatMap((g) => g.options ?? []),
                ].slice(0, 6);
                return `<div class="rb-tcard" data-action="pjtOpenPreflight" data-cat="${ci}"
                    data-tpl="${ti}"><strong>${iconHtml(t.icon)} ${escapeHtml(t.name)}</strong
                    ><div class="muted">${escapeHtml(t.summary)}</div
                    ><div>${apps.map((a) => chipHtml(app, a, connected)).join('')}</div
                ></div>`;
              })
              .join('')}</div></div>`,
        )
        .join('')
    : '<div class="muted">No project templates are available yet.</div>';
  return `<div class="modal-head"
      ><h3>Project templates</h3
  ></div
    ><div class="modal-body rb-templates"
      ><p class="muted">Pick a starter to kick off a project. You can edit everything before anything is created.</p
    >${body}</div>
    <div class="modal-foot"><button type="button" class="btn" data-action="pjtClose">Close</button></div>`;
}

function preflightHtml(app, t, prompt) {
  const s = tplState(app);
  const connected = connectedSlugs(app);
  const groups = (t.app_groups ?? [])
    .map(
      (g) => `<div class="pjt-group"
          ><div><strong>${escapeHtml(g.label)}</strong>${
            g.required
              ? ''
              : ` <span class="muted"
      >optional</span>`
          }</div>
    ${(g.options ?? [])
      .map((o) => {
        const state = o.missing
          ? '<span class="muted">unavailable</span>'
          : o.alwaysAvailable
            ? '<span class="muted">included</span>'
            : connected.has(lower(o.slug))
              ? '<span class="muted">connected</span>'
              : `<button type="button" class="btn btn-sm" data-action="pjtConnect"
                  data-slug="${escapeHtml(lower(o.slug))}">Connect</button>`;
        const checked = s.choices[g.id] === o.slug;
        return `<div class="pjt-option${o.missing ? ' disabled' : ''}" data-action="pjtChoose"
            data-group="${escapeHtml(g.id)}" data-slug="${escapeHtml(o.slug)}"
            ><input type="radio"
                name="pjt-g-${escapeHtml(g.id)}"${checked ? ' checked' : ''}${o.missing ? ' disabled' : ''}
          >${
            o.kind === 'mcp'
              ? `<span class="rb-chip"
        >MCP</span>`
              : ''
          }${
            o.logo
              ? `<img class="rb-app-logo"
            src="${escapeHtml(o.logo)}" alt=""
            data-hide-on-error="1">`
              : ''
          }<span
          >${escapeHtml(o.name || o.slug)}</span>${state}</div>`;
      })
      .join('')}</div>`,
    )
    .join('');
  const required = (t.required_apps ?? []).length
    ? `<div><strong>Apps this template needs</strong
        ><div>${t.required_apps.map((a) => chipHtml(app, a, connected)).join('')}</div
    ></div>`
    : '';
  const on = wizardOn(app);
  return `<div class="modal-head"
      ><button type="button" class="btn btn-sm" data-action="pjtOpenBrowse">All templates</button
      ><h3>${iconHtml(t.icon)} ${escapeHtml(t.name)}</h3
  ></div>
    <div class="modal-body rb-templates"><p>${escapeHtml(t.summary)}</p>${groups}${required}
      <label>Starter prompt (edit to fit your needs)<textarea id="pjt-prompt"
          placeholder="Describe what you want…">${escapeHtml(prompt)}</textarea></label>
      ${t.customization_notes ? `<div class="muted">${escapeHtml(t.customization_notes)}</div>` : ''}</div>
    <div class="modal-foot"
        ><button type="button" class="btn" data-action="pjtOpenBrowse">Back</button
        ><button type="button" class="btn btn-primary" id="pjt-start"
            data-action="pjtStart"${on ? '' : ' disabled title="Project creation is not enabled yet."'}
      >Start project</button
    ></div>`;
}

export async function openBrowse(app) {
  const s = tplState(app);
  setMenu(app, false);
  s.screen = { kind: 'browse' };
  show(
    app,
    `<div class="modal-head"
        ><h3>Project templates</h3
    ></div
      ><div class="modal-body"
        ><p class="muted">Pick a starter to kick off a project. You can edit everything before anything is created.</p
        ><div class="muted">Loading…</div
    ></div
      ><div class="modal-foot"
        ><button type="button" class="btn" data-action="pjtClose">Close</button
    ></div>`,
  );
  if (!app.screens.connections.toolkitsKnown()) {
    try {
      await app.screens.connections.loadToolkits();
    } catch {
      // drawn without connection marks
    }
  }
  if (s.screen?.kind === 'browse' && byId(app, 'pjt-dialog')) show(app, browseHtml(app));
}

export function openPreflight(app, ci, ti) {
  const s = tplState(app);
  const t = templateAt(app, ci, ti);
  if (!t) return;
  setMenu(app, false);
  s.screen = { kind: 'preflight', ci, ti };
  s.choices = defaultChoices(t);
  show(app, preflightHtml(app, t, t.starter_prompt ?? ''));
}

// After an app connection completes, the open dialog redraws (keeping a typed prompt).
export function redrawAfterConnect(app) {
  const s = tplState(app);
  if (!byId(app, 'pjt-dialog') || !s.screen) return;
  if (s.screen.kind === 'browse') show(app, browseHtml(app));
  else {
    const t = templateAt(app, s.screen.ci, s.screen.ti);
    if (t) show(app, preflightHtml(app, t, byId(app, 'pjt-prompt')?.value ?? t.starter_prompt ?? ''));
  }
}

export async function startProject(app) {
  const s = tplState(app);
  const t = s.screen?.kind === 'preflight' ? templateAt(app, s.screen.ci, s.screen.ti) : null;
  if (!t) return;
  if (!wizardOn(app)) {
    showToast(app, 'Project creation is not enabled yet.', 'error');
    return;
  }
  const field = byId(app, 'pjt-prompt');
  const prompt = (field?.value ?? '').trim();
  if (!prompt) {
    showToast(app, 'Add a starter prompt first.', 'error');
    field?.focus();
    return;
  }
  const apps = selectedApps(t, s.choices);
  const btn = byId(app, 'pjt-start');
  if (btn) {
    btn.disabled = true;
    btn.textContent = 'Starting…';
  }
  try {
    // A project kept from a failed start is this template's only.
    const kept = s.leftover?.templateId === t.id ? s.leftover.projectId : null;
    const projectId = await setupProject(
      app,
      kept,
      { name: t.name, description: prompt.slice(0, DESCRIPTION_MAX) },
      'Could not create the project.',
    );
    let conv;
    try {
      const reply = await quickChatRequest(app, 'POST', '/app/quick-chat/conversations', {
        agent_id: 'project-creation',
        agent_context: { projectId, prefill: { templateId: t.id, starterPrompt: prompt, selectedApps: apps } },
        title: `Template: ${t.name}`,
        surface: 'desktop',
      });
      conv = reply?.conversation;
      if (!conv?.id) throw new Error('Could not start the project chat.');
    } catch (err) {
      const left = await dropSetupProject(app, projectId);
      s.leftover = left ? { templateId: t.id, projectId: left } : null;
      throw err;
    }
    s.leftover = null;
    closeDialog(app);
    app.screens.chat.openSetupConversation({
      id: conv.id,
      agentId: conv.agent_id || 'project-creation',
      agentContext: conv.agent_context ?? { projectId },
      message: prompt,
    });
  } catch (err) {
    showToast(app, errorText(err) || 'Could not start project', 'error');
    if (btn?.isConnected) {
      btn.disabled = false;
      btn.textContent = 'Start project';
    }
  }
}

export const TEMPLATE_ACTIONS = {
  quickChatToggleProjTmplMenu: (app, _el, e) => {
    e?.stopPropagation?.();
    toggleQuickMenu(app);
  },
  pjtOpenBrowse: (app) => openBrowse(app),
  pjtOpenPreflight: (app, el, e) => {
    if (e?.target?.closest?.('[data-action="pjtConnect"]')) return;
    openPreflight(app, Number(el.getAttribute('data-cat')), Number(el.getAttribute('data-tpl')));
  },
  pjtClose: (app) => closeDialog(app),
  pjtConnect: (app, el, e) => {
    e?.stopPropagation?.();
    return app.screens.connections.connectApp(el.getAttribute('data-slug'));
  },
  pjtChoose: (app, el, e) => {
    if (el.classList.contains('disabled') || e?.target?.closest?.('[data-action="pjtConnect"]')) return;
    const group = el.getAttribute('data-group');
    tplState(app).choices[group] = el.getAttribute('data-slug');
    for (const row of el.parentElement?.querySelectorAll('.pjt-option') ?? []) {
      const input = row.querySelector('input');
      if (input) input.checked = row === el;
    }
  },
  pjtStart: (app) => startProject(app),
};
