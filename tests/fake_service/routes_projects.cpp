// Projects: the list with each project's counts, one project's dashboard with a section per kind of
// item, creating, editing and deleting projects (with the kinds whose items go too), putting one
// item into a project, and the stash items' memberships. The items stay with the modules that keep
// them (the store's project_items); the projects and the stash are the store's own.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_service.hpp"
#include "route_kit.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;
using Store = FakeService::Store;

// Serialises the body here, because Reply::json is handed finished text rather than a json value.
Reply answer(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply error(int status, const std::string& text) { return answer(status, json{{"error", text}}); }

// Parsing runs with exceptions off, so broken JSON comes back as a discarded value instead of a
// throw. That case and any non-object, such as a list, become an empty object, because value()
// throws on anything but an object. Handlers therefore see a bad body as one with no fields.
json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_discarded() || !b.is_object() ? json::object() : b;
}

// The path's segment at `index`: /app/projects/{2}/stash/{4}.
std::string segment(const RecordedRequest& req, size_t index) {
  // Starting at 1 skips the leading slash, so /app/projects/p1/stash/s2 splits into app, projects,
  // p1, stash, s2: index 2 is the project and index 4 the item. A trailing slash adds an empty
  // last part.
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= req.path.size()) {
    size_t end = req.path.find('/', start);
    if (end == std::string::npos) end = req.path.size();
    parts.push_back(req.path.substr(start, end - start));
    start = end + 1;
  }
  // An index past the end gives an empty string, which the callers then look up like an id and
  // answer with their usual 404.
  return index < parts.size() ? parts[index] : "";
}

// The two names serve different places: key labels a dashboard section, while type labels a count
// and finds the source in project_items. For example, "tasks" is the section and "task" the count.
struct Kind {
  const char* key;
  const char* type;
};
constexpr Kind kKinds[] = {{"tasks", "task"},
                           {"files", "file"},
                           {"pages", "page"},
                           {"stash", "stash"},
                           {"chats", "chat"}};
// Limits only the listed items; the section's total still counts them all.
constexpr size_t kShown = 5;  // items a dashboard section shows

// The short form handed to an item's assign function. The project must have id and name, since
// operator[] on a const object does not add a missing key; a missing colour becomes null.
json summary(const json& p) {
  return {{"id", p["id"]}, {"name", p["name"]}, {"color", p.value("color", json(nullptr))}};
}

// An item of these kinds belongs to at most one project, kept as an object under "project". A null
// or absent one means it is in none.
bool holds(const json& item, const std::string& id) {
  return item.contains("project") && item["project"].is_object() && item["project"].value("id", "") == id;
}

// Unlike the other kinds, a stash item can be in several projects at once, so its membership is a
// list.
bool stash_holds(const json& item, const std::string& id) {
  if (!item.contains("projects") || !item["projects"].is_array()) return false;
  return std::any_of(item["projects"].begin(), item["projects"].end(),
                     [&](const json& p) { return p.value("id", "") == id; });
}

// Returns a copy so that callers can walk the items after library_mutex is released. Do not call
// it with that mutex held, as it takes the lock itself.
json stash_copy(Store& store) {
  std::lock_guard lock(store.library_mutex);
  return store.stash_items;
}

// The items of one kind in this project, as the dashboard lists them.
json members(Store& store, const Kind& kind, const std::string& id) {
  json out = json::array();
  // Stash items live in the store rather than behind a project_items source, so they need their
  // own branch and their own membership test.
  if (std::string(kind.type) == "stash") {
    for (const auto& item : stash_copy(store))
      if (stash_holds(item, id)) out.push_back(item);
    return out;
  }
  auto source = store.project_items.find(kind.type);
  // A kind that no module has registered counts as empty, so the dashboard still shows its section
  // with a total of 0.
  if (source == store.project_items.end()) return out;
  for (const auto& item : source->second.list())
    if (holds(item, id)) out.push_back(item);
  return out;
}

json with_counts(Store& store, json p) {
  json counts = json::object();
  // Counts are worked out on each call and put only on the copy p, so the stored projects never
  // carry a figure that could go stale. members may lock library_mutex, so the caller must not
  // hold it.
  for (const auto& k : kKinds) counts[k.type] = members(store, k, p["id"]).size();
  p["counts"] = counts;
  return p;
}

// Hands back a copy, which stays valid after the lock is gone even if the project is then edited
// or deleted. It locks library_mutex, so call it before taking that lock.
std::optional<json> find_project(Store& store, const std::string& id) {
  std::lock_guard lock(store.library_mutex);
  for (const auto& p : store.projects)
    if (p["id"] == id) return p;
  return std::nullopt;
}

// Every item of the project carries the project's new name and colour.
void refresh_copies(Store& store, const json& project) {
  // Items hold their own copy of the project's name, so an edit has to be pushed out to them.
  // Sources run first, without library_mutex; the stash lists follow under it, and only their name
  // is refreshed because membership entries are created with just id and name.
  const std::string id = project["id"];
  for (auto& [type, source] : store.project_items)
    for (const auto& item : source.list())
      if (holds(item, id)) source.assign(item["id"], summary(project));
  std::lock_guard lock(store.library_mutex);
  for (auto& item : store.stash_items)
    for (auto& p : item["projects"])
      if (p.value("id", "") == id) p["name"] = project["name"];
}

// The drop box's files are items too; they are the store's.
void offer_files(Store& store) {
  Store::ProjectItems files;
  // These functions keep a reference to the store, so the store must outlive them. Each takes
  // store.mutex for itself and releases it on return, which lets a caller loop over list() and
  // call assign or remove inside the loop.
  files.list = [&store] {
    std::lock_guard lock(store.mutex);
    json out = json::array();
    for (const auto& f : store.kitebin_files) {
      out.push_back(
          {{"id", f.id},
           {"filename", f.filename},
           {"original_name", f.filename},
           {"mime_type", f.mime_type},
           {"created_at", f.created_at},
           {"project", f.project_id.empty() ? json(nullptr) : json{{"id", f.project_id}, {"name", f.project_name}}}});
    }
    return out;
  };
  files.assign = [&store](const std::string& id, const json& project) {
    std::lock_guard lock(store.mutex);
    for (auto& f : store.kitebin_files)
      if (f.id == id) {
        // A null project takes the file out of its project by clearing both fields; list then
        // reports "project" as null because project_id is empty.
        f.project_id = project.is_object() ? project.value("id", "") : "";
        f.project_name = project.is_object() ? project.value("name", "") : "";
        return true;
      }
    return false;
  };
  files.remove = [&store](const std::string& id) {
    std::lock_guard lock(store.mutex);
    auto& list = store.kitebin_files;
    // The size before and after tells whether a file was removed, so an unknown id returns false.
    auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& f) { return f.id == id; }), list.end());
    return list.size() != before;
  };
  store.project_items["file"] = std::move(files);
}

// Does no locking; install holds library_mutex around the call. The third project has an empty
// description and a null colour, so seeded replies include both forms.
void seed_projects(Store& store) {
  store.projects = json::array({
      {{"id", "p1"},
       {"name", "Launch"},
       {"description", "Ship the first public release."},
       {"color", "#3b82f6"},
       {"created_at", "2026-11-01T09:00:00Z"}},
      {{"id", "p2"},
       {"name", "Research"},
       {"description", "What the agents should know before we build."},
       {"color", "#10b981"},
       {"created_at", "2026-11-05T09:00:00Z"}},
      {{"id", "p3"},
       {"name", "Garden"},
       {"description", ""},
       {"color", nullptr},
       {"created_at", "2026-12-01T09:00:00Z"}},
  });
}

void install(FakeService& svc, bool seed) {
  auto& store = svc.store();
  // Registered with or without seeding, so files can be listed and assigned in an empty store too.
  offer_files(store);
  if (seed) {
    std::lock_guard lock(store.library_mutex);
    seed_projects(store);
  }
  auto ids = kit::kept_counter(store, "project_ids", 10);
  // Wraps a handler so that the 401 check comes before any of its work. fn is copied into the
  // returned function, since the route outlives this call.
  auto guarded = [&svc](auto fn) {
    return [&svc, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return error(401, "unauthorized");
      return fn(svc.store(), req);
    };
  };

  svc.route("GET", "/app/projects", guarded([](Store& s, const RecordedRequest&) {
              json list;
              {
                // The lock covers only the copying. with_counts reaches stash_copy, which takes
                // library_mutex again, so counting has to wait until this block has ended.
                std::lock_guard lock(s.library_mutex);
                list = s.projects;
              }
              json out = json::array();
              for (auto& p : list) out.push_back(with_counts(s, p));
              return answer(200, json{{"projects", out}, {"projectWizard", true}, {"recentProjectIds", json::array()}});
            }));

  svc.route("POST", "/app/projects", guarded([ids](Store& s, const RecordedRequest& req) {
              json b = body_of(req);
              std::string name = b.value("name", "");
              // Checked before an id is taken, so a refused request uses up no number.
              if (name.empty()) return error(400, "name is required");
              std::string id = "p" + std::to_string(ids->take());
              json p = {{"id", id},
                        {"name", name},
                        {"description", b.value("description", "")},
                        {"color", b.value("color", json(nullptr))},
                        {"created_at", s.now()}};
              std::lock_guard lock(s.library_mutex);
              s.projects.push_back(p);
              return answer(200, json{{"project", p}});
            }));

  svc.route("GET", "/app/projects/*", guarded([](Store& s, const RecordedRequest& req) {
              auto p = find_project(s, segment(req, 2));
              if (!p) return error(404, "project not found");
              json sections = json::object();
              for (const auto& k : kKinds) {
                json all = members(s, k, (*p)["id"]);
                json shown = json::array();
                // With 7 tasks in the project, items holds the first 5 and total is 7, which lets
                // the client tell that there are more.
                for (size_t i = 0; i < all.size() && i < kShown; ++i) shown.push_back(all[i]);
                sections[k.key] = {{"items", shown}, {"total", all.size()}};
              }
              return answer(200, json{{"project", with_counts(s, *p)}, {"sections", sections}});
            }));

  svc.route("PUT", "/app/projects/*", guarded([](Store& s, const RecordedRequest& req) {
              json b = body_of(req);
              json updated;
              {
                std::lock_guard lock(s.library_mutex);
                for (auto& p : s.projects)
                  if (p["id"] == segment(req, 2)) {
                    // Only the keys present in the body change; an explicit null is stored, so a
                    // colour can be cleared this way. The id and created_at cannot be edited.
                    for (const char* key : {"name", "description", "color"})
                      if (b.contains(key)) p[key] = b[key];
                    updated = p;
                  }
              }
              // updated stays null when no project matched. The block above has ended by now
              // because refresh_copies needs library_mutex for itself.
              if (updated.is_null()) return error(404, "project not found");
              refresh_copies(s, updated);
              return answer(200, json{{"project", updated}});
            }));

  // The ticked kinds go with the project, but for tasks that a runbook uses; the rest leave it.
  svc.route("DELETE", "/app/projects/*", guarded([](Store& s, const RecordedRequest& req) {
              const std::string id = segment(req, 2);
              if (!find_project(s, id)) return error(404, "project not found");
              // Lists kinds by their type, such as "task" or "file", not by section key. When it
              // is absent nothing is deleted and the items merely leave the project.
              json drop = body_of(req).value("deleteItems", json::array());
              auto dropped = [&](const std::string& type) {
                return drop.is_array() && std::find(drop.begin(), drop.end(), type) != drop.end();
              };
              json skipped = json::array();
              for (auto& [type, source] : s.project_items) {
                for (const auto& item : source.list()) {
                  if (!holds(item, id)) continue;
                  // A missing runbook_id and a null one both count as not used by a runbook.
                  bool runbook = type == "task" && !item.value("runbook_id", json(nullptr)).is_null();
                  // Take deleteItems ["task"] and two tasks, one with a runbook_id: the plain task
                  // is removed, the other is assigned null and its id goes into skipped. Files in
                  // the same project are kept and assigned null.
                  if (dropped(type) && !runbook) source.remove(item["id"]);
                  else source.assign(item["id"], nullptr);
                  if (dropped(type) && runbook) skipped.push_back(item["id"]);
                }
              }
              // Taken only now, since find_project above needed the same mutex. Stash items are
              // never deleted here, whatever deleteItems says; they just lose this membership.
              std::lock_guard lock(s.library_mutex);
              for (auto& item : s.stash_items) {
                auto& ps = item["projects"];
                ps.erase(std::remove_if(ps.begin(), ps.end(), [&](const json& p) { return p.value("id", "") == id; }),
                         ps.end());
              }
              s.projects.erase(std::remove_if(s.projects.begin(), s.projects.end(),
                                              [&](const json& p) { return p["id"] == id; }),
                               s.projects.end());
              return answer(200, json{{"ok", true}, {"skipped", {{"tasks", skipped}}}});
            }));

  svc.route("POST", "/app/projects/assign", guarded([](Store& s, const RecordedRequest& req) {
              json b = body_of(req);
              auto source = s.project_items.find(b.value("itemType", ""));
              if (source == s.project_items.end()) return error(400, "unknown item type");
              // An id may come as a string or as another JSON value: "42" is used as it is, and
              // the number 42 is dumped to the same text, so both find the same item.
              std::string item =
                  b["itemId"].is_string() ? b["itemId"].get<std::string>() : b.value("itemId", json()).dump();
              json project = nullptr;
              // A missing or null projectId means taking the item out of its project, so project
              // stays null. An id that matches no project is refused before the item is touched.
              if (!b.value("projectId", json(nullptr)).is_null()) {
                auto p = find_project(s, b["projectId"].is_string() ? b["projectId"].get<std::string>() : "");
                if (!p) return error(404, "project not found");
                project = summary(*p);
              }
              if (!source->second.assign(item, project)) return error(404, "item not found");
              return answer(200, json{{"project", project}});
            }));

  // Builds both the join and the leave handler, which differ only in whether the entry is put back
  // after being removed.
  auto membership = [](bool join) {
    return [join](Store& s, const RecordedRequest& req) {
      auto p = find_project(s, segment(req, 2));
      if (!p) return error(404, "project not found");
      const std::string item_id = segment(req, 4);
      std::lock_guard lock(s.library_mutex);
      for (auto& item : s.stash_items) {
        if (item["id"] != item_id) continue;
        auto& ps = item["projects"];
        // Dropping an existing entry first keeps joining twice from listing the project twice.
        // Leaving a project the item is not in changes nothing and still answers ok.
        ps.erase(std::remove_if(ps.begin(), ps.end(), [&](const json& x) { return x["id"] == (*p)["id"]; }), ps.end());
        if (join) ps.push_back({{"id", (*p)["id"]}, {"name", (*p)["name"]}});
        return answer(200, json{{"ok", true}});
      }
      return error(404, "stash item not found");
    };
  };
  svc.route("POST", "/app/projects/*/stash/*", guarded(membership(true)));
  svc.route("DELETE", "/app/projects/*/stash/*", guarded(membership(false)));
}

}  // namespace

FAKE_SERVICE_ROUTES(projects, install);

}  // namespace nv::test
