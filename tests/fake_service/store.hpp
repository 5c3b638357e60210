#pragma once
// Data the fake service's route modules share. Each module keeps its own members here.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_service.hpp"

namespace nv::test {

struct FakeService::Store {
  std::mutex mutex;
  // Bearer tokens the service accepts.
  std::set<std::string> valid_tokens{"test-token"};
  // Free-form JSON documents by name, for modules that keep simple collections.
  std::map<std::string, std::string> docs;

  // KiteBin: the stored files in upload order.
  struct KitebinFile {
    std::string id, filename, mime_type, created_at, project_id, project_name;
    uint64_t size = 0;
    std::string bytes;  // kept for files small enough to download again
    bool bytes_kept = true;
    bool is_public = false;
    std::string share_url, shared_at;
  };
  std::vector<KitebinFile> kitebin_files;
  int kitebin_next_id = 1;

  // Items that can belong to one project, by item type ("task", "page", "file", "chat"): the module
  // that keeps them lists them (each with its "project", {id, name, color} or null), moves one to
  // a project (null: out of any) and deletes one. Filled while the route modules are installed,
  // only read after; each module locks its own data.
  struct ProjectItems {
    std::function<nlohmann::json()> list;
    std::function<bool(const std::string& id, const nlohmann::json& project)> assign;
    std::function<bool(const std::string& id)> remove;
  };
  std::map<std::string, ProjectItems> project_items;

  // The projects and the stash (items newest first, each with its "projects"), under library_mutex:
  // the projects' routes and the stash's both change them.
  std::mutex library_mutex;
  nlohmann::json projects = nlohmann::json::array();
  nlohmann::json stash_items = nlohmann::json::array();

  // The records the page's screens share, by collection ("tasks", "pages", "runbooks", ...): each
  // an array of objects with an "id". Seeded from sample_data.cpp; guarded by `data_mutex`, which
  // may be held while taking `library_mutex` (a record names its project), never the other way.
  // Opened through kit::open_data, which copies `projects` in as "projects".
  std::mutex data_mutex;
  nlohmann::json data = nlohmann::json::object();
  int next_record = 1000;  // above every sample id
  std::string fresh_id(const std::string& prefix) { return prefix + "-" + std::to_string(next_record++); }

  // The parts of the state that outlive the process when the service keeps a state folder, and
  // whose time stamps follow the clock: each module's own, by name, as JSON. `save` and `restore`
  // take the part's own locks. Filled while the route modules are installed, only read after.
  struct Kept {
    std::function<nlohmann::json()> save;
    std::function<void(const nlohmann::json&)> restore;
  };
  std::map<std::string, Kept> kept;
  void keep(const std::string& name, std::function<nlohmann::json()> save,
            std::function<void(const nlohmann::json&)> restore) {
    kept[name] = Kept{std::move(save), std::move(restore)};
  }

  // "Now" as the service writes its time stamps ("2026-12-21T12:00:00Z"): the clock's, or the
  // sample data's own moment when the service runs on the sample's time.
  bool real_clock = false;
  std::string now() const;
  // That moment `seconds` later (or earlier).
  std::string now_plus(std::int64_t seconds) const;
  // A time stamp of the sample data ("2026-12-22T15:00:00Z") moved as the seeded records are, so
  // it keeps its distance from now.
  std::string sample_time(const std::string& stamp) const;

  bool authorised(const RecordedRequest& req) {
    auto h = req.header("authorization");
    if (!h || h->rfind("Bearer ", 0) != 0) return false;
    std::lock_guard lock(mutex);
    return valid_tokens.count(h->substr(7)) > 0;
  }
};

}  // namespace nv::test
