// The service's web app: the base URL the native side reports (without trailing "/"), else the
// site's default address.
export function webAppBase(app) {
  const base = String(app.state.appInfo?.base_url ?? '').replace(/\/+$/, '');
  return base || app.config.siteUrl;
}
