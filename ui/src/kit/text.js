// Text helpers every screen uses: escaping for HTML, user-facing error sentences.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value) {
  if (value === null || value === undefined || value === '') return '';
  return String(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// The failure's own text: its message, else the failure itself.
export function errorText(failure) {
  if (failure === null || failure === undefined) return '';
  if (typeof failure === 'string') return failure;
  if (typeof failure.message === 'string') return failure.message;
  return String(failure);
}

const FRIENDLY = [
  [['not_authenticated', 'unauthorized', '401'], 'Your session expired — please sign in again.'],
  [
    ['failed to fetch', 'network', 'timeout', 'econnrefused', 'enotfound'],
    'Network error — check your connection and try again.',
  ],
  [['not_found', '404'], 'Not found — it may have been removed.'],
  [['forbidden', '403'], 'You don’t have permission to do that.'],
];

export function friendlyError(failure, fallback) {
  const text = errorText(failure).toLowerCase();
  for (const [needles, sentence] of FRIENDLY) {
    if (needles.some((n) => text.includes(n))) return sentence;
  }
  return fallback || 'Something went wrong. Please try again.';
}

export function truncate(text, max) {
  return text.length > max ? text.slice(0, max) + '...' : text;
}
