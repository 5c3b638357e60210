#include "backend/session.hpp"

#include "app/logging.hpp"
#include "backend/http.hpp"
#include "backend/network.hpp"

namespace nv::backend {

namespace {
// A session's requests follow: the network stack starts now, off the page's way, rather than in
// the first of them.
void warm_up(Context& ctx) {
  ctx.runtime.spawn([] { warm_network(); });
}
}  // namespace

void save_session(Context& ctx, const std::string& token, const std::string& /*user*/) {
  ctx.state.session_token.set(token);
  warm_up(ctx);
}

void save_api_key(Context& ctx, const std::string& api_key, const std::string& email) {
  ctx.state.session_token.set(api_key);
  warm_up(ctx);
  log().info("API key saved for {}", escape_log_text(email));
}

void clear_session(Context& ctx) {
  // One lock after the other, never both at once.
  ctx.state.session_token.set(std::nullopt);
  ctx.state.agent_unread.set(0);
  log().info("Session cleared");
}

namespace {
constexpr const char* kLoginRefused =
    "Login not supported in native app. Please use save_api_key with your consumer API key.";
}

Result<std::string> auth_login(Context& ctx, const std::string& email, const std::string& password) {
  // No default headers and no token; the time-out keeps a stalled server from holding the
  // command for ever.
  ClientConfig login;
  login.timeout = ctx.settings.timeouts.login;
  login.connect_timeout = kNoConnectTimeout;
  HttpRequest request;
  request.method = "POST";
  request.url = api_url(ctx, "/app/login");
  set_json_body(request, Json{{"email", email}, {"password", password}});

  auto reply = send(login, request);
  if (!reply) return Err("Network error: " + reply.error());
  if (!reply->success()) return Err(kLoginRefused);

  Json body = reply->body_error ? Json(nullptr) : parse_lenient_sorted(reply->body).value_or(nullptr);
  if (!body.is_object()) return Err(kLoginRefused);
  // "token" wins whenever the key is there, even when it is no string.
  auto it = body.find("token");
  if (it == body.end()) it = body.find("api_key");
  if (it == body.end() || !it->is_string()) return Err(kLoginRefused);

  std::string token = it->get<std::string>();
  ctx.state.session_token.set(token);
  log().info("Login successful for {}", escape_log_text(email));
  return token;
}

}  // namespace nv::backend
