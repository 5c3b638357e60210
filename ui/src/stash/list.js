// The list view: the feed of stashed items with its filters, and the rail with the add card and
// the introduction card.
import { escapeHtml } from '../kit/text.js';
import { stashState, rowTitle, siteOf, isPublic, shownTags, stashAgo, INTRO_KEY } from './state.js';

const KIND_ICONS = {
  youtube: 'bi-youtube',
  x_post: 'bi-twitter-x',
  video: 'bi-camera-video',
  note: 'bi-sticky',
  webpage: 'bi-globe2',
};
const kindIcon = (kind) => KIND_ICONS[kind] ?? 'bi-link-45deg';

export const tagChipsHtml = (zone, tags) =>
  tags
    .map(
      (t, i) =>
        `<span class="stash-tag-chip">${escapeHtml(t)}<button type="button" class="stash-tag-x"
            data-action="stashRemoveTag" data-zone="${zone}" data-index="${i}" title="Remove tag">×</button></span>`,
    )
    .join('');

// A tag field: the chips, then the field the user types into (Enter or "," adds, Backspace removes).
export function tagZoneHtml(zone, tags, placeholder = 'Add a tag…') {
  return `<div class="stash-tags" data-zone="${zone}"><span class="stash-tag-chips"
      id="stash-${zone}-chips">${tagChipsHtml(zone, tags)}</span>
    <input type="text" id="stash-${zone}-tag" class="stash-tag-input" placeholder="${placeholder}" data-zone="${zone}"
        data-on-keydown="stashTagKey"></div>`;
}

export const projectChipsHtml = (item) =>
  (Array.isArray(item.projects) ? item.projects : [])
    .filter((p) => p && p.name)
    .map(
      (p) =>
        `<span class="stash-project-chip"
            title="Project: ${escapeHtml(p.name)}"><i class="bi bi-kanban"></i>${escapeHtml(p.name)}</span>`,
    )
    .join('');

export function thumbHtml(item) {
  const pending = item.url && !item.image_url && item.ready === false;
  const img = item.image_url
    ? `<img class="stash-thumb-img" src="${escapeHtml(item.image_url)}" alt="" loading="lazy">`
    : '';
  return `<div class="stash-thumb${pending ? ' is-pending' : ''}"
      ><i class="bi ${kindIcon(item.kind)}"></i>${img}</div>`;
}

export function globeHtml(item, publicLink) {
  if (!isPublic(item)) return '';
  const title = 'Public — on your profile';
  return publicLink
    ? `<button type="button" class="stash-globe is-link" data-action="stashOpenPublicLink"
        data-id="${escapeHtml(item.id)}" title="${title}"><i class="bi bi-globe"></i></button>`
    : `<span class="stash-globe" title="${title}"><i class="bi bi-globe"></i></span>`;
}

function rowHtml(app, item, publicLink) {
  const s = stashState(app);
  const id = escapeHtml(item.id);
  if (s.pendingDelete !== null && String(s.pendingDelete) === String(item.id)) {
    return `<div class="stash-row is-confirming" data-id="${id}">
      <p>Delete this stash item? This can’t be undone.</p>
      <div class="stash-row-confirm"
          ><button type="button" class="btn btn-small btn-ghost" data-action="stashCancelDelete">Cancel</button>
      <button type="button" class="btn btn-small btn-danger" data-action="stashConfirmDelete"
          data-id="${id}">Delete</button></div></div>`;
  }
  const site = siteOf(item);
  const when = stashAgo(item.created_at, app.clock.now());
  const meta = [site, when]
    .filter(Boolean)
    .map((t) => `<span>${escapeHtml(t)}</span>`)
    .join('<span class="stash-sep">·</span>');
  const chips =
    shownTags(item)
      .map((t) => `<span class="stash-tag">${escapeHtml(t)}</span>`)
      .join('') + projectChipsHtml(item);
  const toggle = s.publicProfilesEnabled
    ? `<button type="button" class="btn btn-small stash-public-toggle" data-action="stashTogglePublic" data-id="${id}"
        data-public="${isPublic(item) ? '1' : '0'}">${isPublic(item) ? 'Public' : 'Make public'}</button>`
    : '';
  return `<div class="stash-row" data-action="stashOpen" data-id="${id}">
    ${thumbHtml(item)}
    <div class="stash-row-main">
      <div class="stash-row-title"
          ><span class="stash-title-text">${escapeHtml(rowTitle(item))}</span
        >${globeHtml(item, publicLink(item.id))}</div>
      ${item.note ? `<div class="stash-row-note muted">${escapeHtml(item.note)}</div>` : ''}
      <div class="stash-row-meta muted">${meta}</div>
      ${chips ? `<div class="stash-chips">${chips}</div>` : ''}
      <div class="stash-row-foot"><code class="stash-id">${id}</code>${toggle}</div>
    </div>
    <button type="button" class="icon-btn icon-btn-small stash-row-delete" data-action="stashAskDelete" data-id="${id}"
        title="Delete stash item">×</button>
  </div>`;
}

function filterBarHtml(s) {
  if (!s.allTags.length && !s.projects.length) return '';
  const select = s.projects.length
    ? `<select id="stash-project-filter" class="stash-project-filter" data-on-change="stashFilterProject">
        <option value="">All projects</option
        >${s.projects
          .map(
            (
              p,
            ) => `<option value="${escapeHtml(p.id)}"${String(p.id) === String(s.filterProject ?? '') ? ' selected' : ''}
        >${escapeHtml(p.name ?? '')}</option>`,
          )
          .join('')}</select>`
    : '';
  const pills = s.allTags.length
    ? `<span class="stash-filter-label muted">Tags</span
    >${s.allTags
      .map(
        (t) => `<button type="button"
        class="stash-pill${t === s.filterTag ? ' active' : ''}" data-action="stashFilterTag"
        data-tag="${escapeHtml(t)}"
    >${escapeHtml(t)}</button>`,
      )
      .join('')}${
      s.filterTag
        ? `<button type="button"
        class="stash-pill stash-pill-clear" data-action="stashClearTag">Clear ✕</button>`
        : ''
    }`
    : '';
  return `<div class="stash-filters">${select}${pills}</div>`;
}

function rowsHtml(app, publicLink) {
  const s = stashState(app);
  if (!s.items.length) {
    if (s.loading) return '<p class="stash-state muted">Loading…</p>';
    if (s.filterTag) return `<p class="stash-state muted">No stashed items tagged “${escapeHtml(s.filterTag)}”.</p>`;
    return `<div class="stash-state stash-empty"><p class="stash-empty-title">Nothing stashed yet</p>
      <p class="muted"
      >Save your first link with the box on the right — articles, X posts, videos, and notes all land here, newest first.</p
      ></div>`;
  }
  const more = s.hasMore
    ? `<button type="button" class="btn stash-more"
        data-action="stashLoadMore"${s.loading ? ' disabled' : ''}>Load more</button>`
    : '';
  return `<div class="stash-rows">${s.items.map((item) => rowHtml(app, item, publicLink)).join('')}</div>${more}`;
}

function introHtml(app) {
  if (app.storage.get(INTRO_KEY) === '1') return '';
  return `<div class="stash-card stash-intro">
    <button type="button" class="icon-btn icon-btn-small stash-intro-x" data-action="stashDismissIntro"
        title="Dismiss">×</button>
    <h4>Keep everything you find in one place</h4>
    <p class="muted"
    >Stash is your timeline of the outside world — articles, X posts, videos, and notes you want to keep. Everything you save lands here, ready for you and your agent to act on.</p
    >
    <p class="stash-intro-head">Three ways to stash</p>
    <ol class="stash-intro-ways">
      <li><strong>Get the browser extension</strong> — right-click any link on any page to stash it.</li>
      <li><strong>Text Norvane</strong> — link your phone, then send any link from your phone and it lands here.</li>
      <li><strong>Paste it here</strong> — drop a link (or write a note) in the box above and hit Stash it.</li>
    </ol>
    <p class="muted"
    >Your AI agents can pull from and add to your stash too — connect Norvane MCP to any LLM. <a href="#"
        class="stash-link" data-action="stashOpenMcp">Set up MCP</a></p>
  </div>`;
}

function railHtml(app) {
  const s = stashState(app);
  return `<aside class="stash-rail">
    <div class="stash-card stash-add">
      <h4>Add to your stash</h4>
      <input type="url" id="stash-add-url" class="stash-field" placeholder="Paste a link to stash…">
      <textarea id="stash-add-note" class="stash-field" rows="3"
          placeholder="Optional note — why are you saving this?"></textarea>
      ${tagZoneHtml('compose', s.composeTags)}
      <button type="button" class="btn btn-primary btn-wide" data-action="stashAdd">Stash it</button>
    </div>${introHtml(app)}
  </aside>`;
}

// publicLink(id): the item's address on the user's public profile, or null.
export function listViewHtml(app, publicLink) {
  const s = stashState(app);
  return `<div class="stash-layout">
    <div class="stash-feed">
      <div class="stash-head"><h2>Stash</h2><p class="muted">Everything you saved from the web, newest first.</p></div>
      ${filterBarHtml(s)}
      ${rowsHtml(app, publicLink)}
    </div>
    ${railHtml(app)}
  </div>`;
}
