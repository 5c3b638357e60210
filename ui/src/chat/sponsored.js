// Sponsored replies: the card under a reply, drawn inline or in a sandboxed frame of its own, its
// impression (once per page, at half visibility), clicks, feedback, and the upgrade to an ad-free plan.
import { escapeHtml } from '../kit/text.js';
import { openExternalUrl } from '../kit/bridge.js';
import { openDialog } from '../kit/dialog.js';
import { quickChatApi, qcState } from './state.js';

export const MIN_FRAME = 40;
export const MAX_FRAME = 1200;
const HTTP = /^https?:\/\//i;

// The bundled web font, put into the build as a data address; absent in page tests.
/* global __NV_AD_FONT__ */
const AD_FONT = typeof __NV_AD_FONT__ === 'string' ? __NV_AD_FONT__ : '';

const attr = (v) => escapeHtml(v ?? '');

function bodyHtml(ad) {
  const cta = ad.cta || 'Learn more';
  const favicon =
    ad.favicon && HTTP.test(ad.favicon) ? `<img class="qc-ad-favicon" src="${attr(ad.favicon)}" alt="">` : '';
  return `<div class="qc-ad-head">${favicon}<span class="qc-ad-brand">${escapeHtml(ad.brandName ?? '')}</span></div>
<div class="qc-ad-title">${escapeHtml(ad.title ?? '')}</div>
<div class="qc-ad-text">${escapeHtml(ad.adText ?? '')}</div>
<div class="qc-ad-cta">${escapeHtml(cta)} <span aria-hidden="true">→</span></div>`;
}

const PALETTES = {
  light: { bg: '#ffffff', text: '#1b1d22', muted: '#5b616e', border: '#e3e5ea', accent: '#3d63dd' },
  dark: { bg: '#1c1e24', text: '#eceef2', muted: '#a2a7b3', border: '#30333c', accent: '#8aa4ff' },
};

// Script text may hold the id; "<" never closes the script element.
const scriptValue = (v) => JSON.stringify(String(v ?? '')).replace(/</g, '\\u003c');

// The framed card's own document: one link to the sponsor, the bundled font, the palette of the
// page's theme, and the script that reports its height to the page.
export function frameDocument(ad, theme) {
  const p = theme === 'light' ? PALETTES.light : PALETTES.dark;
  const href = ad.clickUrl && HTTP.test(ad.clickUrl) ? ad.clickUrl : '#';
  const font = AD_FONT
    ? `@font-face{font-family:"Instrument Sans";src:url("${AD_FONT}") format("woff2");font-weight:400 700;}`
    : '';
  const csp =
    "default-src 'none'; img-src https: http: data:; font-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'";
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${csp}">
<style>${font}
html,body{margin:0;padding:0;background:${p.bg};color:${p.text};font:13px/1.45 "Instrument Sans",system-ui,sans-serif;}
a{display:block;padding:10px 12px;color:inherit;text-decoration:none;}
.qc-ad-head{display:flex;align-items:center;gap:6px;color:${p.muted};font-size:12px;}
.qc-ad-favicon{width:16px;height:16px;border-radius:3px;}
.qc-ad-title{font-weight:600;margin-top:4px;}
.qc-ad-text{color:${p.muted};margin-top:2px;}
.qc-ad-cta{color:${p.accent};font-weight:600;margin-top:6px;}
</style></head><body><a href="${attr(href)}" target="_blank" rel="noopener nofollow sponsored">${bodyHtml(ad)}</a>
<script>(function(){var id=${scriptValue(ad.impUrl)};
function post(){var h=Math.ceil(Math.max(document.documentElement.scrollHeight,document.body?document.body.scrollHeight:0));parent.postMessage({t:"qc-ad-height",id:id,h:h+2},"*");}
document.querySelectorAll("img").forEach(function(i){i.addEventListener("error",function(){i.style.display="none";post();});});
post();addEventListener("load",post);addEventListener("resize",post);
if(document.fonts&&document.fonts.ready)document.fonts.ready.then(post);
if(window.MutationObserver)new MutationObserver(post).observe(document.documentElement,{subtree:true,childList:true,characterData:true,attributes:true});
[50,300,1000].forEach(function(ms){setTimeout(post,ms);});})();</script></body></html>`;
}

export function adCardHtml(app, m) {
  const ad = m?.ad;
  if (!ad?.impUrl) return '';
  const data = `data-imp="${attr(ad.impUrl)}" data-session="${attr(ad.sessionId)}" data-provider="${attr(ad.provider || 'gravity')}" data-placement="${attr(ad.placementId)}" data-click="${attr(ad.clickUrl)}"`;
  const top = `<div class="qc-ad-top"><span class="qc-ad-label">Sponsored</span>
    <button type="button" class="qc-ad-help" data-action="quickChatShowAdSponsorInfo"
        title="Why am I seeing this?"><i class="bi bi-question-circle"></i></button>
    <button type="button" class="qc-ad-remove" data-action="quickChatShowAdUpgrade"
        title="Remove these ads by upgrading"><i class="bi bi-x-lg"></i></button></div>`;
  const theme = app.doc.documentElement.getAttribute('data-bs-theme') === 'light' ? 'light' : 'dark';
  const body =
    ad.renderMode === 'inline'
      ? `<div class="qc-ad-body">${bodyHtml(ad)}</div>`
      : `<iframe class="qc-ad-frame" title="Sponsored"
          sandbox="allow-scripts allow-popups allow-popups-to-escape-sandbox" referrerpolicy="no-referrer"
          data-imp="${attr(ad.impUrl)}" style="height:${MIN_FRAME * 2}px"
          srcdoc="${attr(frameDocument(ad, theme))}"></iframe>`;
  const feedback = `<div class="qc-ad-feedback">
    <button type="button" class="qc-ad-fb" data-action="quickChatSubmitAdFeedback" data-sentiment="up"
        title="I like this ad"><i class="bi bi-hand-thumbs-up"></i></button>
    <button type="button" class="qc-ad-fb" data-action="quickChatSubmitAdFeedback" data-sentiment="down"
        title="I don't like this ad"><i class="bi bi-hand-thumbs-down"></i></button></div>`;
  return `<div class="qc-ad-card" data-action="quickChatOpenAdClickUrl" ${data}>${top}${body}${feedback}</div>`;
}

// ---- frame heights: only a card's own frame sets its height ----

export function clampHeight(h) {
  const n = Number.parseInt(h, 10);
  if (!Number.isFinite(n) || n === 0) return null;
  return Math.min(MAX_FRAME, Math.max(MIN_FRAME, n));
}

export function onFrameMessage(app, e) {
  const data = e?.data;
  if (!data || typeof data !== 'object' || data.t !== 'qc-ad-height' || !data.id) return;
  const h = clampHeight(data.h);
  if (h === null) return;
  for (const frame of app.doc.querySelectorAll('iframe.qc-ad-frame')) {
    if (frame.getAttribute('data-imp') !== String(data.id)) continue;
    if (!e.source || frame.contentWindow !== e.source) continue;
    frame.style.height = `${h}px`;
  }
}

export function installFrameListener(app) {
  const qc = qcState(app);
  if (qc.adFrameListener) return;
  qc.adFrameListener = true;
  app.win.addEventListener('message', (e) => onFrameMessage(app, e));
}

// ---- impressions ----

function fire(app, imp) {
  const fired = qcState(app).firedAdImpressions;
  if (fired.has(imp)) return;
  fired.add(imp);
  if (!HTTP.test(imp)) return;
  const nav = app.win.navigator;
  try {
    if (typeof nav?.sendBeacon === 'function') {
      nav.sendBeacon(imp);
      return;
    }
    app.win.fetch?.(imp, { mode: 'no-cors', credentials: 'omit', keepalive: true })?.catch?.(() => {});
  } catch {
    // an impression that cannot be sent is dropped
  }
}

// After every drawing: a favicon that fails to load is hidden, and each card not counted yet fires
// its impression once half of it is in view.
export function armAdCards(app) {
  for (const img of app.doc.querySelectorAll('#qc-messages .qc-ad-favicon')) {
    img.addEventListener('error', () => {
      img.style.display = 'none';
    });
  }
  armImpressions(app);
}

function armImpressions(app) {
  const qc = qcState(app);
  const cards = Array.from(app.doc.querySelectorAll('#qc-messages .qc-ad-card')).filter(
    (c) => !qc.firedAdImpressions.has(c.getAttribute('data-imp')),
  );
  const Observer = app.win.IntersectionObserver;
  if (typeof Observer !== 'function') {
    for (const c of cards) fire(app, c.getAttribute('data-imp'));
    return;
  }
  if (!qc.adObserver) {
    qc.adObserver = new Observer(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting || entry.intersectionRatio < 0.5) continue;
          qc.adObserver.unobserve(entry.target);
          fire(app, entry.target.getAttribute('data-imp'));
        }
      },
      { threshold: [0.5] },
    );
  }
  qc.adObserver.disconnect();
  for (const c of cards) qc.adObserver.observe(c);
}

// ---- clicks, feedback and the dialogs ----

const cardOf = (el) => el?.closest?.('.qc-ad-card');

export function openAdClick(app, card, e) {
  if (e?.target?.closest?.('.qc-ad-fb, .qc-ad-help, .qc-ad-remove')) return undefined;
  const url = card.getAttribute('data-click');
  return url ? openExternalUrl(app, url, { orNewWindow: true }) : undefined;
}

export function submitAdFeedback(app, button, e) {
  e?.stopPropagation?.();
  const card = cardOf(button);
  const sessionId = card?.getAttribute('data-session');
  const impUrl = card?.getAttribute('data-imp');
  if (!sessionId || !impUrl) return undefined;
  for (const b of card.querySelectorAll('.qc-ad-fb')) b.classList.toggle('selected', b === button);
  return quickChatApi(app, 'POST', '/app/quick-chat/ad-feedback', {
    provider: card.getAttribute('data-provider') || 'gravity',
    sessionId,
    impUrl,
    placementId: card.getAttribute('data-placement') || '',
    sentiment: button.getAttribute('data-sentiment') === 'up' ? 'up' : 'down',
  }).catch(() => {});
}

function oneAtATime(app, key, open) {
  const qc = qcState(app);
  if (qc[key]) return;
  qc[key] = open(() => {
    qc[key] = null;
  });
}

export function showSponsorInfo(app, e) {
  e?.stopPropagation?.();
  oneAtATime(app, 'adInfoDialog', (onClose) => {
    const doc = app.doc;
    const body = doc.createElement('div');
    const p1 = doc.createElement('p');
    p1.textContent =
      'Norvane is supported by sponsors to make productivity accessible to the world at the lowest price possible — free.';
    const p2 = doc.createElement('p');
    const icon = doc.createElement('i');
    icon.className = 'bi bi-hand-thumbs-down';
    p2.append(
      doc.createTextNode("If you don't like an ad, click the "),
      icon,
      doc.createTextNode(' to let us know so we can improve your experience.'),
    );
    body.append(p1, p2);
    return openDialog(app, { title: 'Why am I seeing ads?', body, className: 'modal-small', onClose });
  });
}

export function showAdUpgrade(app, e) {
  e?.stopPropagation?.();
  oneAtATime(app, 'adUpgradeDialog', (onClose) => {
    let dialog;
    dialog = openDialog(app, {
      title: 'Remove these ads by upgrading to a paid plan',
      body: 'Norvane is free with ads. Upgrade to an ad-free plan and unlock scheduled tasks and more.',
      className: 'modal-small',
      onClose,
      buttons: [
        { label: 'No thanks', kind: 'ghost' },
        {
          label: 'Upgrade',
          kind: 'primary',
          onClick: ({ panel }) => {
            const btn = Array.from(panel.querySelectorAll('.modal-foot button')).find(
              (b) => b.textContent === 'Upgrade',
            );
            beginCheckout(app, btn, () => dialog.close());
            return true;
          },
        },
      ],
    });
    return dialog;
  });
}

export async function beginCheckout(app, button, close) {
  const label = button?.textContent || '';
  if (button) {
    button.disabled = true;
    button.textContent = 'Redirecting…';
  }
  try {
    const reply = await quickChatApi(app, 'POST', '/app/billing/checkout-session', { planType: 'monthly' });
    if (!reply?.checkoutUrl) throw new Error('Checkout URL was not returned.');
    if (!(await openExternalUrl(app, reply.checkoutUrl, { orNewWindow: true })))
      throw new Error('Could not open the checkout page.');
    close?.();
  } catch (err) {
    if (button) {
      button.disabled = false;
      button.textContent = label || 'Try Again';
    }
    app.win.alert?.(`Checkout failed: ${err?.message || 'unknown error'}`);
  }
}

export const SPONSORED_ACTIONS = {
  quickChatOpenAdClickUrl: (app, el, e) => openAdClick(app, el, e),
  quickChatSubmitAdFeedback: (app, el, e) => submitAdFeedback(app, el, e),
  quickChatShowAdSponsorInfo: (app, _el, e) => showSponsorInfo(app, e),
  quickChatShowAdUpgrade: (app, _el, e) => showAdUpgrade(app, e),
};
