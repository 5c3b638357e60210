#include "backend/http.hpp"
#include "backend/records.hpp"
#include "backend/session.hpp"

namespace nv::backend {

Result<DesktopAuthStartResponse> read_start_response(const Value& v) {
  auto f = TRY(record_fields(v, "DesktopAuthStartResponse",
                          {{"ok", true}, {"challenge_id", true}, {"state", true}, {"connect_url", true},
                           {"expires_at", false}}));
  DesktopAuthStartResponse r;
  auto ok = TRY(bool_field(f[0], "ok"));
  auto challenge_id = TRY(string_field(f[1], "challenge_id"));
  auto state = TRY(string_field(f[2], "state"));
  auto connect_url = TRY(string_field(f[3], "connect_url"));
  auto expires_at = TRY(optional_string_field(f[4]));
  return DesktopAuthStartResponse{ok, challenge_id, state, connect_url, expires_at};
}

namespace {
Result<std::optional<DesktopAuthUser>> read_user(const Value* v) {
  if (!v || v->is_null()) return std::optional<DesktopAuthUser>{};
  auto f = TRY(record_fields(*v, "DesktopAuthUser", {{"email", false}, {"user_id", false}}));
  auto email = TRY(optional_string_field(f[0]));
  auto user_id = TRY(optional_string_field(f[1]));
  return std::optional<DesktopAuthUser>{DesktopAuthUser{email, user_id}};
}
}  // namespace

Result<DesktopAuthExchangeResponse> read_exchange_response(const Value& v) {
  auto f = TRY(record_fields(v, "DesktopAuthExchangeResponse",
                          {{"ok", true},
                           {"access_token", true},
                           {"refresh_token", true},
                           {"token_type", false},
                           {"expires_at", false},
                           {"refresh_expires_at", false},
                           {"user", false}}));
  auto ok = TRY(bool_field(f[0], "ok"));
  auto access = TRY(string_field(f[1], "access_token"));
  auto refresh = TRY(string_field(f[2], "refresh_token"));
  auto token_type = TRY(optional_string_field(f[3]));
  auto expires_at = TRY(optional_string_field(f[4]));
  auto refresh_expires_at = TRY(optional_string_field(f[5]));
  auto user = TRY(read_user(f[6]));
  return DesktopAuthExchangeResponse{ok, access, refresh, token_type, expires_at, refresh_expires_at, user};
}

Result<DesktopAuthRefreshResponse> read_refresh_response(const Value& v) {
  auto f = TRY(record_fields(v, "DesktopAuthRefreshResponse",
                          {{"ok", true},
                           {"access_token", true},
                           {"refresh_token", true},
                           {"token_type", false},
                           {"expires_at", false},
                           {"refresh_expires_at", false}}));
  auto ok = TRY(bool_field(f[0], "ok"));
  auto access = TRY(string_field(f[1], "access_token"));
  auto refresh = TRY(string_field(f[2], "refresh_token"));
  auto token_type = TRY(optional_string_field(f[3]));
  auto expires_at = TRY(optional_string_field(f[4]));
  auto refresh_expires_at = TRY(optional_string_field(f[5]));
  return DesktopAuthRefreshResponse{ok, access, refresh, token_type, expires_at, refresh_expires_at};
}

Result<DesktopAuthLogoutResponse> read_logout_response(const Value& v) {
  auto f = TRY(record_fields(v, "DesktopAuthLogoutResponse", {{"ok", true}, {"revoked", false}}));
  auto ok = TRY(bool_field(f[0], "ok"));
  auto revoked = TRY(optional_bool_field(f[1]));
  return DesktopAuthLogoutResponse{ok, revoked};
}

namespace {

// One sign-in request: POST with the JSON body on the plain client, the reply read as the
// command's record. `failure` names the command in its error text.
template <typename Record>
Result<Record> post_sign_in(Context& ctx, const char* path, const Json& body, const std::optional<std::string>& bearer,
                            const char* failure, Result<Record> (*reader)(const Value&)) {
  HttpRequest request;
  request.method = "POST";
  request.url = api_url(ctx, path);
  if (bearer) {
    if (!is_header_safe(*bearer))
      return Err("Network error: the session token holds a control character and cannot be sent");
    request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  }
  set_json_body(request, body);
  auto reply = send(plain_json_client(ctx), request);
  if (!reply) return Err("Network error: " + reply.error());
  if (!reply->success()) {
    std::string text = reply->body_error ? std::string() : reply->body;
    return Err(std::string(failure) + ": HTTP " + std::to_string(reply->status) + " (" + text + ")");
  }
  if (reply->body_error) return Err("Parse error: " + *reply->body_error);
  auto parsed = parse_strict(reply->body);
  if (!parsed) return Err("Parse error: " + parse_reason(parsed.error()));
  auto record = reader(*parsed);
  if (!record) return Err("Parse error: " + record.error());
  return record;
}

}  // namespace

Result<DesktopAuthStartResponse> desktop_auth_start(Context& ctx, const StartArgs& a) {
  Json body{{"app_base_url", qm_base_url(ctx.settings, ctx.config)},
            {"code_challenge", a.code_challenge},
            {"device_name", a.device_name},
            {"platform", a.platform},
            {"redirect_uri", "norvane://auth/callback"},
            {"state", a.state_value}};
  return post_sign_in<DesktopAuthStartResponse>(ctx, "/app/auth/desktop/start", body, std::nullopt,
                                                "Desktop auth start failed", read_start_response);
}

Result<DesktopAuthExchangeResponse> desktop_auth_exchange(Context& ctx, const ExchangeArgs& a) {
  Json body{{"challenge_id", a.challenge_id},
            {"code", a.code},
            {"code_verifier", a.code_verifier},
            {"device_name", a.device_name},
            {"platform", a.platform}};
  auto r = post_sign_in<DesktopAuthExchangeResponse>(ctx, "/app/auth/desktop/exchange", body, std::nullopt,
                                                     "Desktop auth exchange failed", read_exchange_response);
  if (r) ctx.state.session_token.set(r->access_token);
  return r;
}

Result<DesktopAuthRefreshResponse> desktop_auth_refresh(Context& ctx, const std::string& refresh_token) {
  auto r = post_sign_in<DesktopAuthRefreshResponse>(ctx, "/app/auth/desktop/refresh",
                                                    Json{{"refresh_token", refresh_token}}, std::nullopt,
                                                    "Desktop auth refresh failed", read_refresh_response);
  if (r) ctx.state.session_token.set(r->access_token);
  return r;
}

Result<DesktopAuthLogoutResponse> desktop_auth_logout(Context& ctx, const std::string& refresh_token) {
  auto bearer = session_token(ctx);
  auto r = post_sign_in<DesktopAuthLogoutResponse>(ctx, "/app/auth/desktop/logout",
                                                   Json{{"refresh_token", refresh_token}}, bearer,
                                                   "Desktop auth logout failed", read_logout_response);
  if (r) {
    ctx.state.session_token.set(std::nullopt);
    ctx.state.agent_unread.set(0);
  }
  return r;
}

}  // namespace nv::backend
