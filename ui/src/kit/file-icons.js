// The icon of a stored file by its MIME type: the Files screen's rows, a task's attachments and the
// attach picker draw the same one.
export function mimeIconClass(mime) {
  if (!mime) return 'bi-file-earmark';
  const m = String(mime).toLowerCase();
  if (m.startsWith('image/')) return 'bi-file-earmark-image';
  if (m.startsWith('video/')) return 'bi-file-earmark-play';
  if (m.startsWith('audio/')) return 'bi-file-earmark-music';
  if (m === 'application/pdf') return 'bi-file-earmark-pdf';
  if (/spreadsheet|excel|csv/.test(m)) return 'bi-file-earmark-spreadsheet';
  if (/word|document/.test(m)) return 'bi-file-earmark-word';
  if (/zip|compressed|tar/.test(m)) return 'bi-file-earmark-zip';
  if (m.startsWith('text/')) return 'bi-file-earmark-text';
  return 'bi-file-earmark';
}
