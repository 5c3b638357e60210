// Images the page loads from the service itself: model provider icons and app logos, drawn as a
// round badge with the name's first letter, so the sample account needs no outside host.
#include <string>

#include "route_kit.hpp"

namespace nv::test {
namespace {

// The badge of a name: its first letter on a colour picked from the name.
std::string badge_svg(const std::string& name) {
  static const char* colours[] = {"#4f7cff", "#2bb673", "#f59e0b", "#ef4444", "#8b5cf6", "#14b8a6", "#ec4899"};
  unsigned hash = 0;
  for (unsigned char c : name) hash = hash * 31 + c;
  char letter = name.empty() ? '?' : static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (!std::isalnum(static_cast<unsigned char>(letter))) letter = '?';
  return std::string(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="16" fill=")") +
         colours[hash % std::size(colours)] +
         R"("/><text x="16" y="21" font-family="sans-serif" font-size="15" font-weight="700" fill="#fff" text-anchor="middle">)" +
         std::string(1, letter) + "</text></svg>";
}

void install(FakeService& svc, bool) {
  for (const char* kind : {"model-providers", "apps"}) {
    svc.route("GET", std::string("/brand-assets/") + kind + "/*", [](const RecordedRequest& req) {
      std::string file = kit::segment(req, 2);
      auto dot = file.rfind(".svg");
      if (dot == std::string::npos || dot + 4 != file.size()) return Reply::text(404, "not an icon");
      Reply r = Reply::text(200, badge_svg(file.substr(0, dot)), "image/svg+xml");
      r.headers.emplace_back("Cache-Control", "max-age=86400");
      return r;
    });
  }
}

}  // namespace

FAKE_SERVICE_ROUTES(brand, install);

}  // namespace nv::test
