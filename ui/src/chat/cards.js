// Cards under a reply: suggestions, clarifying questions, browser frames and take-over, MCP tool
// choice, GitHub prompts, created tasks and pages, starter-task and runbook proposals.
import { escapeHtml } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { openExternalUrl } from '../kit/bridge.js';
import { desktopTakeoverRequest, mcpServersRequest, projectsRequest, runbooksRequest } from '../kit/requests.js';
import { copyAndTell } from '../kit/clipboard.js';
import { plural } from '../kit/plural.js';
import { switchPanel, openModal, isModalOpen } from '../spine/frame.js';
import { MAX_FRAMES, webAppBase, enc, qcState } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);
const attr = escapeHtml;

export function takeoverNote(t) {
  if (t.note) return t.note;
  if (t.mode === 'computer') return 'The website is open on your Computer. Open it to see the work.';
  const label = String(t.label ?? '').trim();
  let lead;
  if (!label) lead = 'The order needs you to finish a step';
  else if (/^(i |the order )/i.test(label)) lead = label.charAt(0).toUpperCase() + label.slice(1);
  else lead = `The order hit ${label}`;
  return `${lead.replace(/\.+$/, '')}. Open the live browser to finish that step, then reply continue.`;
}

const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

function clockText(hour, minute) {
  const h = Number.isFinite(hour) ? hour : 9;
  const m = Number.isFinite(minute) ? minute : 0;
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return `${h12}:${String(m).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
}

export function scheduleText(s) {
  if (!s || typeof s !== 'object') return '';
  const time = clockText(s.at_hour, s.at_minute);
  if (s.kind === 'hourly')
    return `Hourly at :${String(Number.isFinite(s.at_minute) ? s.at_minute : 0).padStart(2, '0')}`;
  if (s.kind === 'daily') return `Daily at ${time}`;
  if (s.kind === 'weekly') {
    const days = Array.isArray(s.days_of_week) ? s.days_of_week.map((d) => DAYS[d]).filter(Boolean) : [];
    return `Weekly${days.length ? ` on ${days.join(', ')}` : ''} at ${time}`;
  }
  return '';
}

export function capabilityText(cap) {
  const c = String(cap ?? '');
  if (!c) return 'this';
  if (c.startsWith('~')) return c.slice(1).replace(/_/g, ' ') || 'similar tasks';
  return c.replace(/_/g, ' ');
}

function suggestionsHtml(m, i) {
  if (!Array.isArray(m.suggestions) || !m.suggestions.length) return '';
  return `<div class="qc-card qc-suggestions">${m.suggestions
    .map(
      (s, k) =>
        `<button type="button" class="qc-suggestion" data-action="quickChatUseSuggestionAt" data-msg="${i}"
            data-index="${k}">${escapeHtml(s)}</button>`,
    )
    .join('')}</div>`;
}

function clarifyHtml(m, i) {
  const c = m.clarify;
  if (!c || (!c.plan && !(c.questions ?? []).length)) return '';
  const picks = m.clarifyPicks ?? {};
  const qs = (c.questions ?? []).map((q, qi) => {
    const pick = picks[qi];
    const opts = (q.options ?? []).map((o, oi) => {
      const on = q.multi ? Array.isArray(pick) && pick.includes(o) : pick === o;
      return `<button type="button" class="qc-clarify-opt${on ? ' picked' : ''}" data-action="quickChatClarifyPick"
          data-msg="${i}" data-q="${qi}" data-o="${oi}">${escapeHtml(o)}</button>`;
    });
    return `<div class="qc-clarify-q"
        ><div>${qi + 1}. ${escapeHtml(q.question)}${q.multi ? ' (select all that apply)' : ''}</div
        ><div class="qc-clarify-opts">${opts.join('')}</div
    ></div>`;
  });
  return `<div class="qc-card qc-clarify"
  >${
    c.plan
      ? `<div class="qc-clarify-plan"
  >${escapeHtml(c.plan)}</div>`
      : ''
  }${qs.join('')}
<div class="qc-card-actions"
    ><button type="button" class="btn btn-primary" data-action="quickChatClarifySend"
        data-msg="${i}">Send answers</button
  >${
    c.plan
      ? `<button type="button"
    class="btn" data-action="quickChatClarifyBuild">Build it</button>`
      : ''
  }</div
></div>`;
}

export function clarifyAnswer(m) {
  const lines = [];
  (m.clarify?.questions ?? []).forEach((q, qi) => {
    const pick = m.clarifyPicks?.[qi];
    const answer = Array.isArray(pick) ? pick.join(', ') : pick;
    if (answer) lines.push(`${qi + 1}. ${q.question} → ${answer}`);
  });
  return lines.join('\n');
}

export function clarifyPick(m, qi, option) {
  const q = m.clarify?.questions?.[qi];
  if (!q) return;
  m.clarifyPicks ??= {};
  if (q.multi) {
    const list = Array.isArray(m.clarifyPicks[qi]) ? m.clarifyPicks[qi] : [];
    m.clarifyPicks[qi] = list.includes(option) ? list.filter((x) => x !== option) : [...list, option];
  } else m.clarifyPicks[qi] = m.clarifyPicks[qi] === option ? undefined : option;
}

function framesHtml(m, i) {
  const f = m.desktopFrames ?? [];
  if (!f.length) return '';
  const shown = f.slice(-3);
  return `<div class="qc-card qc-frames" data-shot-box="1"
      ><button type="button" class="qc-frames-thumb" data-action="quickChatOpenFrames" data-msg="${i}" data-mode="live"
          title="${f.length} browser frames">${shown
            .map((u) => `<img src="${attr(u)}" alt="" data-expired-text="Progress thumbnails expired">`)
            .join('')}<span class="qc-frames-count">${f.length}</span></button></div>`;
}

function takeoverHtml(m, i) {
  const t = m.browserTakeover;
  if (!t) return '';
  const shot = t.shotUrl
    ? `<div class="qc-shot" data-shot-box="1"><img src="${attr(t.shotUrl)}" alt="Screenshot of where the order stopped"
        data-action="quickChatOpenFrames" data-msg="${i}" data-mode="stuck"
        data-expired-text="Screenshot expired — open the live browser to see where it is now"></div>`
    : '';
  const buttons =
    t.mode === 'computer'
      ? '<button type="button" class="btn btn-primary" data-action="quickChatBrowserTakeover">Open Computer</button>'
      : `<button type="button" class="btn btn-primary"
          data-action="quickChatBrowserTakeover">Take over the browser</button
        ><button type="button" class="btn" data-action="quickChatBrowserTakeoverDone">I\'m done — resume</button>`;
  return `<div class="qc-card qc-takeover"
      ><p>${escapeHtml(takeoverNote(t))}</p>${shot}<div class="qc-card-actions">${buttons}</div
  ></div>`;
}

function mcpHtml(m, i) {
  const choices = Array.isArray(m.mcpToolChoice) ? m.mcpToolChoice : [];
  const groups = choices
    .map((c, ci) => {
      const alts = (c?.alternatives ?? []).filter((a) => a?.serverId && a?.name);
      if (!c?.chosen || !alts.length) return '';
      const cap = capabilityText(c.capability);
      if (c.settled) return `<div class="qc-mcp-group">${escapeHtml(c.settled)}</div>`;
      const buttons = alts
        .map(
          (a, ai) =>
            `<button type="button" class="btn" data-action="quickChatMcpChoice" data-msg="${i}" data-c="${ci}"
                data-a="${ai}">Use ${escapeHtml(a.name)}</button>`,
        )
        .join('');
      return `<div class="qc-mcp-group"
          ><div>Used ${escapeHtml(c.chosen.name)} for ${escapeHtml(cap)}. Switch?</div>${buttons}<button type="button"
              class="btn" data-action="quickChatMcpChoice" data-msg="${i}" data-c="${ci}"
              data-a="auto">Let the assistant choose</button
        >${
          c.failure
            ? `<div class="qc-card-error"
      >${escapeHtml(c.failure)}</div>`
            : ''
        }</div>`;
    })
    .join('');
  return groups ? `<div class="qc-card qc-mcp">${groups}</div>` : '';
}

function githubHtml(m) {
  let out = '';
  if (m.githubLink) {
    out += `<div class="qc-card"
        ><button type="button" class="btn" data-action="quickChatOpenGithubLink"
            data-path="${attr(m.githubLink.path || '/app/extension/settings#sec-github')}"
      >${escapeHtml(m.githubLink.label || 'Link GitHub')}</button
    ></div>`;
  }
  if (m.githubSetup) {
    out += `<div class="qc-card"
        ><button type="button" class="btn" data-action="quickChatOpenGithubSetup"
            data-url="${attr(m.githubSetup.url ?? '')}"
      >${m.githubSetup.mode === 'add_repo' ? 'Add a repository' : 'Connect GitHub'}</button
    ></div>`;
  }
  return out;
}

function createdHtml(m) {
  let out = '';
  for (const t of m.tasksCreated ?? []) {
    out += `<span class="qc-created"
        ><button type="button" class="qc-created-open" data-action="quickChatOpenTask" data-id="${attr(t.id)}"
            title="${attr(t.title)}">View Task ${escapeHtml(t.id)}</button
        ><button type="button" class="qc-created-copy" data-action="quickChatCopyTaskId" data-id="${attr(t.id)}"
            title="Copy task ID"><i class="bi bi-clipboard"></i></button></span>`;
  }
  for (const p of m.pagesCreated ?? []) {
    out += `<span class="qc-created"
        ><button type="button" class="qc-created-open" data-action="quickChatOpenPage"
            data-id="${attr(p.id)}">View Page ${escapeHtml(p.slug || p.id)}</button
        ><button type="button" class="qc-created-copy" data-action="quickChatCopyPageLink" data-url="${attr(p.url)}"
            title="Copy page link"><i class="bi bi-clipboard"></i></button></span>`;
  }
  return out ? `<div class="qc-card qc-created-list">${out}</div>` : '';
}

function taskProposalHtml(m, i) {
  const p = m.taskProposal;
  if (!p || !Array.isArray(p.tasks) || !p.tasks.length) return '';
  if (p.committed) {
    return `<div class="qc-card qc-proposal"
    >Created ${plural(p.committedCount, 'task')} linked to the project brief${
      p.projectId
        ? ` <button type="button"
        class="btn" data-action="quickChatOpenProject"
        data-id="${attr(p.projectId)}">Open project</button>`
        : ''
    }</div>`;
  }
  const left = p.tasks.map((t, k) => [t, k]).filter(([t]) => !t.removed);
  const ref = p.pageId
    ? `<div>📄 Reference: <a href="#" data-action="quickChatOpenPage"
        data-id="${attr(p.pageId)}">${escapeHtml(p.pageTitle || 'Project brief')}</a></div>`
    : '';
  const tiles = left
    .map(
      ([t, k]) =>
        `<div class="qc-prop-task"
            ><div class="qc-prop-title">${escapeHtml(t.title)}</div
            ><div class="muted">${escapeHtml(t.description)}</div
            ><button type="button" class="icon-btn" data-action="quickChatTaskPropDelete" data-msg="${i}"
                data-task="${k}" title="Remove"><i class="bi bi-x"></i></button
        ></div>`,
    )
    .join('');
  return `<div class="qc-card qc-proposal"
      ><h4>Suggested starter tasks</h4>${ref}${tiles}<button type="button" class="btn btn-primary"
          data-action="quickChatTaskPropCreate"
          data-msg="${i}"${left.length && !p.committing ? '' : ' disabled'}
    >Create ${plural(left.length, 'task')}</button
  ></div>`;
}

function runbookProposalHtml(m, i) {
  const r = m.runbookProposal;
  if (!r?.proposal) return '';
  if (r.committed) {
    const open = r.runbookCode
      ? ` <button type="button" class="btn" data-action="quickChatOpenRunbook"
          data-code="${attr(r.runbookCode)}"
      >Open runbook${r.runbookName ? ` ${escapeHtml(r.runbookName)}` : ''}</button>`
      : '';
    return `<div class="qc-card qc-proposal">Runbook created${r.scheduled ? ' &amp; scheduled' : ''}${open}</div>`;
  }
  const p = r.proposal;
  const sched = scheduleText(p.schedule);
  const line = sched
    ? `<div class="qc-rbk-schedule">${escapeHtml(sched)}${p.delivery ? ` · ${escapeHtml(p.delivery)}` : ''}</div>`
    : '';
  return `<div class="qc-card qc-proposal"><h4>Runbook to create</h4>
<label>Name<input type="text" maxlength="200" value="${attr(p.name ?? '')}" data-on-input="quickChatRbkPropEdit"
    data-msg="${i}" data-field="name"></label>
<label>What it does each run<textarea rows="7" data-on-input="quickChatRbkPropEdit" data-msg="${i}"
    data-field="taskPrompt">${escapeHtml(p.taskPrompt ?? '')}</textarea></label>
${line}<p class="muted">You can fine-tune the schedule and task after it's created.</p>
<button type="button" class="btn btn-primary" data-action="quickChatRbkPropCreate"
    data-msg="${i}"${r.committing ? ' disabled' : ''}>${r.committing ? 'Creating…' : 'Create runbook'}</button></div>`;
}

export function renderCards(app, m, i) {
  return [
    clarifyHtml(m, i),
    suggestionsHtml(m, i),
    framesHtml(m, i),
    takeoverHtml(m, i),
    mcpHtml(m, i),
    githubHtml(m),
    createdHtml(m),
    taskProposalHtml(m, i),
    runbookProposalHtml(m, i),
  ].join('');
}

export function renderStreamingCards(app, m, i) {
  return framesHtml(m, i) + takeoverHtml(m, i);
}

// Broken screenshots become notices. Image errors do not bubble, so they are caught on the way down.
export function installShotFallback(app) {
  app.doc.addEventListener(
    'error',
    (e) => {
      const img = e.target;
      if (!img || img.tagName !== 'IMG' || !img.hasAttribute('data-expired-text')) return;
      shotExpired(app, img, img.getAttribute('data-expired-text'));
    },
    true,
  );
}

export function shotExpired(app, img, text, selector = '[data-shot-box]') {
  const box = img.closest?.(selector) ?? img.parentElement;
  if (!box) return;
  const note = app.doc.createElement('div');
  note.className = 'qc-shot-expired muted';
  const icon = app.doc.createElement('i');
  icon.className = 'bi bi-clock-history';
  const span = app.doc.createElement('span');
  span.textContent = ` ${text || 'Screenshot expired'}`;
  note.append(icon, span);
  box.replaceWith(note);
}

// The frames viewer.
export function openFrames(app, msgIndex, mode) {
  const qc = qcState(app);
  const m = qc.messages[msgIndex];
  if (!m) return;
  const stuck = mode === 'stuck';
  const list = stuck ? (m.browserTakeover?.shotUrl ? [m.browserTakeover.shotUrl] : []) : [...(m.desktopFrames ?? [])];
  if (!list.length) return;
  qc.frames = {
    list,
    captions: stuck ? [''] : [...(m.desktopCaptions ?? [])],
    idx: list.length - 1,
    msgIndex,
    live: !stuck,
    follow: true,
  };
  const title = byId(app, 'modal-qc-frames-title');
  if (title) title.textContent = stuck ? 'Where the order stopped' : 'Browser Timeline';
  openModal(app, 'modal-qc-frames');
  paintFrames(app);
}

export function framesStep(app, delta) {
  const v = qcState(app).frames;
  if (!v) return;
  v.idx = Math.max(0, Math.min(v.list.length - 1, v.idx + delta));
  v.follow = v.idx === v.list.length - 1;
  paintFrames(app);
}

export function feedFramesViewer(app, msgIndex, url, caption) {
  const v = qcState(app).frames;
  const open = isModalOpen(app, 'modal-qc-frames');
  if (!v || !open || !v.live || (v.msgIndex != null && v.msgIndex !== msgIndex)) return;
  if (v.list.length >= MAX_FRAMES) return;
  v.list.push(url);
  v.captions.push(caption);
  if (v.follow) v.idx = v.list.length - 1;
  paintFrames(app);
}

function paintFrames(app) {
  const qc = qcState(app);
  const v = qc.frames;
  if (!v) return;
  v.idx = Math.max(0, Math.min(v.list.length - 1, v.idx));
  const img = byId(app, 'qc-frames-img');
  if (img) img.setAttribute('src', v.list[v.idx]);
  const counter = byId(app, 'qc-frames-counter');
  const base = `${v.idx + 1} / ${v.list.length}`;
  const caption = v.captions[v.idx] || '';
  if (qc.typingTimer != null) app.clock.clearTimeout(qc.typingTimer);
  qc.typingTimer = null;
  if (counter) {
    const reduced = app.win.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches;
    if (!caption || reduced) counter.textContent = caption ? `${base} — ${caption}` : base;
    else {
      let n = 0;
      const type = () => {
        n = Math.min(caption.length, n + 2);
        counter.textContent = `${base} — ${caption.slice(0, n)}`;
        if (n < caption.length) qc.typingTimer = app.clock.setTimeout(type, 16);
        else qc.typingTimer = null;
      };
      type();
    }
  }
  const many = v.list.length > 1;
  for (const [id, atEnd] of [
    ['qc-frames-prev', v.idx === 0],
    ['qc-frames-next', v.idx === v.list.length - 1],
  ]) {
    const b = byId(app, id);
    if (!b) continue;
    b.classList.toggle('hidden', !many);
    b.disabled = atEnd;
    b.classList.toggle('dimmed', atEnd);
  }
}

export async function browserTakeover(app) {
  try {
    const reply = await desktopTakeoverRequest(app, 'POST', '/app/desktop/takeover', {});
    const url = reply?.url;
    if (!url) throw new Error('no session');
    const base = webAppBase(app);
    const full = /^http/.test(url) ? url : `${base}${url.startsWith('/') ? '' : '/'}${url}`;
    if (!(await openExternalUrl(app, full))) throw new Error('');
  } catch (err) {
    showToast(app, `Could not open the live browser: ${err?.message || 'please try again'}`, 'error');
  }
}

export async function browserTakeoverDone(app, sendText) {
  try {
    await desktopTakeoverRequest(app, 'POST', '/app/desktop/takeover/done', {});
  } catch {
    // the resume goes on anyway
  }
  if (!qcState(app).sending) await sendText('continue');
}

export async function mcpChoice(app, msgIndex, ci, ai) {
  const m = qcState(app).messages[msgIndex];
  const c = m?.mcpToolChoice?.[ci];
  if (!c) return;
  const cap = capabilityText(c.capability);
  let body;
  let done;
  if (ai === 'auto') {
    body = { capability: c.capability, mode: 'auto' };
    done = `The assistant will choose for ${cap} from now on.`;
  } else {
    const alt = (c.alternatives ?? []).filter((a) => a?.serverId && a?.name)[Number(ai)];
    if (!alt) return;
    body = { capability: c.capability, mode: 'pinned', serverId: alt.serverId, isGlobal: !!alt.isGlobal };
    done = `Will use ${alt.name} for ${cap} from now on.`;
  }
  try {
    const reply = await mcpServersRequest(app, 'POST', '/app/mcp-servers/tool-preference', body);
    if (reply?.error) throw new Error(reply.error);
    c.settled = done;
    c.failure = null;
  } catch (err) {
    c.failure = err?.message || 'Could not save preference.';
  }
}

const DEFAULT_WEB_APP = 'https://norvane.app';

export function openGithubLink(app, path) {
  return openExternalUrl(app, `${DEFAULT_WEB_APP}${path || '/app/extension/settings#sec-github'}`);
}

export function openGithubSetup(app, url) {
  const u = String(url ?? '');
  if (!u) return undefined;
  return openExternalUrl(app, /^https?:\/\//i.test(u) ? u : `${DEFAULT_WEB_APP}${u}`);
}

export const copyTaskId = (app, id) => copyAndTell(app, String(id), 'Copied task ID');

export const copyPageLink = (app, url) => copyAndTell(app, String(url ?? ''), 'Copied page link');

export function openTask(app, id) {
  switchPanel(app, 'tasks');
  return app.screens.tasks.openTask(id);
}

export function openPage(app, id) {
  switchPanel(app, 'pages');
  return app.screens.pages.openPage(id, { collapseList: true });
}

export function openProject(app, id) {
  switchPanel(app, 'projects');
  return app.screens.projects.open(id);
}

export async function createProposedTasks(app, msgIndex, redraw, sendText) {
  const qc = qcState(app);
  const p = qc.messages[msgIndex]?.taskProposal;
  if (!p || p.committed || p.committing || !p.projectId) return;
  const tasks = p.tasks.filter((t) => !t.removed);
  if (!tasks.length) return;
  p.committing = true;
  redraw();
  const conversation = qc.conversationId;
  try {
    const reply = await projectsRequest(app, 'POST', `/app/projects/${enc(p.projectId)}/wizard/commit`, {
      tasks: tasks.map((t) => {
        const out = { title: t.title, description: t.description };
        if (t.priority != null) out.priority = t.priority;
        return out;
      }),
      pageId: p.pageId ?? null,
      conversationId: qc.conversationId ?? null,
    });
    p.committing = false;
    p.committed = true;
    p.committedCount = reply?.alreadyCommitted
      ? tasks.length
      : Array.isArray(reply?.created)
        ? reply.created.length
        : tasks.length;
    redraw();
    // Once per proposal and once per conversation; never into a conversation opened meanwhile.
    if (!p.kickedOff && qc.conversationId === conversation && !qc.wizardKickoffConvIds.has(conversation)) {
      p.kickedOff = true;
      qc.wizardKickoffConvIds.add(conversation);
      await sendText('The tasks are created — what should I start with first?');
    }
  } catch (err) {
    p.committing = false;
    redraw();
    showToast(app, err?.message || 'Could not create tasks.', 'error');
  }
}

export async function createProposedRunbook(app, msgIndex, redraw) {
  const qc = qcState(app);
  const r = qc.messages[msgIndex]?.runbookProposal;
  if (!r?.proposal || r.committed || r.committing) return;
  const p = r.proposal;
  const name = String(p.name ?? '').trim();
  const prompt = String(p.taskPrompt ?? '').trim();
  if (!name || !prompt) {
    showToast(app, 'A name and instructions are required.', 'error');
    return;
  }
  r.committing = true;
  redraw();
  const body = { conversationId: qc.conversationId ?? null, name, taskTitle: p.taskTitle || name, taskPrompt: prompt };
  if (p.description) body.description = p.description;
  if (p.schedule && Object.keys(p.schedule).length) body.schedule = p.schedule;
  if (p.successCondition) body.successCondition = p.successCondition;
  try {
    const reply = await runbooksRequest(app, 'POST', '/app/runbooks/wizard/commit', body);
    r.committing = false;
    r.committed = true;
    r.scheduled = !!reply?.scheduled;
    r.runbookName = reply?.runbook?.name || name;
    r.runbookCode = reply?.runbook?.public_id || reply?.runbook?.id || '';
    redraw();
  } catch (err) {
    r.committing = false;
    redraw();
    showToast(app, err?.message || 'Could not create the runbook.', 'error');
  }
}
