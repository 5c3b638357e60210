// Control routes for tests that run against the standalone service: a scripted reply for a
// method and path ({"method", "path", "status", "body", "delay_head_ms", "always"}), played once
// or, with "always", for every request until DELETE /_fake/script clears them all; and the number
// of requests a path has had.
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

void install(FakeService& svc, bool) {
  svc.route("POST", "/_fake/script", [&svc](const RecordedRequest& req) {
    json b = body_of(req);
    Reply r = Reply::json(b.value("status", 200), b.value("body", std::string("{}")));
    r.delay_head = std::chrono::milliseconds(b.value("delay_head_ms", int64_t{0}));
    const std::string method = b.value("method", std::string("GET"));
    const std::string path = b.value("path", std::string());
    if (b.value("always", false)) svc.script_always(method, path, std::move(r));
    else svc.script(method, path, std::move(r));
    return ok();
  });
  svc.route("DELETE", "/_fake/script", [&svc](const RecordedRequest&) {
    svc.clear_scripts();
    return ok();
  });
  // How many requests reached a path so far: {"path"} -> {"count"}.
  svc.route("POST", "/_fake/requests", [&svc](const RecordedRequest& req) {
    return reply(200, json{{"count", svc.requests_to(body_of(req).value("path", std::string())).size()}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(scripts, install);

}  // namespace nv::test
