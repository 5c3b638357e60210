/*
 * Makes the four desktop sign-in calls: start, exchange, refresh and logout. Each builds a JSON
 * body and hands it to post_sign_in with a path, a failure text and a reader, and gets back a
 * record or an error text. The readers take their keys from a RecordReader and check its status
 * before they return the record. Shared state changes only after a success: exchange and refresh
 * store the new access token, logout clears it together with the unread count.
 */
#include "backend/http.hpp"
#include "backend/records.hpp"
#include "backend/session.hpp"

namespace nv::backend {

namespace {
// The keys the exchange and the refresh share, in their declared order.
template <typename Record>
void read_tokens(RecordReader& r, Record& out) {
  // A read that fails does not return from here, so the caller must check r.status() before it
  // uses the record.
  out.ok = r.required_bool("ok");
  out.access_token = r.required_string("access_token");
  out.refresh_token = r.required_string("refresh_token");
  out.token_type = r.optional_string("token_type");
  out.expires_at = r.optional_string("expires_at");
  out.refresh_expires_at = r.optional_string("refresh_expires_at");
}

// The three keys marked true are those read_tokens reads as required. They stand first, in line
// with the at_least of 3 that both token readers pass for the array form.
const std::vector<RecordKey> kTokenKeys = {{"ok", true}, {"access_token", true}, {"refresh_token", true},
                                           "token_type", "expires_at",           "refresh_expires_at"};

// An absent user is a success holding an empty optional, not an error. Both keys are optional,
// hence at_least = 0.
Result<std::optional<DesktopAuthUser>> read_user(const Value* v) {
  if (!v) return std::optional<DesktopAuthUser>{};
  RecordReader r(*v, "DesktopAuthUser", {"email", "user_id"}, kBackendRecords, ArrayForm{.at_least = 0});
  // Members in braces are initialised from left to right, so email is read before user_id, as in
  // the key list.
  DesktopAuthUser user{.email = r.optional_string("email"), .user_id = r.optional_string("user_id")};
  TRY(r.status());
  return std::optional<DesktopAuthUser>{std::move(user)};
}
}  // namespace

Result<DesktopAuthStartResponse> read_start_response(const Value& v) {
  RecordReader r(v, "DesktopAuthStartResponse",
                 {{"ok", true}, {"challenge_id", true}, {"state", true}, {"connect_url", true}, "expires_at"},
                 kBackendRecords, ArrayForm{.at_least = 4});
  DesktopAuthStartResponse out;
  out.ok = r.required_bool("ok");
  out.challenge_id = r.required_string("challenge_id");
  out.state = r.required_string("state");
  out.connect_url = r.required_string("connect_url");
  out.expires_at = r.optional_string("expires_at");
  TRY(r.status());
  return out;
}

Result<DesktopAuthExchangeResponse> read_exchange_response(const Value& v) {
  // A copy, since the refresh reader uses the shared list without "user".
  auto keys = kTokenKeys;
  keys.emplace_back("user");
  RecordReader r(v, "DesktopAuthExchangeResponse", keys, kBackendRecords, ArrayForm{.at_least = 3});
  DesktopAuthExchangeResponse out;
  read_tokens(r, out);
  const Value* user = r.optional_value("user");
  // Checked before the user is read, so an error in the tokens is reported ahead of one inside the
  // user.
  TRY(r.status());
  out.user = TRY(read_user(user));
  return out;
}

Result<DesktopAuthRefreshResponse> read_refresh_response(const Value& v) {
  RecordReader r(v, "DesktopAuthRefreshResponse", kTokenKeys, kBackendRecords, ArrayForm{.at_least = 3});
  DesktopAuthRefreshResponse out;
  read_tokens(r, out);
  TRY(r.status());
  return out;
}

Result<DesktopAuthLogoutResponse> read_logout_response(const Value& v) {
  RecordReader r(v, "DesktopAuthLogoutResponse", {{"ok", true}, "revoked"}, kBackendRecords, ArrayForm{.at_least = 1});
  // The braces fix the order here too: "ok" is read before "revoked".
  DesktopAuthLogoutResponse out{r.required_bool("ok"), r.optional_bool("revoked")};
  TRY(r.status());
  return out;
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
    // Checked before the header is built, so such a token ends the call with nothing sent.
    if (!is_header_safe(*bearer))
      return Err("Network error: the session token holds a control character and cannot be sent");
    request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  }
  set_json_body(request, body);
  auto reply = send(plain_json_client(ctx), request);
  // The checks run from the outside in: no reply, a status that is not a success, an unreadable
  // body, invalid JSON, then a record that does not fit. The first to fail gives the error text.
  if (!reply) return Err("Network error: " + reply.error());
  if (!reply->success()) {
    // A status of 401 with the body "denied" gives "Desktop auth start failed: HTTP 401 (denied)"
    // for the start command. If the body could not be read, the brackets stay empty and the status
    // is still reported.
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
  // Only the access token is kept here; the refresh token goes back to the caller in the record,
  // and the caller passes it in again to refresh or log out.
  if (r) ctx.state.session_token.set(r->access_token);
  return r;
}

Result<DesktopAuthRefreshResponse> desktop_auth_refresh(Context& ctx, const std::string& refresh_token) {
  auto r =
      post_sign_in<DesktopAuthRefreshResponse>(ctx, "/app/auth/desktop/refresh", Json{{"refresh_token", refresh_token}},
                                               std::nullopt, "Desktop auth refresh failed", read_refresh_response);
  // After a failed refresh the earlier session token stays in place.
  if (r) ctx.state.session_token.set(r->access_token);
  return r;
}

Result<DesktopAuthLogoutResponse> desktop_auth_logout(Context& ctx, const std::string& refresh_token) {
  // Without a session token the request still goes out, just with no Authorization header, as the
  // refresh token travels in the body.
  auto bearer = session_token(ctx);
  auto r =
      post_sign_in<DesktopAuthLogoutResponse>(ctx, "/app/auth/desktop/logout", Json{{"refresh_token", refresh_token}},
                                              bearer, "Desktop auth logout failed", read_logout_response);
  // On a failed logout the session token and the unread count both stay as they were, so the call
  // can be repeated with the same bearer.
  if (r) {
    ctx.state.session_token.set(std::nullopt);
    ctx.state.agent_unread.set(0);
  }
  return r;
}

}  // namespace nv::backend
