// Entry module: builds the page's environment, puts up the floor and every screen's door, and starts
// the page. Each screen's code and style come in chunks of their own when the screen is first needed.
import './styles/index.css';
import { createApp } from './spine/app.js';
import { startPage } from './spine/wiring.js';
import { installDoors } from './doors.js';

const app = createApp({ win: window, doc: document, bridge: window.norvane });
installDoors(app);
startPage(app);
