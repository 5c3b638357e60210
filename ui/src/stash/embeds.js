// Previews of social posts. The providers' embed scripts never run in the page that holds the
// native bridge: each post is drawn in a sandboxed frame of its own (scripts, no same origin, no
// top navigation), which tells the page by message when the post is drawn, how tall it is, or
// that its script failed. A post that does not load falls back to the item's image and a link.
import createDOMPurify from 'dompurify';
import { escapeHtml } from '../kit/text.js';

export const PROVIDERS = {
  x: {
    marker: 'twitter-tweet',
    script: 'twitter-wjs',
    src: 'https://platform.twitter.com/widgets.js',
    title: 'X post',
  },
  tiktok: {
    marker: 'tiktok-embed',
    script: 'tiktok-embed-js',
    src: 'https://www.tiktok.com/embed.js',
    title: 'TikTok video',
  },
  instagram: {
    marker: 'instagram-media',
    script: 'instagram-embed-js',
    src: 'https://www.instagram.com/embed.js',
    title: 'Instagram post',
  },
  threads: {
    marker: 'text-post-media',
    script: 'threads-embed-js',
    src: 'https://www.threads.net/embed.js',
    title: 'Threads post',
  },
};

// A post that has not said it is drawn by then falls back.
export const EMBED_TIMEOUT_MS = 3500;
export const FRAME_SANDBOX = 'allow-scripts allow-popups';

// What the provider's markup may hold: quotes, paragraphs and links, with their classes and data.
const POLICY = {
  ALLOWED_TAGS: ['blockquote', 'p', 'a', 'br', 'span', 'section', 'div', 'strong', 'em', 'b', 'i'],
  ALLOWED_ATTR: ['class', 'href', 'cite', 'lang', 'dir', 'style'],
  ALLOW_DATA_ATTR: true,
  ALLOWED_URI_REGEXP: /^https:/i,
};
const PROBE =
  '<blockquote class="a"><a href="javascript:x()">a</a><img src=x onerror="x()"><script>x()</script></blockquote>';

const purifiers = new WeakMap();
function purifier(win) {
  if (purifiers.has(win)) return purifiers.get(win);
  let purify = null;
  try {
    purify = createDOMPurify(win);
    const probe = purify.isSupported ? purify.sanitize(PROBE, POLICY) : PROBE;
    if (/javascript:|onerror|<script|<img/i.test(probe)) purify = null;
  } catch {
    purify = null;
  }
  purifiers.set(win, purify);
  return purify;
}

const link = (url) => `<a href="${escapeHtml(url)}">${escapeHtml(url)}</a>`;

export function builtMarkup(provider, url) {
  const u = escapeHtml(url);
  switch (provider) {
    case 'tiktok': {
      const id = /\/video\/(\d{6,})/.exec(String(url))?.[1];
      return `<blockquote class="tiktok-embed" cite="${u}"${id ? ` data-video-id="${id}"` : ''} style="max-width:325px;min-width:325px"><section>${link(url)}</section></blockquote>`;
    }
    case 'instagram':
      return `<blockquote class="instagram-media" data-instgrm-permalink="${u}" data-instgrm-version="14">${link(url)}</blockquote>`;
    case 'threads':
      return `<blockquote class="text-post-media" data-text-post-permalink="${u}" data-text-post-version="0">${link(url)}</blockquote>`;
    default:
      return `<blockquote class="twitter-tweet">${link(url)}</blockquote>`;
  }
}

// The provider's own markup when it is theirs (it carries their marker class) and the sanitiser
// works here; otherwise the quote the page builds around the link.
export function embedMarkup(win, provider, item) {
  const p = PROVIDERS[provider];
  const html = item?.metadata?.oembed?.html;
  const purify = purifier(win);
  if (typeof html === 'string' && html.includes(p.marker) && purify) {
    const clean = purify.sanitize(html, POLICY);
    if (clean.includes(p.marker)) return clean;
  }
  return builtMarkup(provider, item?.url ?? '');
}

// Runs inside the frame: loads the provider's script, lets it draw, and reports to the page.
const FRAME_SCRIPT = `(function () {
  var say = function (state) {
    var h = Math.ceil(document.documentElement.scrollHeight || document.body.scrollHeight || 0);
    parent.postMessage({ nvEmbed: state, height: h }, '*');
  };
  var ready = function () { say('ready'); };
  var P = {
    x: function () {
      var t = window.twttr;
      if (t && t.widgets && t.widgets.load) Promise.resolve(t.widgets.load(document.body)).then(ready, ready); else ready();
      setTimeout(ready, 1500);
    },
    tiktok: function () { setTimeout(ready, 800); },
    instagram: function () {
      var i = window.instgrm;
      if (i && i.Embeds && i.Embeds.process) i.Embeds.process();
      ready();
      setTimeout(ready, 1200);
    },
    threads: function () { setTimeout(ready, 1200); }
  };
  var body = document.body;
  var drawn = P[body.getAttribute('data-provider')];
  var s = document.createElement('script');
  s.id = body.getAttribute('data-script-id');
  s.async = true;
  s.src = body.getAttribute('data-script-src');
  s.onload = function () { drawn(); };
  s.onerror = function () { say('error'); };
  body.appendChild(s);
  if (window.ResizeObserver) new ResizeObserver(function () { say('size'); }).observe(body);
  say('loading');
})();`;

export function frameDocument(provider, markup) {
  const p = PROVIDERS[provider];
  return `<!doctype html><html><head><meta charset="utf-8"><base target="_blank">
<style>html,body{margin:0;padding:0;background:transparent;overflow:hidden}body{display:flex;justify-content:center}blockquote{margin:0}</style>
</head><body data-provider="${provider}" data-script-id="${p.script}" data-script-src="${p.src}">${markup}<script>${FRAME_SCRIPT}</script></body></html>`;
}

// The embed box the detail view draws; mountEmbed fills it with its frame.
export function embedBoxHtml(item, provider) {
  const fallbackImage = item.image_url
    ? `<img class="stash-embed-image" src="${escapeHtml(item.image_url)}" alt="">`
    : '';
  const original = item.url ? `<a class="btn" href="${escapeHtml(item.url)}">Open original</a>` : '';
  return `<div class="stash-embed is-loading" data-embed="${provider}">
    <div class="stash-embed-fallback hidden">${fallbackImage}${original}</div></div>`;
}

const MIN_HEIGHT = 80;
const MAX_HEIGHT = 2000;

function settle(box, state) {
  if (!box.isConnected || box.classList.contains('is-ready')) return;
  if (state === 'ready') {
    box.classList.remove('is-loading', 'is-failed');
    box.classList.add('is-ready');
    box.querySelector('.stash-embed-fallback')?.classList.add('hidden');
  } else if (state === 'failed') {
    box.classList.remove('is-loading');
    box.classList.add('is-failed');
    box.querySelector('.stash-embed-fallback')?.classList.remove('hidden');
  }
}

// One listener for the page: a message counts only from an embed frame, matched by its window.
export function followEmbedMessages(app) {
  app.win.addEventListener('message', (e) => {
    const data = e.data;
    if (!data || typeof data !== 'object' || typeof data.nvEmbed !== 'string') return;
    const frame = Array.from(app.doc.querySelectorAll('iframe.stash-embed-frame')).find(
      (f) => f.contentWindow === e.source,
    );
    if (!frame) return;
    const box = frame.closest('.stash-embed');
    const h = Number(data.height);
    if (Number.isFinite(h) && h > 0) frame.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, h))}px`;
    if (data.nvEmbed === 'ready') settle(box, 'ready');
    else if (data.nvEmbed === 'error') settle(box, 'failed');
  });
}

export function mountEmbed(app, box, item) {
  const provider = box?.getAttribute('data-embed');
  if (!PROVIDERS[provider] || box.querySelector('iframe')) return;
  const frame = app.doc.createElement('iframe');
  frame.className = 'stash-embed-frame';
  frame.setAttribute('sandbox', FRAME_SANDBOX);
  frame.setAttribute('referrerpolicy', 'strict-origin-when-cross-origin');
  frame.setAttribute('title', PROVIDERS[provider].title);
  frame.srcdoc = frameDocument(provider, embedMarkup(app.win, provider, item));
  box.prepend(frame);
  app.clock.setTimeout(() => {
    if (!box.classList.contains('is-ready')) settle(box, 'failed');
  }, EMBED_TIMEOUT_MS);
}
