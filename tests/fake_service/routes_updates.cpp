// The update manifest the app's updater asks for: "no update" (204) until a signed test update is
// published with POST /_fake/update {"version", "archive" (the path of a .tar.gz on this
// machine), "signature" (the text of its .minisig file)}; the archive is then served from
// /downloads/. scripts/run --sample-update publishes one.
#include <fstream>

#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

struct Published {
  std::mutex mutex;
  std::string version, archive, signature;
};

std::string archive_name(const std::string& version) { return "norvane-desktop-" + version + "-linux-x86_64.tar.gz"; }

void install(FakeService& svc, bool) {
  auto update = std::make_shared<Published>();
  svc.route("POST", "/_fake/update", [update](const RecordedRequest& req) {
    json b = body_of(req);
    std::lock_guard lock(update->mutex);
    update->version = text_of(b, "version");
    update->archive = text_of(b, "archive");
    update->signature = text_of(b, "signature");
    return ok();
  });
  svc.route("GET", "/desktop-updates/*", [&svc, update](const RecordedRequest&) {
    std::lock_guard lock(update->mutex);
    if (update->version.empty()) return Reply::text(204, "");
    return reply(200, json{{"version", update->version},
                           {"url", svc.base_url() + "/downloads/" + archive_name(update->version)},
                           {"signature", update->signature}});
  });
  svc.route("GET", "/downloads/*", [update](const RecordedRequest& req) {
    std::lock_guard lock(update->mutex);
    if (update->version.empty() || segment(req, 1) != archive_name(update->version)) return error(404, "not found");
    std::ifstream in(update->archive, std::ios::binary);
    if (!in) return error(404, "the published archive is gone");
    return Reply::text(200, std::string((std::istreambuf_iterator<char>(in)), {}), "application/gzip");
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(updates, install);

}  // namespace nv::test
