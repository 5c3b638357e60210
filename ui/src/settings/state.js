// The Settings screen's state (app.state.settings): the update notice (whether an update waits, its
// version, the toast's dismissal and the version it last showed, the six-hourly check's timer), the
// Finder Quick Action as last checked, and the notification e-mails card.
export function createSettingsState() {
  return {
    updateAvailable: false,
    updateNewVersion: null,
    updateToastDismissed: false,
    updateToastShownVersion: null,
    updatePollTimer: null,
    finderActionInstalled: null,
    emails: { reply: null, pending: '', seq: 0 },
  };
}

export const settingsState = (app) => app.state.settings;
