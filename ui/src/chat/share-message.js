// Sharing one reply, or the whole conversation it belongs to, by a link or an e-mail.
import { showToast } from '../kit/toast.js';
import { copyAndTell } from '../kit/clipboard.js';
import { openDialog } from '../kit/dialog.js';
import { enc, quickChatApi, qcState } from './state.js';

export const GENERATING = 'Generating…';
export const MAX_EMAIL = 254;

function field(doc, { type = 'text', placeholder = '', value = '', readOnly = false, maxLength } = {}) {
  const input = doc.createElement('input');
  input.type = type;
  input.placeholder = placeholder;
  input.value = value;
  input.readOnly = readOnly;
  if (maxLength) input.maxLength = maxLength;
  return input;
}

function heading(doc, text) {
  const h = doc.createElement('div');
  h.className = 'qc-share-heading';
  h.textContent = text;
  return h;
}

function scopeChoice(doc, value, label, checked) {
  const row = doc.createElement('label');
  row.className = 'qc-share-scope';
  const radio = doc.createElement('input');
  radio.type = 'radio';
  radio.name = 'qc-share-scope';
  radio.value = value;
  radio.checked = checked;
  row.append(radio, doc.createTextNode(` ${label}`));
  return { row, radio };
}

export function shareMessage(app, index) {
  const m = qcState(app).messages[index];
  if (!m?.id) return;
  const doc = app.doc;
  const path = `/app/quick-chat/messages/${enc(m.id)}/share`;
  const body = doc.createElement('div');
  body.className = 'qc-share-body';

  const one = scopeChoice(doc, 'message', 'This response only', true);
  const all = scopeChoice(doc, 'conversation', 'The entire conversation', false);
  const scope = () => (all.radio.checked ? 'conversation' : 'message');

  const link = field(doc, { readOnly: true });
  link.className = 'qc-share-link';
  const copy = doc.createElement('button');
  copy.type = 'button';
  copy.className = 'btn btn-ghost btn-small';
  copy.textContent = 'Copy';
  const linkRow = doc.createElement('div');
  linkRow.className = 'qc-share-row';
  linkRow.append(link, copy);

  const to = field(doc, { type: 'email', placeholder: 'name@example.com', maxLength: MAX_EMAIL });
  to.className = 'qc-share-to';
  const from = field(doc, { type: 'email', value: app.state.user ?? '', maxLength: MAX_EMAIL });
  from.className = 'qc-share-from';
  const fromLabel = doc.createElement('div');
  fromLabel.className = 'muted small';
  fromLabel.textContent = 'Your email (for their reply)';
  const send = doc.createElement('button');
  send.type = 'button';
  send.className = 'btn btn-primary btn-small qc-share-send';
  send.textContent = 'Send email';

  body.append(
    heading(doc, 'What to share'),
    one.row,
    all.row,
    heading(doc, 'Direct link'),
    linkRow,
    heading(doc, 'Email it to someone'),
    to,
    fromLabel,
    from,
    send,
  );

  // Only the latest scope's link is shown.
  let seq = 0;
  async function generate() {
    const mine = ++seq;
    link.value = GENERATING;
    try {
      const reply = await quickChatApi(app, 'POST', path, { scope: scope() });
      if (!reply?.shareUrl) throw new Error(reply?.error || 'Failed');
      if (mine === seq) link.value = reply.shareUrl;
    } catch (err) {
      if (mine !== seq) return;
      link.value = '';
      showToast(app, err?.message || 'Could not create a link', 'error');
    }
  }

  const dialog = openDialog(app, {
    title: 'Share',
    body,
    className: 'qc-share-dialog',
    buttons: [{ label: 'Cancel', kind: 'ghost' }],
  });
  dialog.overlay.id = 'modal-qc-share';

  one.radio.addEventListener('change', generate);
  all.radio.addEventListener('change', generate);
  link.addEventListener('click', () => link.select?.());
  copy.addEventListener('click', async () => {
    const url = link.value;
    if (!url || url === GENERATING) return;
    await copyAndTell(app, url, 'Link copied');
  });
  send.addEventListener('click', async () => {
    const toEmail = to.value.trim();
    if (!toEmail) {
      showToast(app, 'Enter a recipient email', 'error');
      to.focus?.();
      return;
    }
    send.disabled = true;
    try {
      const reply = await quickChatApi(app, 'POST', `${path}/email`, {
        scope: scope(),
        toEmail,
        fromEmail: from.value.trim(),
      });
      if (!reply?.ok) throw new Error(reply?.error || '');
      showToast(app, 'Email sent', 'success');
      dialog.close();
    } catch (err) {
      send.disabled = false;
      showToast(app, err?.message || 'Could not send the email', 'error');
    }
  });
  generate();
  return dialog;
}
