// The page as the window loads it: the floor at once, each screen's code and style when it is first
// needed (spine/lazy.js), in the order of SCREENS in page.js (the order of their session steps and keys).
import { buildPage } from './spine/wiring.js';
import { door as inbox } from './inbox/door.js';
import { door as themes } from './themes/door.js';
import { door as files } from './files/door.js';
import { door as agents } from './agents/door.js';
import { door as connections } from './connections/door.js';
import { door as chat } from './chat/door.js';
import { door as tasks } from './tasks/door.js';
import { door as pages } from './pages/door.js';
import { door as runbooks } from './runbooks/door.js';
import { door as templates } from './templates/door.js';
import { door as tidelist } from './tidelist/door.js';
import { door as settings } from './settings/door.js';
import { door as mailboxes } from './mailboxes/door.js';
import { door as computer } from './computer/door.js';
import { door as quick } from './quick/door.js';
import { door as mcp } from './mcp/door.js';
import { door as texting } from './texting/door.js';
import { door as stash } from './stash/door.js';
import { door as projects } from './projects/door.js';

export const DOORS = [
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

export function installDoors(app, doors = DOORS) {
  return buildPage(app, doors, FRAME);
}
