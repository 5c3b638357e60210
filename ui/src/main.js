// Entry module: wires the page once the document is ready.
import './styles.css';
import { startStandby } from './standby.js';

startStandby(window, document);
