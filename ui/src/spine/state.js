// PageState: the page's one state object. The floor keeps the session, the panel shown and the
// confirm dialog's action here; each screen adds its own record under its name, made by that
// screen's state.js.
export function createPageState() {
  return {
    token: null,
    refreshToken: null,
    accessTokenExpiresAt: null,
    refreshTokenExpiresAt: null,
    user: null,
    appInfo: null,
    panel: null,
    pendingConfirmAction: null,
  };
}
