// The stash: paged lists filtered by tag and project, one item, adding, editing the note and tags,
// publishing, deleting, the public profile, and sample pictures for the items' thumbnails.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "base/ascii.hpp"
#include "fake_service.hpp"
#include "route_kit.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;
using Store = FakeService::Store;

Reply answer(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply error(int status, const std::string& text) { return answer(status, json{{"error", text}}); }

// Malformed JSON and JSON that is not an object both become {}, so handlers can call value() and
// contains() without a check of their own.
json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_discarded() || !b.is_object() ? json::object() : b;
}

// The id segment of /app/stash/{id}[/...].
std::string id_of(const RecordedRequest& req) {
  // For "/app/stash/st_4/public" the rest is "st_4/public" and the result "st_4". Without a
  // further slash find() gives npos and substr() keeps the whole rest.
  std::string rest = req.path.substr(std::string("/app/stash/").size());
  return rest.substr(0, rest.find('/'));
}

// A parameter that is absent and one that is empty look the same to the caller, and the list route
// treats both as no filter.
std::string query(const RecordedRequest& req, const std::string& key) {
  auto it = req.query.find(key);
  return it == req.query.end() ? "" : it->second;
}

// Compares without regard to ASCII case, so the filter "public" finds an item tagged "Public".
// Entries that are not strings are passed over.
bool has_tag(const json& item, const std::string& tag) {
  for (const auto& t : item.value("tags", json::array()))
    if (t.is_string() && lower_ascii(t.get<std::string>()) == lower_ascii(tag)) return true;
  return false;
}

bool in_project(const json& item, const std::string& id) {
  for (const auto& p : item.value("projects", json::array()))
    if (p.value("id", "") == id) return true;
  return false;
}

// Pictures the service hosts are named by path; the page gets them under this service's address.
json shown(const json& item, const std::string& base) {
  // Works on a copy, so the stored item keeps its bare path and the address is added anew for each
  // reply. Reading image_url through the non-const copy also creates the key as null when an item
  // lacks it, so the reply has the field either way.
  json out = item;
  if (out["image_url"].is_string() && out["image_url"].get<std::string>().rfind("/", 0) == 0)
    out["image_url"] = base + out["image_url"].get<std::string>();
  return out;
}

// Collects each tag once, ignoring case and keeping the spelling met first: "Video" followed by
// "video" yields "Video". The public marker is left out because it records sharing and is not a
// label to filter by.
json all_tags(const json& items) {
  std::vector<std::string> tags;
  for (const auto& item : items)
    for (const auto& t : item.value("tags", json::array())) {
      if (!t.is_string() || lower_ascii(t.get<std::string>()) == "public") continue;
      if (std::none_of(tags.begin(), tags.end(),
                       [&](const std::string& k) { return lower_ascii(k) == lower_ascii(t.get<std::string>()); }))
        tags.push_back(t);
    }
  // Sorted by the lower-case form, so capitals do not come ahead of small letters.
  std::sort(tags.begin(), tags.end(),
            [](const std::string& a, const std::string& b) { return lower_ascii(a) < lower_ascii(b); });
  return tags;
}

std::string host_of(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  // When nothing follows the host, find_first_of() returns npos and the length becomes huge;
  // substr() cuts it to the end of the text.
  std::string host = lower_ascii(url.substr(start, url.find_first_of("/?#", start) - start));
  return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
}

std::string kind_of(const std::string& url) {
  if (url.empty()) return "note";
  auto host = host_of(url);
  if (host == "youtu.be" || host == "youtube.com" || host == "m.youtube.com") return "youtube";
  if (host == "x.com" || host == "twitter.com") return "x_post";
  return "webpage";
}

constexpr const char* kPicture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">)"
    R"(<rect width="320" height="200" fill="#1e3a5f"/><circle cx="250" cy="60" r="30" fill="#f59e0b"/>)"
    R"(<path d="M0 200 L110 90 L190 170 L240 130 L320 200 Z" fill="#10b981"/></svg>)";

// Replaces the stash with samples, newest first, the order that adding an item also keeps. They
// cover the shapes a client must handle: a post with embed markup, a video without a picture, a
// note without a link, and a page that is not ready and has no title. The caller holds
// library_mutex.
void seed_stash(Store& store) {
  const json launch = {{"id", "p1"}, {"name", "Launch"}};
  const json research = {{"id", "p2"}, {"name", "Research"}};
  store.stash_items = json::array({
      {{"id", "st_6"},
       {"kind", "x_post"},
       {"url", "https://x.com/norvane/status/1871234567890123456"},
       {"title", "Norvane on X"},
       {"author", "Norvane"},
       {"site_name", "X"},
       {"note", "Quote this in the launch post"},
       {"tags", {"launch", "Public"}},
       {"projects", {launch}},
       {"ready", true},
       {"created_at", "2026-12-21T11:40:00Z"},
       {"image_url", "/media/stash-landscape.svg"},
       {"metadata",
        {{"oembed",
          {{"html", R"(<blockquote class="twitter-tweet"><p lang="en">The desktop app is here.</p>)"
                    R"(&mdash; Norvane <a href="https://x.com/norvane/status/1871234567890123456">)"
                    R"(December 21, 2026</a></blockquote>)"
                    R"(<script async src="https://platform.twitter.com/widgets.js"></script>)"}}}}},
       {"app_url", "https://norvane.app/app/stash/st_6"}},
      {{"id", "st_5"},
       {"kind", "youtube"},
       {"url", "https://www.youtube.com/watch?v=aqz-KE-bpKQ"},
       {"title", "Big Buck Bunny"},
       {"site_name", "YouTube"},
       {"author", "Blender"},
       {"tags", {"video"}},
       {"projects", json::array()},
       {"ready", true},
       {"created_at", "2026-12-21T09:10:00Z"},
       {"image_url", nullptr},
       {"app_url", "https://norvane.app/app/stash/st_5"}},
      {{"id", "st_4"},
       {"kind", "webpage"},
       {"url", "https://example.com/vector-stores-compared"},
       {"title", "Vector stores, compared"},
       {"site_name", "Example"},
       {"description", "Latency and recall of five stores on one data set."},
       {"tags", {"reading", "research"}},
       {"projects", {research}},
       {"ready", true},
       {"created_at", "2026-12-20T16:00:00Z"},
       {"image_url", "/media/stash-landscape.svg"},
       {"app_url", "https://norvane.app/app/stash/st_4"}},
      {{"id", "st_3"},
       {"kind", "note"},
       {"url", nullptr},
       {"title", nullptr},
       {"note", "Ask about volume pricing"},
       {"tags", json::array()},
       {"projects", {launch}},
       {"ready", true},
       {"created_at", "2026-12-19T10:00:00Z"},
       {"image_url", nullptr}},
      {{"id", "st_2"},
       {"kind", "webpage"},
       {"url", "https://blog.example.org/fetching"},
       {"title", nullptr},
       {"tags", {"reading"}},
       {"projects", json::array()},
       {"ready", false},
       {"created_at", "2026-12-18T08:00:00Z"},
       {"image_url", nullptr}},
  });
}

void install(FakeService& svc, bool seed) {
  auto& store = svc.store();
  // The block limits the lock to the seeding, so it is released before the routes are set up.
  if (seed) {
    std::lock_guard lock(store.library_mutex);
    seed_stash(store);
  }
  auto ids = kit::kept_counter(store, "stash_ids", 100);
  // Checks authorisation, then runs the handler with library_mutex held to the end. Handlers may
  // therefore change items and keep iterators into the list for the whole call, and do not take
  // that mutex themselves.
  auto guarded = [&svc](auto fn) {
    return [&svc, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return error(401, "unauthorized");
      std::lock_guard lock(svc.store().library_mutex);
      return fn(svc.store(), req, svc.base_url());
    };
  };
  // Adds a lookup by the id in the path to guarded and answers 404 when there is no such item. The
  // handler gets an iterator rather than a copy, so its edits reach the store and DELETE can erase
  // the item in place.
  auto with_item = [guarded](auto fn) {
    return guarded([fn](Store& s, const RecordedRequest& req, const std::string& base) {
      for (auto it = s.stash_items.begin(); it != s.stash_items.end(); ++it)
        if ((*it)["id"] == id_of(req)) return fn(s, it, req, base);
      return error(404, "stash item not found");
    });
  };
  using It = json::iterator;

  // Pages of `limit` (at most 50) after the cursor, which is the offset as text.
  svc.route("GET", "/app/stash", guarded([](Store& s, const RecordedRequest& req, const std::string& base) {
              const std::string tag = query(req, "tag"), project = query(req, "projectId");
              size_t limit = 30, offset = 0;
              try {
                // A limit of 0 becomes 1 and 200 becomes 50. Text that is not a number makes
                // stoul() throw, which the catch turns into a 400.
                if (!query(req, "limit").empty()) limit = std::clamp<size_t>(std::stoul(query(req, "limit")), 1, 50);
                if (!query(req, "cursor").empty()) offset = std::stoul(query(req, "cursor"));
              } catch (...) {
                return error(400, "bad paging");
              }
              // Filtering comes before paging, so the cursor counts matching items, not stored
              // ones. An item has to pass both the tag and the project filter when both are given.
              json matching = json::array();
              for (const auto& item : s.stash_items)
                if ((tag.empty() || has_tag(item, tag)) && (project.empty() || in_project(item, project)))
                  matching.push_back(shown(item, base));
              json page = json::array();
              for (size_t i = offset; i < matching.size() && page.size() < limit; ++i) page.push_back(matching[i]);
              // With 45 matches and a limit of 30, the first page has 30 items and 30 < 45 gives
              // the cursor "30". The next page has 15, and 30 + 15 < 45 is false, so the cursor is
              // null. An offset past the end gives an empty page and no cursor.
              bool more = offset + page.size() < matching.size();
              return answer(200,
                            json{{"items", page},
                                 {"next_cursor", more ? json(std::to_string(offset + page.size())) : json(nullptr)},
                                 {"has_more", more},
                                 {"all_tags", all_tags(s.stash_items)},
                                 {"public_profiles_enabled", true}});
            }));

  svc.route("POST", "/app/stash", guarded([ids](Store& s, const RecordedRequest& req, const std::string& base) {
              json b = body_of(req);
              std::string url = b.value("url", ""), note = b.value("note", "");
              if (url.empty() && note.empty()) return error(400, "a link or a note is required");
              // Taken after the check above, so a refused request uses up no number.
              std::string id = "st_" + std::to_string(ids->take());
              // The item gets its own copy of the project's id and name. An unknown project id is
              // no error; the item is then added without a project.
              json projects = json::array();
              if (b.contains("projectId") && b["projectId"].is_string())
                for (const auto& p : s.projects)
                  if (p["id"] == b["projectId"]) projects.push_back({{"id", p["id"]}, {"name", p["name"]}});
              // Missing parts are stored as null, not as empty text, as in the samples. Nothing is
              // fetched: a link's host serves as both title and site name, and the item is ready
              // at once.
              json item = {{"id", id},
                           {"kind", kind_of(url)},
                           {"url", url.empty() ? json(nullptr) : json(url)},
                           {"title", url.empty() ? json(nullptr) : json(host_of(url))},
                           {"note", note.empty() ? json(nullptr) : json(note)},
                           {"site_name", url.empty() ? json(nullptr) : json(host_of(url))},
                           {"tags", b.value("tags", json::array())},
                           {"projects", projects},
                           {"ready", true},
                           {"image_url", nullptr},
                           {"created_at", s.now()},
                           {"app_url", "https://norvane.app/app/stash/" + id}};
              // Inserting at the front keeps the list newest first, since the list route sends
              // items in stored order.
              s.stash_items.insert(s.stash_items.begin(), item);
              return answer(200, json{{"item", shown(item, base)}});
            }));

  svc.route("GET", "/app/stash/*", with_item([](Store&, It it, const RecordedRequest&, const std::string& base) {
              return answer(200, json{{"item", shown(*it, base)}});
            }));
  svc.route("PATCH", "/app/stash/*", with_item([](Store&, It it, const RecordedRequest& req, const std::string& base) {
              json b = body_of(req);
              // A key left out keeps the stored value. The note is stored as sent, so null clears
              // it, whereas tags that are not a list are ignored.
              if (b.contains("note")) (*it)["note"] = b["note"];
              if (b.contains("tags") && b["tags"].is_array()) (*it)["tags"] = b["tags"];
              return answer(200, json{{"item", shown(*it, base)}});
            }));
  svc.route("POST", "/app/stash/*/public",
            with_item([](Store&, It it, const RecordedRequest& req, const std::string& base) {
              // Drops every spelling of the marker before adding at most one, so repeated calls do
              // not pile it up. ["launch", "Public"] stays the same for true and becomes
              // ["launch"] for false, which is also what a body without "public" means.
              json tags = json::array();
              for (const auto& t : it->value("tags", json::array()))
                if (!(t.is_string() && lower_ascii(t.get<std::string>()) == "public")) tags.push_back(t);
              if (body_of(req).value("public", false)) tags.push_back("Public");
              (*it)["tags"] = tags;
              return answer(200, json{{"item", shown(*it, base)}});
            }));
  svc.route("DELETE", "/app/stash/*", with_item([](Store& s, It it, const RecordedRequest&, const std::string&) {
              // This has to be the last use of the iterator, because erasing makes it invalid.
              s.stash_items.erase(it);
              return answer(200, json{{"ok", true}});
            }));

  // Checks authorisation itself instead of using guarded: the reply is fixed and needs neither the
  // items nor their lock.
  svc.route("GET", "/app/me/public-profile", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return error(401, "unauthorized");
    return answer(200,
                  json{{"profile", {{"username", "ada"}, {"enabled", true}}}, {"baseUrl", "https://norvane.app/u"}});
  });
  // Answers without an authorisation check, unlike the /app routes above, so a plain image request
  // for the address built by shown succeeds.
  svc.route("GET", "/media/stash-landscape.svg",
            [](const RecordedRequest&) { return Reply::text(200, kPicture, "image/svg+xml"); });
}

}  // namespace

FAKE_SERVICE_ROUTES(stash, install);

}  // namespace nv::test
