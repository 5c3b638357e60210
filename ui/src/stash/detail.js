// The detail view of one stashed item: its media (a YouTube frame, a post in its sandboxed frame, or
// a large image), what is known of it, the note and tags, and the actions.
import { escapeHtml } from '../kit/text.js';
import { stashState, detailTitle, isPublic, stashAgo, mediaOf } from './state.js';
import { tagZoneHtml, projectChipsHtml } from './list.js';
import { embedBoxHtml, mountEmbed } from './embeds.js';

const YOUTUBE_ALLOW =
  'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share';

// The media box carries what it shows, so a redraw of the same item keeps a playing video.
const mediaKey = (item, m) =>
  escapeHtml(
    m.type === 'youtube'
      ? `youtube:${m.id}`
      : m.type === 'embed'
        ? `embed:${m.provider}:${item.url}`
        : `image:${item.image_url}`,
  );

function mediaHtml(item) {
  const m = mediaOf(item);
  if (m.type === 'none') return '';
  return `<div class="stash-media" data-media="${mediaKey(item, m)}">${mediaInnerHtml(item, m)}</div>`;
}

function mediaInnerHtml(item, m) {
  if (m.type === 'youtube') {
    // The player is another origin already; the sandbox still keeps it from navigating the page.
    return `<iframe class="stash-youtube" src="https://www.youtube.com/embed/${escapeHtml(m.id)}" title="YouTube video"
        loading="lazy" allowfullscreen referrerpolicy="strict-origin-when-cross-origin" allow="${YOUTUBE_ALLOW}"
        sandbox="allow-scripts allow-same-origin allow-presentation allow-popups"></iframe>`;
  }
  if (m.type === 'embed') return embedBoxHtml(item, m.provider);
  return `<img class="stash-detail-image" src="${escapeHtml(item.image_url)}" alt="">`;
}

export function detailViewHtml(app, item, publicLink) {
  const s = stashState(app);
  if (!item) {
    return `<div class="stash-detail"
        ><button type="button" class="btn btn-ghost"
            data-action="stashBack"><i class="bi bi-arrow-left"></i>All stashed</button
        ><p class="muted">Loading…</p
    ></div>`;
  }
  const id = escapeHtml(item.id);
  const when = stashAgo(item.created_at, app.clock.now());
  const meta = [
    item.site_name && `<span>${escapeHtml(item.site_name)}</span>`,
    item.author && `<span>${escapeHtml(item.author)}</span>`,
    when && `<span>Stashed ${escapeHtml(when)}</span>`,
    `<code class="stash-id">${id}</code>`,
  ]
    .filter(Boolean)
    .join('<span class="stash-sep">·</span>');
  const pub = isPublic(item);
  const link = publicLink(item.id);
  const note = s.detailNote ?? item.note ?? '';
  const actions = [
    '<button type="button" class="btn btn-primary" data-action="stashSave">Save</button>',
    item.url ? `<a class="btn" href="${escapeHtml(item.url)}">Open original</a>` : '',
    item.app_url ? '<button type="button" class="btn" data-action="stashCopyLink">Copy link</button>' : '',
    '<button type="button" class="btn" id="stash-projects-btn" data-action="stashOpenProjects">Add to Project</button>',
    s.publicProfilesEnabled
      ? `<button type="button" class="btn" data-action="stashDetailPublic"
          data-public="${pub ? '1' : '0'}">${pub ? 'Make private' : 'Make public'}</button>`
      : '',
    pub && link
      ? `<button type="button" class="btn" data-action="stashOpenPublicLink" data-id="${id}">View public link</button>`
      : '',
    '<button type="button" class="btn btn-danger" data-action="stashDetailDelete">Delete</button>',
  ].join('');
  const chips = projectChipsHtml(item);
  return `<div class="stash-detail" data-id="${id}">
    <button type="button" class="btn btn-ghost stash-back"
        data-action="stashBack"><i class="bi bi-arrow-left"></i>All stashed</button>
    ${mediaHtml(item)}
    <h2 class="stash-detail-title">${escapeHtml(detailTitle(item))}</h2>
    <div class="stash-detail-meta muted">${meta}</div>
    ${item.url ? `<a class="stash-detail-link" href="${escapeHtml(item.url)}">${escapeHtml(item.url)}</a>` : ''}
    ${item.description ? `<p class="stash-detail-desc">${escapeHtml(item.description)}</p>` : ''}
    ${chips ? `<div class="stash-chips">${chips}</div>` : ''}
    <label class="stash-label">Your note<textarea id="stash-detail-note" class="stash-field" rows="4"
        placeholder="Add a note about this…" data-on-input="stashDetailNote">${escapeHtml(note)}</textarea></label>
    <div class="stash-label">Tags${tagZoneHtml('detail', s.detailTags)}</div>
    <div class="stash-detail-actions">${actions}</div>
    ${
      s.publicProfilesEnabled && pub
        ? `<p class="stash-public-note muted"
    >Showing on your public profile — your note is visible to anyone with the link.</p>`
        : ''
    }
  </div>`;
}

// Draws the detail into the root. When the same item's media is already there, it stays in place
// (moving a frame would load it again) and only the rest is drawn anew; a post's frame is then
// mounted into its box.
export function drawDetail(app, root, item, html) {
  const holder = app.doc.createElement('div');
  holder.innerHTML = html;
  const fresh = holder.firstElementChild;
  const old = root.querySelector(':scope > .stash-detail');
  const oldMedia = old?.querySelector(':scope > .stash-media');
  const newMedia = fresh?.querySelector(':scope > .stash-media');
  if (
    old &&
    oldMedia &&
    newMedia &&
    old.getAttribute('data-id') === fresh.getAttribute('data-id') &&
    oldMedia.getAttribute('data-media') === newMedia.getAttribute('data-media')
  ) {
    const kids = Array.from(fresh.children);
    const at = kids.indexOf(newMedia);
    for (const c of Array.from(old.children)) if (c !== oldMedia) c.remove();
    oldMedia.before(...kids.slice(0, at));
    oldMedia.after(...kids.slice(at + 1));
  } else {
    root.replaceChildren(...holder.childNodes);
  }
  const box = root.querySelector('.stash-embed');
  if (box && item) mountEmbed(app, box, item);
}
