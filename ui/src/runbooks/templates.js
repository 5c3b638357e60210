// Runbook templates: browsing them, one template's apps and instructions, and creating a runbook from
// it with a setup chat.
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { runbookTemplatesRequest, quickChatRequest } from '../kit/requests.js';
import { openGenericConfirm } from '../spine/frame.js';
import { rbState } from './state.js';
import { closeDialog, dialogTurn, showDialog } from './parts.js';

const byId = (app, id) => app.doc.getElementById(id);
const toastErr = (app, err, fallback) => showToast(app, errorText(err) || fallback || 'Something went wrong', 'error');

const connectedSlugs = (app) => app.screens.connections.connectedSlugs();

function appChip(app, a, connected) {
  const name = escapeHtml(a?.name || a?.slug);
  if (a?.missing) return `<span class="rb-app missing" title="This app is not available right now">${name}</span>`;
  const logo = a?.logo ? `<img class="rb-app-logo" src="${escapeHtml(a.logo)}" alt="" data-hide-on-error="1">` : '';
  if (connected.has(String(a?.slug ?? '').toLowerCase()))
    return `<span class="rb-app">${logo}${name} <i class="bi bi-check2"></i></span>`;
  return `<span class="rb-app">${logo}${name} <button type="button" class="btn btn-sm" data-action="rbConnectApp"
      data-slug="${escapeHtml(a?.slug)}">Connect</button></span>`;
}

function templatesBrowseHtml(app) {
  const s = rbState(app);
  const cats = s.templateCats ?? [];
  const connected = connectedSlugs(app);
  const body = cats.length
    ? cats
        .map((c, ci) => {
          const collapsed = !!s.templateCollapsed?.[ci];
          return `<div class="rb-tcat"
              ><button type="button" class="rb-tcat-head" data-action="rbToggleCategory"
                  data-cat="${ci}"
                ><i class="bi bi-chevron-${collapsed ? 'right' : 'down'}"></i> ${escapeHtml(c.name)}</button>
      ${c.description ? `<div class="muted">${escapeHtml(c.description)}</div>` : ''}
      ${
        collapsed
          ? ''
          : `<div class="rb-tcards"
      >${(c.templates ?? [])
        .map(
          (t, ti) => `<div class="rb-tcard"
          data-action="rbOpenTemplate" data-cat="${ci}" data-tpl="${ti}"><strong>${escapeHtml(t.name)}</strong
          ><div class="muted">${escapeHtml(t.summary)}</div
          ><div>${(t.required_apps ?? []).map((a) => appChip(app, a, connected)).join('')}</div
      ></div>`,
        )
        .join('')}</div>`
      }</div>`;
        })
        .join('')
    : '<div class="muted">No templates available yet.</div>';
  return `<div class="modal-head"
      ><h3>Runbook Templates</h3
  ></div
    ><div class="modal-body rb-templates"
      ><p class="muted">Pick a ready-made runbook to start from. You can edit everything before anything is created.</p
    >${body}</div>
    <div class="modal-foot"><button type="button" class="btn" data-action="rbCloseDialog">Close</button></div>`;
}

function templateUseHtml(app, t) {
  const s = rbState(app);
  const connected = connectedSlugs(app);
  return `<div class="modal-head"
      ><button type="button" class="btn btn-sm" data-action="rbTemplatesBack">All templates</button
      ><h3>Use Template: ${escapeHtml(t.name)}</h3
  ></div>
    <div class="modal-body rb-templates"
        ><div class="rb-banner"
      >You'll set this up with the assistant next — nothing is created until you confirm, and you can tweak or delete the runbook anytime after.</div
      >
      <div><strong>Apps this uses</strong
          ><div id="rb-tpl-apps">${(t.required_apps ?? []).map((a) => appChip(app, a, connected)).join('')}</div
      ></div>
      <label
      >Your instructions (edit to fit your needs)<textarea id="rb-tpl-prompt">${escapeHtml(t.starter_prompt ?? '')}</textarea
      ></label>
      ${t.customization_notes ? `<div class="muted">${escapeHtml(t.customization_notes)}</div>` : ''}</div>
    <div class="modal-foot"><button type="button" class="btn" data-action="rbTemplatesBack">Back</button>
      <button type="button" class="btn btn-primary" id="rb-tpl-create"
          data-action="rbCreateFromTemplate"${s.wizardEnabled ? '' : ' disabled title="Runbook creation is rolling out — check back soon."'}
      >Create Runbook from this template</button></div>`;
}

async function openTemplates(app) {
  const s = rbState(app);
  s.templateScreen = null;
  showDialog(
    app,
    '<div class="modal-head"><h3>Runbook Templates</h3></div><div class="modal-body muted">Loading templates…</div>',
  );
  const turn = dialogTurn(app);
  if (!app.screens.connections.toolkitsKnown()) {
    try {
      await app.screens.connections.loadToolkits();
    } catch {
      // the chips show "Connect"
    }
  }
  let cats;
  try {
    const reply = await runbookTemplatesRequest(app, 'GET', '/app/runbook-templates');
    cats = Array.isArray(reply?.categories) ? reply.categories : [];
  } catch (err) {
    if (dialogTurn(app) !== turn) return;
    showDialog(
      app,
      `<div class="modal-head"
          ><h3>Runbook Templates</h3
      ></div
        ><div class="modal-body rb-error">${escapeHtml(errorText(err) || 'Could not load templates.')}</div
        ><div class="modal-foot"
          ><button type="button" class="btn" data-action="rbCloseDialog">Close</button
      ></div>`,
    );
    return;
  }
  if (dialogTurn(app) !== turn) return;
  s.templateCats = cats;
  s.templateCollapsed = {};
  showDialog(app, templatesBrowseHtml(app));
}

function currentTemplate(app) {
  const s = rbState(app);
  const at = s.templateScreen;
  return at ? (s.templateCats?.[at.cat]?.templates?.[at.tpl] ?? null) : null;
}

async function createFromTemplate(app) {
  const s = rbState(app);
  const t = currentTemplate(app);
  if (!t || !s.wizardEnabled) return;
  const field = byId(app, 'rb-tpl-prompt');
  const instructions = field ? field.value.trim() : String(t.starter_prompt ?? '').trim();
  if (!instructions) {
    field?.focus();
    return;
  }
  openGenericConfirm(
    app,
    'Create this runbook?',
    `We'll set up "${t.name ?? ''}" with the assistant from your instructions. Nothing is final — you can edit or delete the runbook anytime afterward.`,
    async () => {
      try {
        const reply = await quickChatRequest(app, 'POST', '/app/quick-chat/conversations', {
          agent_id: 'runbook-creation',
          agent_context: {
            prefill: {
              name: t.name,
              task_prompt: instructions,
              templateId: t.id,
              requiredApps: (t.required_apps ?? []).map((a) => a.slug),
            },
          },
          title: `Use Template: ${t.name}`,
        });
        const conv = reply?.conversation;
        if (!conv?.id) throw new Error('Could not start the runbook chat.');
        closeDialog(app);
        app.screens.chat.openSetupConversation({
          id: conv.id,
          agentId: conv.agent_id || 'runbook-creation',
          agentContext: conv.agent_context ?? {},
          message: instructions,
        });
      } catch (err) {
        toastErr(app, err, 'Could not start the runbook chat.');
      }
    },
  );
}

// After an app connection completes, an open templates dialog redraws.
export function redrawTemplatesAfterConnect(app) {
  const s = rbState(app);
  const dlg = byId(app, 'rb-dialog');
  if (!dlg?.open || !s.templateCats) return;
  const t = currentTemplate(app);
  if (t) {
    const apps = byId(app, 'rb-tpl-apps');
    if (apps) apps.innerHTML = (t.required_apps ?? []).map((a) => appChip(app, a, connectedSlugs(app))).join('');
  } else if (dlg.querySelector('.rb-templates')) showDialog(app, templatesBrowseHtml(app));
}

export const TEMPLATE_ACTIONS = {
  rbBrowseTemplates: (app) => openTemplates(app),
  rbToggleCategory: (app, el) => {
    const s = rbState(app);
    const c = el.getAttribute('data-cat');
    s.templateCollapsed = { ...(s.templateCollapsed ?? {}), [c]: !s.templateCollapsed?.[c] };
    showDialog(app, templatesBrowseHtml(app));
  },
  rbOpenTemplate: (app, el, e) => {
    if (e.target?.closest?.('[data-action="rbConnectApp"]')) return;
    const s = rbState(app);
    s.templateScreen = { cat: Number(el.getAttribute('data-cat')), tpl: Number(el.getAttribute('data-tpl')) };
    const t = currentTemplate(app);
    if (t) showDialog(app, templateUseHtml(app, t));
  },
  rbTemplatesBack: (app) => {
    rbState(app).templateScreen = null;
    showDialog(app, templatesBrowseHtml(app));
  },
  rbConnectApp: (app, el, e) => {
    e?.stopPropagation?.();
    return app.screens.connections.connectApp(el.getAttribute('data-slug'));
  },
  rbCreateFromTemplate: (app) => createFromTemplate(app),
};
