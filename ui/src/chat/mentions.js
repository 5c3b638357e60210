// The composer's chips: the one that the first Backspace after it arms and the second removes. The
// mention menu itself is the kit's mention editor (qc.mentions).
export { mentionQuery, MENTION_QUIET_MS, MAX_QUERY } from '../kit/mention-editor.js';
import { qcState } from './state.js';

const byId = (app, id) => app.doc.getElementById(id);

// Backspace right after a chip arms it first, then removes it.
export function chipBackspace(app, e) {
  if (e.key !== 'Backspace') return false;
  const m = qcState(app).mention;
  if (m.armedChip) {
    e.preventDefault();
    m.armedChip.remove();
    m.armedChip = null;
    return true;
  }
  const input = byId(app, 'qc-input');
  const sel = app.win.getSelection?.();
  if (!input || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const node = sel.anchorNode;
  let chip = null;
  if (node === input) chip = input.childNodes[sel.anchorOffset - 1] ?? null;
  else if (node?.nodeType === 3 && sel.anchorOffset === 0) chip = node.previousSibling;
  if (!chip?.classList?.contains('qc-chip')) return false;
  e.preventDefault();
  chip.classList.add('armed');
  m.armedChip = chip;
  return true;
}

export function disarmChip(app) {
  const m = qcState(app).mention;
  m.armedChip?.classList.remove('armed');
  m.armedChip = null;
}
