/*
 * Posts one event as JSON on a client made from the session token, and returns silently when there
 * is no token or no client can be had.
 */
#include "backend/http.hpp"
#include "backend/session.hpp"

namespace nv::backend {

void track_analytics(Context& ctx, const std::string& event_name, const std::optional<Value>& properties) {
  auto token = session_token(ctx);
  if (!token) return;
  auto config = client(ctx, *token);
  if (!config) return;
  HttpRequest request;
  request.method = "POST";
  request.url = api_url(ctx, "/app/analytics/track");
  // Absent properties go out as an empty object, so the body has the key either way.
  set_json_body(request, Json{{"eventName", event_name},
                              {"properties", properties ? to_sorted(*properties) : Json::object()},
                              {"providers", Json::array({"countlark"})},
                              {"source", "desktop"}});
  // The outcome is not looked at: reporting never fails for the page.
  (void)send(*config, request);
}

}  // namespace nv::backend
