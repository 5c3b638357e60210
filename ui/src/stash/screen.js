// The Stash screen's work: entering it, paged loading, drawing the view shown (keeping what is typed),
// adding, tags, the detail view, saving, publishing and deleting.
import { errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { stashRequest, projectsRequest, percentEncode } from '../kit/requests.js';
import { openExternalUrl } from '../kit/bridge.js';
import { copyText } from '../kit/clipboard.js';
import { openGenericConfirm } from '../spine/frame.js';
import {
  stashState,
  PAGE_SIZE,
  INTRO_KEY,
  addTag,
  joinTags,
  replaceItem,
  findItem,
  isPublic,
  shownTags,
  lower,
} from './state.js';
import { listViewHtml, tagChipsHtml } from './list.js';
import { detailViewHtml, drawDetail } from './detail.js';

const byId = (app, id) => app.doc.getElementById(id);
const rootEl = (app) => (app.state.panel === 'stash' ? byId(app, 'stash-root') : null);
const fail = (app, err, fallback) => showToast(app, errorText(err) || fallback, 'error');

export const screenHtml = () => '<div class="stash-screen"><div id="stash-root" class="stash-root"></div></div>';

// ---- the public profile ----

export function publicLink(app, id) {
  const p = stashState(app).profile;
  if (!p?.enabled || !p.username) return null;
  return `${String(p.base).replace(/\/+$/, '')}/${percentEncode(p.username)}/${percentEncode(id)}`;
}

async function askProfile(app) {
  const s = stashState(app);
  if (s.profileAsked || !s.publicProfilesEnabled) return;
  s.profileAsked = true;
  try {
    const reply = await stashRequest(app, 'GET', '/app/me/public-profile');
    s.profile = {
      username: reply?.profile?.username ?? '',
      enabled: reply?.profile?.enabled === true,
      base: reply?.baseUrl || app.config.siteUrl,
    };
    redraw(app);
  } catch {
    s.profileAsked = false;
  }
}

// ---- drawing ----

const KEPT_FIELDS = ['stash-add-url', 'stash-add-note', 'stash-compose-tag', 'stash-detail-tag'];

// Redraws the view shown; the texts typed into the fields and the focused field survive it.
export function redraw(app) {
  const root = rootEl(app);
  if (!root) return;
  const s = stashState(app);
  const kept = new Map(KEPT_FIELDS.map((id) => [id, byId(app, id)?.value]));
  const active = app.doc.activeElement;
  const focusId = active && root.contains(active) ? active.id : '';
  const selection = focusId ? [active.selectionStart, active.selectionEnd] : null;
  const link = (id) => publicLink(app, id);
  const item = s.view === 'detail' ? (s.detailItem ?? findItem(s, s.openId)) : null;
  if (s.view === 'detail') drawDetail(app, root, item, detailViewHtml(app, item, link));
  else root.innerHTML = listViewHtml(app, link);
  for (const [id, value] of kept) {
    const el = byId(app, id);
    if (el && value !== undefined) el.value = value;
  }
  if (focusId) {
    const el = byId(app, focusId);
    el?.focus();
    if (
      selection &&
      typeof el?.setSelectionRange === 'function' &&
      selection[0] !== null &&
      selection[0] !== undefined
    ) {
      try {
        el.setSelectionRange(selection[0], selection[1]);
      } catch {
        // a field without a selection
      }
    }
  }
}

const redrawList = (app) => {
  if (stashState(app).view === 'list') redraw(app);
};

// ---- entering and loading ----

async function loadProjectsOnce(app) {
  const s = stashState(app);
  if (s.projectsAsked) return;
  s.projectsAsked = true;
  try {
    const reply = await projectsRequest(app, 'GET', '/app/projects');
    s.projects = Array.isArray(reply?.projects) ? reply.projects : [];
  } catch {
    s.projects = [];
  }
  redrawList(app);
}

export function enterStash(app) {
  const s = stashState(app);
  const root = byId(app, 'stash-root');
  if (root && !root.dataset.bound) {
    root.dataset.bound = '1';
    // A picture that does not load is hidden (errors do not bubble, so they are caught on the way down).
    root.addEventListener(
      'error',
      (e) => {
        if (e.target?.tagName === 'IMG') e.target.classList.add('hidden');
      },
      true,
    );
  }
  loadProjectsOnce(app);
  Object.assign(s, {
    view: 'list',
    openId: null,
    cursor: null,
    filterTag: null,
    hasMore: false,
    detailItem: null,
    pendingDelete: null,
  });
  return loadPage(app, { more: false });
}

export function listPath(s, more) {
  const q = [`limit=${PAGE_SIZE}`];
  if (more && s.cursor) q.push(`cursor=${percentEncode(s.cursor)}`);
  if (s.filterTag) q.push(`tag=${percentEncode(s.filterTag)}`);
  if (s.filterProject) q.push(`projectId=${percentEncode(s.filterProject)}`);
  return `/app/stash?${q.join('&')}`;
}

// More is ignored while a load runs; a first page replaces a load under way (its answer is dropped),
// so a filter changed during a load is not lost.
export async function loadPage(app, { more }) {
  const s = stashState(app);
  if (more && (s.loading || !s.hasMore)) return;
  const seq = ++s.seq;
  s.loading = true;
  s.loadingFirst = !more;
  if (!more) redrawList(app);
  try {
    const reply = await stashRequest(app, 'GET', listPath(s, more));
    if (seq !== s.seq) return;
    const items = Array.isArray(reply?.items) ? reply.items : [];
    if (more) {
      const known = new Set(s.items.map((i) => String(i.id)));
      s.items.push(...items.filter((i) => !known.has(String(i.id))));
    } else {
      s.items = items;
    }
    s.cursor = reply?.next_cursor ?? null;
    s.hasMore = reply?.has_more === true;
    if (Array.isArray(reply?.all_tags)) s.allTags = joinTags([], reply.all_tags);
    s.publicProfilesEnabled = reply?.public_profiles_enabled === true;
    askProfile(app);
  } catch (err) {
    if (seq === s.seq) fail(app, err, 'Could not load your stash.');
  } finally {
    if (seq === s.seq) {
      s.loading = false;
      s.loadingFirst = false;
      redrawList(app);
    }
  }
}

// An item changed from here: a first page asked for before would bring the old item back, so it is
// read again, and a detail read still out is dropped.
function itemsChanged(app) {
  const s = stashState(app);
  s.changes += 1;
  if (s.loadingFirst) loadPage(app, { more: false });
}

export function setTagFilter(app, tag) {
  const s = stashState(app);
  s.filterTag = tag && tag !== s.filterTag ? tag : null;
  s.cursor = null;
  return loadPage(app, { more: false });
}

export function setProjectFilter(app, projectId) {
  const s = stashState(app);
  s.filterProject = projectId || null;
  s.cursor = null;
  return loadPage(app, { more: false });
}

// ---- tags ----

const zoneTags = (s, zone) => (zone === 'detail' ? s.detailTags : s.composeTags);

function drawTagChips(app, zone) {
  const el = byId(app, `stash-${zone}-chips`);
  if (el) el.innerHTML = tagChipsHtml(zone, zoneTags(stashState(app), zone));
}

// Takes what is typed in the zone's field into its tags.
function takeTypedTag(app, zone) {
  const field = byId(app, `stash-${zone}-tag`);
  if (!field) return;
  if (addTag(zoneTags(stashState(app), zone), field.value)) drawTagChips(app, zone);
  field.value = '';
}

export function onTagKey(app, el, e) {
  const zone = el.getAttribute('data-zone');
  if (e.key === 'Enter' || e.key === ',') {
    e.preventDefault();
    takeTypedTag(app, zone);
  } else if (e.key === 'Backspace' && el.value === '') {
    const tags = zoneTags(stashState(app), zone);
    if (tags.length) {
      e.preventDefault();
      tags.pop();
      drawTagChips(app, zone);
    }
  }
}

export function removeTag(app, zone, index) {
  const tags = zoneTags(stashState(app), zone);
  if (index >= 0 && index < tags.length) tags.splice(index, 1);
  drawTagChips(app, zone);
  byId(app, `stash-${zone}-tag`)?.focus();
}

// ---- adding ----

export async function addItem(app) {
  const s = stashState(app);
  takeTypedTag(app, 'compose');
  const url = (byId(app, 'stash-add-url')?.value ?? '').trim();
  const note = (byId(app, 'stash-add-note')?.value ?? '').trim();
  if (!url && !note) {
    showToast(app, 'Paste a link or write a note first.', 'error');
    return;
  }
  const body = {};
  if (url) body.url = url;
  if (note) body.note = note;
  body.tags = [...s.composeTags];
  body.source = 'desktop';
  try {
    const reply = await stashRequest(app, 'POST', '/app/stash', body);
    const item = reply?.item;
    if (item && !replaceItem(s, item)) s.items.unshift(item);
    s.allTags = joinTags(s.allTags, item?.tags);
    s.composeTags = [];
    itemsChanged(app);
    redrawList(app);
  } catch (err) {
    fail(app, err, 'Could not stash that.');
  }
}

// ---- the detail view ----

const editableTags = (item) => shownTags(item);

export async function openItem(app, id) {
  if (id === undefined || id === null || id === '') return;
  const s = stashState(app);
  const listed = findItem(s, id);
  Object.assign(s, { view: 'detail', openId: id, detailItem: listed, detailNote: null, pendingDelete: null });
  s.detailTags = listed ? editableTags(listed) : [];
  redraw(app);
  const changes = s.changes;
  try {
    const reply = await stashRequest(app, 'GET', `/app/stash/${percentEncode(id)}`);
    const item = reply?.item;
    if (!item || s.view !== 'detail' || String(s.openId) !== String(id) || s.changes !== changes) return;
    if (!s.detailItem) s.detailTags = editableTags(item);
    s.detailItem = item;
    replaceItem(s, item);
    s.allTags = joinTags(s.allTags, item.tags);
    redraw(app);
  } catch {
    if (s.view !== 'detail' || String(s.openId) !== String(id)) return;
    showToast(app, 'Could not open that item.', 'error');
    if (!listed) backToList(app);
  }
}

export function backToList(app) {
  const s = stashState(app);
  Object.assign(s, { view: 'list', openId: null, detailItem: null, detailNote: null });
  redraw(app);
}

const shownItem = (app) => {
  const s = stashState(app);
  return s.view === 'detail' ? (s.detailItem ?? findItem(s, s.openId)) : null;
};

// Reads the item again and draws it when it is still shown.
export async function reloadItem(app, id) {
  const s = stashState(app);
  try {
    const reply = await stashRequest(app, 'GET', `/app/stash/${percentEncode(id)}`);
    if (reply?.item) replaceItem(s, reply.item);
  } catch {
    return;
  }
  redraw(app);
}

export async function saveDetail(app) {
  const s = stashState(app);
  const item = shownItem(app);
  if (!item) return;
  takeTypedTag(app, 'detail');
  const note = byId(app, 'stash-detail-note')?.value ?? s.detailNote ?? item.note ?? '';
  // The public mark is a tag the field does not show: it goes back as it was.
  const tags = isPublic(item) ? [...s.detailTags.filter((t) => lower(t) !== 'public'), 'Public'] : [...s.detailTags];
  try {
    const reply = await stashRequest(app, 'PATCH', `/app/stash/${percentEncode(item.id)}`, { note, tags });
    const saved = reply?.item;
    itemsChanged(app);
    if (saved) {
      replaceItem(s, saved);
      s.allTags = joinTags(s.allTags, saved.tags);
      if (s.view === 'detail' && String(s.openId) === String(saved.id)) {
        s.detailTags = editableTags(saved);
        s.detailNote = null;
        redraw(app);
      }
    }
    showToast(app, 'Saved.', 'success');
  } catch (err) {
    fail(app, err, 'Could not save.');
  }
}

export async function setPublic(app, id, on) {
  const s = stashState(app);
  try {
    const reply = await stashRequest(app, 'POST', `/app/stash/${percentEncode(id)}/public`, { public: on });
    itemsChanged(app);
    if (reply?.item) replaceItem(s, reply.item);
    redraw(app);
    const link = on ? publicLink(app, id) : null;
    if (link)
      showToast(app, 'Now public — tap to view on your profile.', 'success', {
        onClick: () => openExternalUrl(app, link),
      });
    else showToast(app, on ? 'Now public — on your profile.' : 'Made private.', 'success');
  } catch (err) {
    fail(app, err, 'Could not update.');
  }
}

async function deleteItem(app, id) {
  const s = stashState(app);
  await stashRequest(app, 'DELETE', `/app/stash/${percentEncode(id)}`);
  s.items = s.items.filter((i) => String(i.id) !== String(id));
  itemsChanged(app);
  showToast(app, 'Removed from your stash.', 'success');
}

export function askRowDelete(app, id) {
  stashState(app).pendingDelete = id;
  redrawList(app);
}

export function cancelRowDelete(app) {
  stashState(app).pendingDelete = null;
  redrawList(app);
}

export async function confirmRowDelete(app, id) {
  const s = stashState(app);
  try {
    await deleteItem(app, id);
    s.pendingDelete = null;
    redrawList(app);
  } catch (err) {
    fail(app, err, 'Could not delete that.');
  }
}

export function deleteShown(app) {
  const item = shownItem(app);
  if (!item) return;
  openGenericConfirm(app, 'Delete stash item', "Delete this stash item? This can't be undone.", async () => {
    try {
      await deleteItem(app, item.id);
      backToList(app);
    } catch (err) {
      fail(app, err, 'Could not delete that.');
    }
  });
}

export async function copyAppLink(app) {
  const item = shownItem(app);
  if (!item?.app_url) return;
  if (await copyText(app, item.app_url)) showToast(app, 'Link copied.', 'success');
}

export function dismissIntro(app) {
  app.storage.set(INTRO_KEY, '1');
  redrawList(app);
}

export function openMcpSetup(app) {
  const base = app.config.webAppUrl || app.config.siteUrl;
  return openExternalUrl(app, new URL('/app/mcp', base).href);
}

export function openPublicLink(app, id) {
  const link = publicLink(app, id);
  return link ? openExternalUrl(app, link) : undefined;
}

export const shownItemOf = shownItem;
export const noteTyped = (app, value) => {
  stashState(app).detailNote = value;
};
