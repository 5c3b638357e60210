// The page: the floor (spine/) and every screen standing on it, in the order they are installed. The
// order is the order of their session steps and keys: the agents are the session's first read, the
// inbox's data loads first, the appearance applies before the chat sets up, the chat's C comes before
// the screens' own keys; for Escape, the chat's menus close and the task editor (with its share
// pop-over) takes it before the runbooks' and the Tidelist's pop-overs close, and the inboxes' and the
// Computer's (their dialogs, the covering fullscreen) come before the quick palettes' (which takes
// every Escape).
import { buildPage } from './spine/wiring.js';
import { inbox } from './inbox/index.js';
import { themes } from './themes/index.js';
import { files } from './files/index.js';
import { agents } from './agents/index.js';
import { connections } from './connections/index.js';
import { chat } from './chat/index.js';
import { tasks } from './tasks/index.js';
import { pages } from './pages/index.js';
import { runbooks } from './runbooks/index.js';
import { templates } from './templates/index.js';
import { tidelist } from './tidelist/index.js';
import { settings } from './settings/index.js';
import { quick } from './quick/index.js';
import { mcp } from './mcp/index.js';
import { texting } from './texting/index.js';
import { stash } from './stash/index.js';
import { projects } from './projects/index.js';
import { computer } from './computer/index.js';
import { mailboxes } from './mailboxes/index.js';

export const SCREENS = [
  inbox,
  themes,
  files,
  agents,
  connections,
  chat,
  tasks,
  pages,
  runbooks,
  templates,
  tidelist,
  settings,
  mailboxes,
  computer,
  quick,
  mcp,
  texting,
  stash,
  projects,
];

// The panels the frame names: Agents until start-up picks the start-up panel, the start-up options
// as Settings lists them (Chats by default), and the screen each navigator mode opens on.
export const FRAME = {
  firstPanel: 'agents',
  startupPanels: [
    ['quickChat', 'Chats'],
    ['agents', 'Agents'],
    ['inbox', 'Agent Inbox'],
    ['tasks', 'Tasks'],
    ['pages', 'Pages'],
    ['files', 'Files'],
  ],
  homes: { create: 'quickChat', explore: 'stash' },
};

export function installPage(app, screens = SCREENS) {
  return buildPage(app, screens, FRAME);
}
