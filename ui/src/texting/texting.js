// Texting the assistant from a verified phone number: the settings section with the numbers and
// group options, and the four-step "Set up texting" dialog.
import { phoneRequest } from '../kit/requests.js';
import { escapeHtml, errorText } from '../kit/text.js';
import { showToast } from '../kit/toast.js';
import { showMarkupDialog } from '../kit/dialog.js';
import { openGenericConfirm } from '../spine/frame.js';

export const phoneApi = (app, method, path, body) => phoneRequest(app, method, path, body);

const byId = (app, id) => app.doc.getElementById(id);
const message = (err, fallback) => errorText(err) || fallback;
const SIX_DIGITS = /^\d{6}$/;
export const FINISH_TIMEOUT_MS = 12_000;
export const RESEND_SECONDS = 30;

const section = (app) => app.state.texting.section;

function normalise(reply) {
  const r = reply && typeof reply === 'object' ? reply : {};
  const s = r.settings && typeof r.settings === 'object' ? r.settings : {};
  return {
    numbers: Array.isArray(r.numbers) ? r.numbers : [],
    textingNumbers: Array.isArray(r.textingNumbers) ? r.textingNumbers : [],
    settings: { ...s, groupsEnabled: s.groupsEnabled === true, groupsVerifiedOnly: s.groupsVerifiedOnly === true },
    defaultGroupTrigger: r.defaultGroupTrigger,
  };
}

export const triggerPhrase = (data) => data?.settings?.groupTriggerPhrase || data?.defaultGroupTrigger || 'NorvaneBot';

// Loads overlap (each drawing of Settings, a verify, a removal, the set-up's end): only the newest
// is drawn.
export async function loadTextingSection(app) {
  const box = byId(app, 'texting-section');
  if (!box) return;
  const st = section(app);
  const seq = (st.seq ?? 0) + 1;
  st.seq = seq;
  let reply;
  try {
    reply = await phoneApi(app, 'GET', '/app/phone/numbers');
  } catch {
    if (seq === st.seq) box.classList.add('hidden');
    return;
  }
  if (seq !== st.seq) return;
  section(app).data = normalise(reply);
  drawSection(app);
  box.classList.remove('hidden');
}

function drawSection(app) {
  const box = byId(app, 'texting-section');
  if (!box) return;
  const { data, pending } = section(app);
  const groups = data.settings.groupsEnabled;
  const numbers = data.numbers.length
    ? data.numbers
        .map(
          (n) => `<div class="settings-row"><span class="settings-value">✓ ${escapeHtml(n.phone_e164)}</span>
        <button type="button" class="btn btn-ghost btn-small" data-action="phoneRemoveNumber"
            data-id="${escapeHtml(n.id)}" data-phone="${escapeHtml(n.phone_e164)}">Remove</button></div>`,
        )
        .join('')
    : '<p class="muted">No numbers verified yet.</p>';
  box.innerHTML = `<h2>Text Norvane (Phone)</h2>
  <p class="muted"
  >Chat with Norvane by text message (SMS / iMessage). Add a number, verify it with a texted code, then message Norvane from your phone.</p
  >
  <div class="settings-card">
    ${
      data.numbers.length
        ? `<div class="settings-row"><span class="settings-label">Guided setup</span
            ><button type="button" class="btn btn-ghost btn-small" data-action="openTextNorvaneSetup"
                data-source="settings">Re-setup →</button
        ></div>`
        : `<div class="settings-row"
            ><button type="button" class="btn btn-primary" data-action="openTextNorvaneSetup"
                data-source="desktop-settings">Set up texting</button
        ></div>`
    }
    ${
      data.textingNumbers.length
        ? `<div class="settings-row"><span class="settings-label">Text Norvane at</span
        ><span class="settings-value">${escapeHtml(data.textingNumbers[0]?.display)}</span></div>`
        : ''
    }
    ${numbers}
    <div class="settings-row settings-inline">
      <input type="tel" id="phone-input" placeholder="+1 555 123 4567" autocomplete="tel">
      <button type="button" class="btn btn-primary btn-small" data-action="phoneRequestCode">Send code</button>
    </div>
    <div class="settings-row settings-inline${pending ? '' : ' hidden'}" id="phone-code-row">
      <input type="text" id="phone-code" inputmode="numeric" maxlength="6" autocomplete="one-time-code"
          placeholder="123456">
      <button type="button" class="btn btn-primary btn-small" data-action="phoneVerifyCode">Verify</button>
      <button type="button" class="btn btn-ghost btn-small" data-action="phoneCancelVerify">Cancel</button>
    </div>
    <div class="settings-row"><label class="settings-label" for="phone-cards">Send rich iMessage cards</label>
      <input type="checkbox" id="phone-cards"
          data-on-change="phoneSaveCardsSetting"${data.settings.imessageCardsEnabled === false ? '' : ' checked'}></div>
    <p class="muted small"
    >On iPhones with the Norvane app, reminders and nudges arrive as native cards. Turn off for plain text.</p>
    <div class="settings-row"><label class="settings-label" for="phone-groups">Allow Norvane in group chats</label>
      <input type="checkbox" id="phone-groups" data-on-change="phoneToggleGroupsSub"${groups ? ' checked' : ''}></div>
    <div id="phone-groups-sub" class="${groups ? '' : 'hidden'}">
      <div class="settings-row"
          ><label class="settings-label" for="phone-verified-only">Only respond to verified senders</label>
        <input type="checkbox" id="phone-verified-only"${data.settings.groupsVerifiedOnly ? ' checked' : ''}></div>
      <div class="settings-row"><label class="settings-label" for="phone-trigger">Trigger phrase</label>
        <input type="text" id="phone-trigger" maxlength="100" value="${escapeHtml(triggerPhrase(data))}"></div>
      <p class="muted small"
      >In a group, Norvane replies only when a message contains this phrase (case-insensitive); it's removed before Norvane reads it. The replying assistant is yours.</p
      >
    </div>
    <div class="settings-actions"
        ><button type="button" class="btn btn-ghost" data-action="phoneSaveGroupSettings">Save group settings</button
    ></div>
  </div>`;
}

export function phoneToggleGroupsSub(app, on) {
  byId(app, 'phone-groups-sub')?.classList.toggle('hidden', !on);
}

export async function phoneRequestCode(app) {
  const phone = (byId(app, 'phone-input')?.value ?? '').trim();
  if (!phone) {
    showToast(app, 'Enter a phone number to verify.', 'info');
    return;
  }
  try {
    await phoneApi(app, 'POST', '/app/phone/request-code', { phone });
  } catch (err) {
    showToast(app, message(err, 'Could not send the code.'), 'error');
    return;
  }
  section(app).pending = phone;
  byId(app, 'phone-code-row')?.classList.remove('hidden');
  const code = byId(app, 'phone-code');
  if (code) {
    code.value = '';
    code.focus();
  }
  showToast(app, 'Verification code sent by SMS.', 'info');
}

export async function phoneVerifyCode(app) {
  const code = (byId(app, 'phone-code')?.value ?? '').trim();
  if (!SIX_DIGITS.test(code)) {
    showToast(app, 'Enter the 6-digit code sent to your phone.', 'info');
    return;
  }
  try {
    await phoneApi(app, 'POST', '/app/phone/verify-code', { phone: section(app).pending, code });
  } catch (err) {
    showToast(app, message(err, 'Could not verify the code.'), 'error');
    return;
  }
  section(app).pending = '';
  showToast(app, 'Number verified — you can now text Norvane.', 'success');
  await loadTextingSection(app);
}

export function phoneCancelVerify(app) {
  section(app).pending = '';
  byId(app, 'phone-code-row')?.classList.add('hidden');
}

export function phoneRemoveNumber(app, id, number) {
  if (!id) return;
  openGenericConfirm(
    app,
    'Remove phone number?',
    `Texts from ${number || 'this number'} will no longer reach Norvane. You can add it again later.`,
    async () => {
      try {
        await phoneApi(app, 'POST', '/app/phone/remove', { id });
      } catch (err) {
        showToast(app, message(err, 'Could not remove the number.'), 'error');
        return;
      }
      showToast(app, 'Number removed.', 'info');
      await loadTextingSection(app);
    },
  );
}

export async function phoneSaveGroupSettings(app) {
  const groupsEnabled = !!byId(app, 'phone-groups')?.checked;
  const groupsVerifiedOnly = !!byId(app, 'phone-verified-only')?.checked;
  const phrase = (byId(app, 'phone-trigger')?.value ?? '').trim();
  if (groupsEnabled && !phrase) {
    showToast(app, 'Enter a trigger phrase to enable group chats.', 'info');
    return;
  }
  try {
    const reply = await phoneApi(app, 'POST', '/app/phone/settings', {
      groupsEnabled,
      groupsVerifiedOnly,
      groupTriggerPhrase: phrase,
    });
    const s = section(app);
    if (s.data && reply?.settings && typeof reply.settings === 'object')
      s.data.settings = { ...s.data.settings, ...reply.settings };
    showToast(app, 'Group settings saved.', 'success');
  } catch (err) {
    showToast(app, message(err, 'Could not save group settings.'), 'error');
  }
}

export async function phoneSaveCardsSetting(app, enabled) {
  try {
    await phoneApi(app, 'POST', '/app/phone/imessage-cards', { enabled });
  } catch (err) {
    const box = byId(app, 'phone-cards');
    if (box) box.checked = !enabled;
    showToast(app, message(err, 'Could not save iMessage cards setting.'), 'error');
    return;
  }
  const s = section(app);
  if (s.data) s.data.settings.imessageCardsEnabled = enabled;
  showToast(app, enabled ? 'iMessage cards on.' : 'iMessage cards off — plain text.', 'info');
}

// ---- the set-up dialog ----

const STEPS = ['Number', 'Verify', 'Groups', 'Done'];

const setup = (app) => app.state.texting.setup;

export function openTextNorvaneSetup(app, opts = {}) {
  closeSetup(app);
  app.state.texting.setup = {
    step: 0,
    phone: '',
    verified: '',
    data: null,
    opts: { source: opts.source },
    busy: false,
    finishing: false,
    finishTimer: null,
    resendTimer: null,
    overlay: null,
  };
  const st = setup(app);
  const overlay = showMarkupDialog(app, {
    id: 'text-setup-overlay',
    className: 'tset-overlay',
    close: () => dismissSetup(app),
    html: `<div class="modal-panel tset-panel" role="dialog" aria-modal="true" aria-labelledby="tset-title">
    <div class="modal-head"
        ><h3 id="tset-title">Set up texting</h3
        ><button type="button" class="modal-close" data-tset-action="dismiss" aria-label="Close">✕</button
    ></div>
    <div class="tset-steps">${STEPS.map(
      (s, i) => `<span class="tset-step"
        data-step="${i}">${s}</span>`,
    ).join('')}</div
    >
    <div class="tset-progress"><div class="tset-bar"></div></div>
    <div class="modal-body tset-body"></div>
  </div>`,
  });
  overlay.addEventListener('click', (e) => {
    const el = e.target?.closest?.('[data-tset-action]');
    if (!el) return undefined;
    if (el.tagName === 'A') e.preventDefault();
    if (el.disabled) return undefined;
    return runSetupAction(app, el.getAttribute('data-tset-action'));
  });
  overlay.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    if (e.target?.id === 'tset-phone') {
      e.preventDefault();
      runSetupAction(app, 'request-code');
    } else if (e.target?.id === 'tset-code') {
      e.preventDefault();
      runSetupAction(app, 'verify');
    }
  });
  st.overlay = overlay;
  showStep(app, 0);
  if (opts.source === 'settings') {
    phoneApi(app, 'GET', '/app/phone/numbers').then(
      (reply) => {
        if (setup(app) !== st || st.step !== 0) return;
        const data = normalise(reply);
        const first = data.numbers.find((n) => n?.verified === true);
        if (!first) return;
        st.phone = first.phone_e164;
        st.verified = first.phone_e164;
        st.data = data;
        showStep(app, 2);
      },
      () => {},
    );
  }
  return st;
}

function runSetupAction(app, action) {
  const table = {
    dismiss: () => dismissSetup(app),
    'request-code': () => setupRequestCode(app),
    verify: () => setupVerify(app),
    back: () => !setup(app).busy && showStep(app, 0),
    resend: () => setupResend(app),
    'save-groups': () => setupSaveGroups(app),
    'skip-finish': () => setupFinish(app),
    done: () => {
      closeSetup(app);
      return loadTextingSection(app);
    },
  };
  return table[action]?.();
}

function setStatusLine(app, text, isError = false) {
  const el = byId(app, 'tset-status');
  if (!el) return;
  el.textContent = text;
  el.className = `tset-status ${isError ? 'tone-danger' : 'tone-muted'}`;
}

function busyButton(btn, label) {
  if (!btn) return () => {};
  const old = btn.innerHTML;
  btn.disabled = true;
  btn.innerHTML = `<span class="spinner spinner-small" aria-hidden="true"></span> ${escapeHtml(label)}`;
  return () => {
    btn.disabled = false;
    btn.innerHTML = old;
  };
}

function showStep(app, step) {
  const st = setup(app);
  st.step = step;
  stopResend(st);
  for (const el of st.overlay.querySelectorAll('.tset-step')) {
    const i = Number(el.getAttribute('data-step'));
    el.classList.toggle('complete', i < step);
    el.classList.toggle('active', i === step);
  }
  st.overlay.querySelector('.tset-bar').style.width = `${((step + 1) / 4) * 100}%`;
  const body = st.overlay.querySelector('.tset-body');
  const status = '<p id="tset-status" class="tset-status"></p>';
  const skip = '<a href="#" class="tset-skip" data-tset-action="dismiss">Skip for now</a>';
  if (step === 0) {
    body.innerHTML = `<p
    >Add your phone number to chat with Norvane by text (iMessage or SMS). We'll send a code to make sure it's yours.</p
    >
      <input type="tel" id="tset-phone" value="${escapeHtml(st.phone)}" placeholder="+1 555 123 4567"
          autocomplete="tel">
      ${status}<div class="settings-actions"
          ><button type="button" class="btn btn-primary"
              data-tset-action="request-code">Send code</button>${skip}</div>`;
    byId(app, 'tset-phone')?.focus();
  } else if (step === 1) {
    body.innerHTML = `<p>Enter the 6-digit code we texted to <strong>${escapeHtml(st.phone)}</strong>.</p>
      <input type="text" id="tset-code" inputmode="numeric" maxlength="6" autocomplete="one-time-code"
          placeholder="123456">
      ${status}<div class="settings-actions"
          ><button type="button" class="btn btn-primary" data-tset-action="verify">Verify</button>
      <button type="button" class="btn btn-ghost" data-tset-action="back">Back</button></div>
      <p class="small">Didn't get it? <a href="#" id="tset-resend"
          data-tset-action="resend">Resend code</a></p>${skip}`;
    byId(app, 'tset-code')?.focus();
  } else if (step === 2) {
    const data = st.data ?? normalise(null);
    const on = data.settings.groupsEnabled;
    body.innerHTML = `<p>Want Norvane in your group chats too? This is optional — you can change it anytime.</p>
      <label class="tset-check"
          ><input type="checkbox" id="tset-groups"${on ? ' checked' : ''}> Allow Norvane in group chats</label>
      <div id="tset-group-opts" class="${on ? '' : 'hidden'}">
        <label class="settings-label" for="tset-trigger">Trigger phrase</label>
        <input type="text" id="tset-trigger" maxlength="100" placeholder="NorvaneBot"
            value="${escapeHtml(triggerPhrase(data))}">
        <p class="muted small"
        >In a group, Norvane only replies to a message that includes this phrase. The phrase is removed before Norvane reads it.</p
        >
        <label class="tset-check"
            ><input type="checkbox"
                id="tset-tools"${data.settings.groupToolsDefault ? ' checked' : ''}
          > Allow tools &amp; apps in group chats by default</label>
        <p class="muted small"
        >Off by default: in a group, Norvane can only chat, so members can't reach your connected apps or private data. You can override a single group from inside it with <strong
          >/access on</strong>.</p>
      </div>
      ${status}<div class="settings-actions"
          ><button type="button" class="btn btn-primary" data-tset-action="save-groups">Continue</button>
      <button type="button" class="btn btn-ghost" data-tset-action="skip-finish">Skip</button></div>`;
    byId(app, 'tset-groups')?.addEventListener('change', (e) =>
      byId(app, 'tset-group-opts')?.classList.toggle('hidden', !e.target.checked),
    );
  } else {
    const display = st.data?.textingNumbers?.[0]?.display;
    body.innerHTML = `<div class="tset-done-mark">✓</div><h3>Your number's verified</h3>
      <p>I just texted you a hello, so you can reply and pick up the conversation there. Send <strong>/new</strong
        > anytime to start fresh — your texts show up in your chat history here too.</p>
      ${display ? `<p class="tset-highlight">Text Norvane at <strong>${escapeHtml(display)}</strong></p>` : ''}
      <p class="muted small">Manage your number and group settings anytime in <strong>Settings → Text Norvane</strong
        >.</p>
      <div class="settings-actions"
          ><button type="button" class="btn btn-primary" data-tset-action="done">Done</button
      ></div>`;
  }
}

async function setupRequestCode(app) {
  const st = setup(app);
  if (st.busy) return;
  const phone = (byId(app, 'tset-phone')?.value ?? '').trim();
  if (!phone) {
    setStatusLine(app, 'Enter a phone number.', true);
    return;
  }
  st.busy = true;
  const restore = busyButton(st.overlay.querySelector('[data-tset-action="request-code"]'), 'Sending…');
  setStatusLine(app, 'Sending…');
  try {
    await phoneApi(app, 'POST', '/app/phone/request-code', { phone });
    st.phone = phone;
    st.busy = false;
    if (setup(app) === st) showStep(app, 1);
  } catch (err) {
    st.busy = false;
    restore();
    setStatusLine(app, message(err, 'Could not send the code.'), true);
  }
}

async function setupVerify(app) {
  const st = setup(app);
  if (st.busy) return;
  const code = (byId(app, 'tset-code')?.value ?? '').trim();
  if (!SIX_DIGITS.test(code)) {
    setStatusLine(app, 'Enter the 6-digit code.', true);
    return;
  }
  st.busy = true;
  const restore = busyButton(st.overlay.querySelector('[data-tset-action="verify"]'), 'Verifying…');
  setStatusLine(app, 'Verifying…');
  try {
    await phoneApi(app, 'POST', '/app/phone/verify-code', { phone: st.phone, code });
  } catch (err) {
    st.busy = false;
    restore();
    setStatusLine(app, message(err, 'Could not verify the code.'), true);
    return;
  }
  st.verified = st.phone;
  try {
    st.data = normalise(await phoneApi(app, 'GET', '/app/phone/numbers'));
  } catch {
    // keep what was read before
  }
  st.busy = false;
  if (setup(app) === st) showStep(app, 2);
}

function stopResend(st) {
  if (st.resendTimer !== null && st.resendTimer !== undefined) st.clearResend?.();
  st.resendTimer = null;
}

async function setupResend(app) {
  const st = setup(app);
  const link = byId(app, 'tset-resend');
  if (st.busy || !link || link.getAttribute('aria-disabled') === 'true') return;
  link.setAttribute('aria-disabled', 'true');
  link.textContent = 'Sending…';
  try {
    await phoneApi(app, 'POST', '/app/phone/request-code', { phone: st.phone });
  } catch (err) {
    setStatusLine(app, message(err, 'Could not resend the code.'), true);
    link.removeAttribute('aria-disabled');
    link.textContent = 'Resend code';
    return;
  }
  setStatusLine(app, 'New code sent.');
  let left = RESEND_SECONDS;
  link.textContent = `Resend in ${left}s`;
  const tick = () => {
    st.resendTimer = null;
    if (!link.isConnected) return;
    left -= 1;
    if (left <= 0) {
      link.removeAttribute('aria-disabled');
      link.textContent = 'Resend code';
      return;
    }
    link.textContent = `Resend in ${left}s`;
    st.resendTimer = app.clock.setTimeout(tick, 1000);
  };
  st.clearResend = () => app.clock.clearTimeout(st.resendTimer);
  st.resendTimer = app.clock.setTimeout(tick, 1000);
}

async function setupSaveGroups(app) {
  const st = setup(app);
  if (st.busy) return;
  if (!byId(app, 'tset-groups')?.checked) {
    setupFinish(app);
    return;
  }
  const phrase = (byId(app, 'tset-trigger')?.value ?? '').trim();
  if (!phrase) {
    setStatusLine(app, 'Enter a trigger phrase to allow group chats.', true);
    byId(app, 'tset-trigger')?.focus();
    return;
  }
  const tools = !!byId(app, 'tset-tools')?.checked;
  st.busy = true;
  const restore = busyButton(st.overlay.querySelector('[data-tset-action="save-groups"]'), 'Saving…');
  setStatusLine(app, 'Saving…');
  try {
    await phoneApi(app, 'POST', '/app/phone/settings', {
      groupsEnabled: true,
      groupsVerifiedOnly: false,
      groupTriggerPhrase: phrase,
    });
    await phoneApi(app, 'POST', '/app/phone/group-tools-default', { enabled: tools });
  } catch (err) {
    st.busy = false;
    restore();
    setStatusLine(app, message(err, 'Could not save group settings.'), true);
    return;
  }
  st.busy = false;
  restore();
  setupFinish(app);
}

function setupFinish(app) {
  const st = setup(app);
  if (!st || st.busy || st.finishing) return;
  st.finishing = true;
  setStatusLine(app, 'Texting you a hello…');
  let done = false;
  const end = () => {
    if (done) return;
    done = true;
    if (st.finishTimer !== null) app.clock.clearTimeout(st.finishTimer);
    st.finishTimer = null;
    st.finishing = false;
    if (setup(app) === st && st.overlay?.isConnected) showStep(app, 3);
  };
  st.finishTimer = app.clock.setTimeout(end, FINISH_TIMEOUT_MS);
  phoneApi(app, 'POST', '/app/phone/intro', { phone: st.verified, source: st.opts.source || 'unknown' }).then(end, end);
}

function dismissSetup(app) {
  const st = setup(app);
  if (!st || st.busy) return undefined;
  const verified = !!st.verified;
  closeSetup(app);
  return verified ? loadTextingSection(app) : undefined;
}

function closeSetup(app) {
  const st = setup(app);
  if (!st) return;
  st.overlay?.remove();
  if (st.finishTimer !== null) app.clock.clearTimeout(st.finishTimer);
  st.finishTimer = null;
  stopResend(st);
  st.finishing = false;
  app.state.texting.setup = null;
}

export const TEXTING_ACTIONS = {
  phoneRequestCode: (app) => phoneRequestCode(app),
  phoneVerifyCode: (app) => phoneVerifyCode(app),
  phoneCancelVerify: (app) => phoneCancelVerify(app),
  phoneRemoveNumber: (app, el) => phoneRemoveNumber(app, el.getAttribute('data-id'), el.getAttribute('data-phone')),
  phoneSaveGroupSettings: (app) => phoneSaveGroupSettings(app),
  phoneSaveCardsSetting: (app, el) => phoneSaveCardsSetting(app, !!el.checked),
  phoneToggleGroupsSub: (app, el) => phoneToggleGroupsSub(app, !!el.checked),
  openTextNorvaneSetup: (app, el, e) => {
    e?.preventDefault?.();
    openTextNorvaneSetup(app, { source: el.getAttribute('data-source') });
  },
};
