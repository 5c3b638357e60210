/*
 * Declares how a session begins, is renewed and ends, and the records exchanged on the way. The
 * browser sign-in runs in order: start yields a challenge id, exchange trades it with a code for
 * an access and a refresh token, and the refresh token then serves for refresh and logout. The
 * token in memory and the record in the keychain are separate, and callers keep them in step.
 */
#pragma once
// The session token and its writers: tokens handed over by the page, the password login, and
// the browser sign-in (PKCE start, exchange, refresh, logout).
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::backend {

void save_session(Context& ctx, const std::string& token, const std::string& user);
// The key goes into the same slot as a session token, so whichever is saved last is the one
// requests use.
void save_api_key(Context& ctx, const std::string& api_key, const std::string& email);
// Clears the token in memory and the unread count; the keychain record stays until
// delete_saved_session.
void clear_session(Context& ctx);
// Answers the token of a successful login.
Result<std::string> auth_login(Context& ctx, const std::string& email, const std::string& password);

struct DesktopAuthStartResponse {
  bool ok = false;
  std::string challenge_id;
  std::string state;
  std::string connect_url;
  std::optional<std::string> expires_at;
};

struct DesktopAuthUser {
  std::optional<std::string> email;
  std::optional<std::string> user_id;
};

struct DesktopAuthExchangeResponse {
  bool ok = false;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> token_type;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
  std::optional<DesktopAuthUser> user;
};

// The same keys as the exchange's, without the user.
struct DesktopAuthRefreshResponse {
  bool ok = false;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> token_type;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
};

struct DesktopAuthLogoutResponse {
  bool ok = false;
  std::optional<bool> revoked;
};

Result<DesktopAuthStartResponse> read_start_response(const Value& v);
Result<DesktopAuthExchangeResponse> read_exchange_response(const Value& v);
Result<DesktopAuthRefreshResponse> read_refresh_response(const Value& v);
Result<DesktopAuthLogoutResponse> read_logout_response(const Value& v);
// Each writer lists its members by hand, so a new field must be added to the struct and here.
NV_JSON_WRITER(DesktopAuthStartResponse, ok, challenge_id, state, connect_url, expires_at)
NV_JSON_WRITER(DesktopAuthUser, email, user_id)
NV_JSON_WRITER(DesktopAuthExchangeResponse, ok, access_token, refresh_token, token_type, expires_at, refresh_expires_at,
               user)
NV_JSON_WRITER(DesktopAuthRefreshResponse, ok, access_token, refresh_token, token_type, expires_at, refresh_expires_at)
NV_JSON_WRITER(DesktopAuthLogoutResponse, ok, revoked)

struct StartArgs {
  std::string code_challenge, state_value, platform, device_name;
};
// In PKCE the service checks code_verifier against the code_challenge given at the start, so both
// must come from the same sign-in. All members are strings: swapped positions in an initializer
// still compile.
struct ExchangeArgs {
  std::string challenge_id, code, code_verifier, platform, device_name;
};

Result<DesktopAuthStartResponse> desktop_auth_start(Context& ctx, const StartArgs& args);
Result<DesktopAuthExchangeResponse> desktop_auth_exchange(Context& ctx, const ExchangeArgs& args);
Result<DesktopAuthRefreshResponse> desktop_auth_refresh(Context& ctx, const std::string& refresh_token);
Result<DesktopAuthLogoutResponse> desktop_auth_logout(Context& ctx, const std::string& refresh_token);

// The page's session record in the system keychain.
Result<Value> load_saved_session(Context& ctx);
Result<void> store_saved_session(Context& ctx, const Value& record);
Result<void> delete_saved_session(Context& ctx);

// Usage events; never fails and never reports the outcome.
void track_analytics(Context& ctx, const std::string& event_name, const std::optional<Value>& properties);

}  // namespace nv::backend
