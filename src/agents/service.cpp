/*
 * Carries out one authenticated request and turns its outcome into a value or an error text. The
 * token from require_session goes into call_service, whose reply is then read with parse_body, or
 * with change_failure after a refusal. call_service does not judge the HTTP status: a 404 comes
 * back as a successful Result, so callers must check success() themselves.
 */
#include "agents/service.hpp"

#include "base/ascii.hpp"

namespace nv::agents {

Result<std::string> require_session(const Context& ctx) {
  auto token = backend::session_token(ctx);
  if (!token) return Err(kNotAuthenticated);
  return *token;
}

Result<backend::HttpResponse> call_service(const Context& ctx, const std::string& token, const std::string& method,
                                           const std::string& path, const std::optional<Json>& body) {
  auto client = TRY(backend::client(ctx, token));
  backend::HttpRequest req;
  req.method = method;
  req.url = backend::api_url(ctx, path);
  if (body) req.body = dump(*body);
  auto reply = backend::send(client, req);
  if (!reply) return Err("Network error: " + reply.error());
  return std::move(reply).value();
}

Value body_or_null(const backend::HttpResponse& reply) {
  // A body that broke off is not parsed, even if the part that arrived would be valid JSON.
  if (reply.body_error) return nullptr;
  auto v = parse_lenient(reply.body);
  return v ? std::move(*v) : Value(nullptr);
}

Result<Value> parse_body(const backend::HttpResponse& reply) {
  if (reply.body_error) return Err("Parse error: error reading the reply body: " + *reply.body_error);
  auto v = parse_json(reply.body);
  if (!v) return Err("Parse error: " + v.error());
  return v;
}

Error change_failure(const Value& body, std::string_view fallback) {
  if (body.is_object()) {
    auto it = body.find("error");
    if (it != body.end() && it->is_string()) return Err(it->get<std::string>());
  }
  return Err(std::string(fallback));
}

Error change_failure(const backend::HttpResponse& reply, std::string_view fallback) {
  return change_failure(body_or_null(reply), fallback);
}

bool is_https_address(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (address.size() <= scheme.size() || !starts_with_ignoring_case(address, scheme)) return false;
  char first = address[scheme.size()];
  return first != '/' && first != '?' && first != '#' && first != '@' && first != ':';
}

}  // namespace nv::agents
