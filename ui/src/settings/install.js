// Registers the settings, theme, quick-entry and MCP screens, their actions and the hooks the spine calls.
import { registerPanel } from '../spine/frame.js';
import { registerActions } from '../spine/actions.js';
import {
  settingsScreen, SETTINGS_ACTIONS, startUpdateChecks, stopUpdateChecks, redrawSettings,
} from './settings.js';
import { THEME_ACTIONS, applyCachedAppearance, loadThemeFromService } from '../themes/themes.js';
import {
  shortcutsScreen, QUICK_ACTIONS, showQuickInvoke, hideQuickInvoke, isQuickInvokeShown, showOmnisearch,
  hideOmnisearch, isOmnisearchShown, promptInputMonitoringOnce,
} from '../quick/quick.js';
import { mcpScreen, MCP_ACTIONS } from '../mcp/mcp.js';
import { TEXTING_ACTIONS, loadTextingSection } from '../texting/texting.js';

export function installSettingsScreens(app) {
  registerPanel(app, 'settings', settingsScreen);
  registerPanel(app, 'shortcuts', shortcutsScreen);
  registerPanel(app, 'mcpServers', mcpScreen);
  registerActions(app, { ...SETTINGS_ACTIONS, ...THEME_ACTIONS, ...QUICK_ACTIONS, ...MCP_ACTIONS, ...TEXTING_ACTIONS });
  app.hooks.loadTextingSection = () => loadTextingSection(app);
  Object.assign(app.hooks, {
    startUpdateChecks: () => startUpdateChecks(app),
    stopUpdateChecks: () => stopUpdateChecks(app),
    redrawSettings: () => redrawSettings(app),
    applyAppearance: () => {
      applyCachedAppearance(app);
      loadThemeFromService(app).catch(() => {});
    },
    showQuickInvoke: () => showQuickInvoke(app),
    hideQuickInvoke: () => hideQuickInvoke(app),
    isQuickInvokeShown: () => isQuickInvokeShown(app),
    showOmnisearch: () => showOmnisearch(app),
    hideOmnisearch: () => hideOmnisearch(app),
    isOmnisearchShown: () => isOmnisearchShown(app),
    promptInputMonitoringOnce: () => promptInputMonitoringOnce(app),
  });
}
