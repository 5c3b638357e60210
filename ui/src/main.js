// Entry module: builds the page's environment and wires every module once.
import './styles/index.css';
import './files/files.css';
import './agents/agents.css';
import './connections/connections.css';
import './chat/chat.css';
import '@milkdown/crepe/theme/common/style.css';
import './pages/pages.css';
import './runbooks/runbooks.css';
import './tasks/tasks.css';
import './tidelist/tidelist.css';
import './themes/themes.css';
import './settings/settings.css';
import './quick/quick.css';
import './mcp/mcp.css';
import './texting/texting.css';
import './stash/stash.css';
import './projects/projects.css';
import './computer/computer.css';
import './mailboxes/mailboxes.css';
import { createApp } from './spine/app.js';
import { startPage } from './spine/wiring.js';
import { installPage } from './page.js';

const app = createApp({ win: window, doc: document, bridge: window.norvane });
installPage(app);
startPage(app);
