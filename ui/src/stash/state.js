// The Stash screen's state and what it reads off an item: titles, hosts, tags, the public mark, the
// time, a YouTube video id and which media the detail view shows.
export const PAGE_SIZE = 30;
export const TAG_MAX = 60;
export const INTRO_KEY = 'vnq_stash_intro_dismissed';

export function createStashState() {
  return {
    items: [],
    loading: false,
    view: 'list',
    openId: null,
    cursor: null,
    hasMore: false,
    allTags: [],
    filterTag: null,
    filterProject: null,
    projects: [],
    composeTags: [],
    detailTags: [],
    publicProfilesEnabled: false,
    pendingDelete: null,
    // the page's own bookkeeping
    seq: 0,
    projectsAsked: false,
    detailItem: null,
    detailNote: null,
    profile: null,
    profileAsked: false,
    // a first page is being read; the count of the items' changes written from here (a read
    // asked for before a change is out of date)
    loadingFirst: false,
    changes: 0,
    // the "Add to Project" menu while it is open
    projectsMenu: null,
  };
}

export const stashState = (app) => app.state.stash;

export const lower = (v) => String(v ?? '').toLowerCase();

export function hostOf(url) {
  try {
    return new URL(String(url)).hostname.toLowerCase().replace(/^www\./, '');
  } catch {
    return '';
  }
}

const clip = (text, n) => (text ? String(text).slice(0, n) : '');

export const rowTitle = (item) => item.title || hostOf(item.url) || item.url || clip(item.note, 80) || 'Untitled';
export const detailTitle = (item) => item.title || hostOf(item.url) || item.url || 'Note';
export const siteOf = (item) => item.site_name || hostOf(item.url) || (item.kind === 'note' ? 'Note' : '');

const tagsOf = (item) => (Array.isArray(item?.tags) ? item.tags.filter((t) => typeof t === 'string') : []);
export const isPublic = (item) => tagsOf(item).some((t) => lower(t) === 'public');
// The chips an item shows: "Public" is shown as the globe instead.
export const shownTags = (item) => tagsOf(item).filter((t) => lower(t) !== 'public');

// A typed tag: trimmed and cut to TAG_MAX; answers whether it was added (an empty one or one already
// in the list, in any letter case, is not).
export function addTag(list, typed) {
  const tag = String(typed ?? '')
    .trim()
    .slice(0, TAG_MAX);
  if (!tag || list.some((t) => lower(t) === lower(tag))) return false;
  list.push(tag);
  return true;
}

// Known tags, once each (in any letter case), sorted without regard to case.
export function joinTags(known, more) {
  const out = [...known];
  for (const t of more ?? []) if (typeof t === 'string' && t && !out.some((k) => lower(k) === lower(t))) out.push(t);
  return out.sort((a, b) => lower(a).localeCompare(lower(b)));
}

export function stashAgo(iso, now) {
  const t = new Date(iso ?? '').getTime();
  if (!iso || Number.isNaN(t)) return '';
  const s = (now - t) / 1000;
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) {
    const h = Math.floor(s / 3600);
    return h === 1 ? '1 hr ago' : `${h} hrs ago`;
  }
  if (s < 30 * 86400) {
    const d = Math.floor(s / 86400);
    return d === 1 ? '1 day ago' : `${d} days ago`;
  }
  return new Date(t).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;

export function youtubeId(url) {
  let u;
  try {
    u = new URL(String(url ?? ''));
  } catch {
    return null;
  }
  const host = u.hostname.toLowerCase().replace(/^www\./, '');
  const segments = u.pathname.split('/').filter(Boolean);
  if (host === 'youtu.be') return VIDEO_ID.test(segments[0] ?? '') ? segments[0] : null;
  const v = u.searchParams.get('v');
  if (v && VIDEO_ID.test(v)) return v;
  const i = segments.findIndex((s) => ['shorts', 'embed', 'live', 'v'].includes(s));
  return i === 0 && VIDEO_ID.test(segments[1] ?? '') ? segments[1] : null;
}

const onDomain = (host, domain) => host === domain || host.endsWith(`.${domain}`);

// The media of the detail view, by the first rule that holds.
export function mediaOf(item) {
  const id = youtubeId(item.url);
  if (id) return { type: 'youtube', id };
  const host = hostOf(item.url);
  if (item.kind === 'x_post' || onDomain(host, 'x.com') || onDomain(host, 'twitter.com'))
    return { type: 'embed', provider: 'x' };
  if (onDomain(host, 'tiktok.com')) return { type: 'embed', provider: 'tiktok' };
  if (onDomain(host, 'instagram.com')) return { type: 'embed', provider: 'instagram' };
  if (onDomain(host, 'threads.net') || onDomain(host, 'threads.com')) return { type: 'embed', provider: 'threads' };
  if (item.image_url) return { type: 'image' };
  return { type: 'none' };
}

// The list entry with this id takes the new record; answers whether there was one.
export function replaceItem(s, item) {
  if (!item || item.id === undefined) return false;
  const i = s.items.findIndex((x) => String(x.id) === String(item.id));
  if (i >= 0) s.items[i] = item;
  if (s.detailItem && String(s.detailItem.id) === String(item.id)) s.detailItem = item;
  return i >= 0;
}

export const findItem = (s, id) => s.items.find((x) => String(x.id) === String(id)) ?? null;
