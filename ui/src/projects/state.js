// The Projects screen's state (app.state.projects) and the fixed tables it draws from: the item kinds in
// dashboard order, the colour palette, and the texts items are shown by.
export const KINDS = [
  { key: 'tasks', type: 'task', label: 'Tasks', icon: 'bi-check2-square' },
  { key: 'files', type: 'file', label: 'Files', icon: 'bi-paperclip' },
  { key: 'pages', type: 'page', label: 'Pages', icon: 'bi-file-text' },
  { key: 'stash', type: 'stash', label: 'Stash', icon: 'bi-bookmark' },
  { key: 'chats', type: 'chat', label: 'Chats', icon: 'bi-chat-left-text' },
];
export const kindOf = (key) => KINDS.find((k) => k.key === key) ?? null;

// The first entry is "no colour": the accent colour is drawn and null is sent.
export const PALETTE = ['', '#f43f5e', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899', '#14b8a6', '#94a3b8'];

// Only a hex colour reaches a style attribute; anything else is drawn in the accent colour.
const HEX = /^#[0-9a-fA-F]{3,8}$/;
export const dotColor = (color) => (HEX.test(String(color ?? '')) ? color : 'var(--accent)');

// The shown view with its projects, the open project, the newest load, and the project pop-over
// while one is shown.
export function createProjectsState() {
  return {
    view: 'list',
    projects: [],
    current: null,
    wizardEnabled: false,
    seq: 0,
    listLoad: null,
    assignPicker: null,
  };
}

export const projectsState = (app) => app.state.projects;

const head = (text, n) => (text ? String(text).slice(0, n) : '');

// What a dashboard row reads: its label and the muted text beside it.
export function itemText(kind, item) {
  switch (kind) {
    case 'tasks':
      return { label: item.title || String(item.id ?? ''), sub: item.status ?? '' };
    case 'pages':
      return { label: item.title || item.slug || 'Untitled', sub: '' };
    case 'files':
      return { label: item.original_name || item.filename || 'File', sub: '' };
    case 'stash':
      return { label: item.title || item.url || head(item.note, 60) || 'Stashed item', sub: item.site_name ?? '' };
    default:
      return { label: item.title || 'Chat', sub: '' };
  }
}

// What a candidate of the add dialog reads (files by their stored name first).
export function candidateLabel(kind, item) {
  switch (kind) {
    case 'tasks':
      return item.title || String(item.id ?? '');
    case 'pages':
      return item.title || item.slug || 'Untitled';
    case 'files':
      return item.filename || item.original_name || 'File';
    case 'stash':
      return item.title || item.url || head(item.note, 60) || 'Stashed item';
    default:
      return item.title || 'Chat';
  }
}
