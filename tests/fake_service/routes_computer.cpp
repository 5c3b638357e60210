// The user's Computer: a remote browser session per user. The session's stream is a local page
// standing in for the remote browser; POST /_fake/computer {"slow": n} makes its next n loads
// stall past the page's load time-out, so the retry path can be seen by hand. GET /_fake/computer
// tells what the page asked for.
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

struct ComputerData {
  std::mutex mutex;
  int sessions = 0;  // sessions started
  int keepalives = 0;
  int views = 0;                // loads of the stand-in page
  int slow = 0;                 // loads still to stall
  bool busy = false;            // the assistant is using the Computer
  json closes = json::array();  // "close" or "pause", in order
};

constexpr const char* kStandIn = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Remote browser</title>
<style>body{margin:0;font:15px system-ui,sans-serif;background:#f4f5f7;color:#222}
.bar{display:flex;gap:8px;align-items:center;padding:8px 12px;background:#e3e5ea;border-bottom:1px solid #cfd2d8}
.url{flex:1;padding:5px 10px;border-radius:14px;background:#fff;color:#555}
main{padding:32px;max-width:640px}</style></head>
<body><div class="bar"><span>&#8592; &#8594; &#8635;</span><span class="url">https://example.com/</span></div>
<main id="remote-browser"><h1>Example Domain</h1>
<p>This page stands in for the remote browser of your Computer. Sign in to a site here and your agents stay signed in.</p></main>
</body></html>)html";

void install(FakeService& svc, bool) {
  auto data = std::make_shared<ComputerData>();
  auto guarded = [&svc, data](auto fn) {
    return [&svc, data, fn](const RecordedRequest& req) -> Reply {
      if (!svc.store().authorised(req)) return unauthorised();
      std::lock_guard lock(data->mutex);
      return fn(*data, req);
    };
  };
  svc.route("GET", "/app/computer/status", guarded([](ComputerData& d, const RecordedRequest&) {
              return reply(200, json{{"busy", d.busy}});
            }));
  svc.route("POST", "/app/computer/session", guarded([](ComputerData& d, const RecordedRequest&) {
              return reply(200, json{{"url", "/app/computer/sessions/cs-" + std::to_string(++d.sessions)}});
            }));
  svc.route("GET", "/app/computer/sessions/*/stream", guarded([&svc](ComputerData&, const RecordedRequest& req) {
              return reply(200, json{{"url", svc.base_url() + "/computer/view/" + segment(req, 3)}});
            }));
  svc.route("POST", "/app/computer/keepalive", guarded([](ComputerData& d, const RecordedRequest&) {
              ++d.keepalives;
              return ok();
            }));
  svc.route("POST", "/app/computer/close", guarded([](ComputerData& d, const RecordedRequest& req) {
              d.closes.push_back(query(req, "pause") == "1" ? "pause" : "close");
              return ok();
            }));

  // The stand-in page is loaded by the frame, as a browser loads a page: no token.
  svc.route("GET", "/computer/view/*", [data](const RecordedRequest&) {
    std::lock_guard lock(data->mutex);
    ++data->views;
    Reply r = Reply::text(200, kStandIn, "text/html; charset=utf-8");
    if (data->slow > 0) {
      --data->slow;
      r.delay_head = 40s;
    }
    return r;
  });
  svc.route("GET", "/_fake/computer", [data](const RecordedRequest&) {
    std::lock_guard lock(data->mutex);
    return reply(200, json{{"sessions", data->sessions},
                           {"keepalives", data->keepalives},
                           {"views", data->views},
                           {"closes", data->closes}});
  });
  svc.route("POST", "/_fake/computer", [data](const RecordedRequest& req) {
    json b = body_of(req);
    std::lock_guard lock(data->mutex);
    if (b.contains("slow") && b["slow"].is_number_integer()) data->slow = b["slow"].get<int>();
    if (b.contains("busy") && b["busy"].is_boolean()) data->busy = b["busy"].get<bool>();
    return ok();
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(computer, install);

}  // namespace nv::test
