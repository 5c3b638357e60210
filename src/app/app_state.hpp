#pragma once
// The one shared state record. Each member has its own lock, held only for a short read or change.
// Lock order: watched_folders before fs_watcher, never the other way round.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/folder_watcher.hpp"
#include "files/watched_folder.hpp"

namespace nv {

template <typename T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};

  T get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

// A set of ids or paths shared with long-running tasks.
class SharedSet {
 public:
  bool insert(const std::string& s) {
    std::lock_guard lock(mutex_);
    return set_.insert(s).second;
  }
  bool contains(const std::string& s) const {
    std::lock_guard lock(mutex_);
    return set_.count(s) > 0;
  }
  // Removes s and tells whether it was there: a stream checks and clears its own cancel mark in one step.
  bool take(const std::string& s) {
    std::lock_guard lock(mutex_);
    return set_.erase(s) > 0;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return set_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> set_;
};

struct AppState {
  explicit AppState(std::vector<files::WatchedFolder> saved = {});

  Guarded<std::vector<files::WatchedFolder>> watched_folders;
  std::vector<std::string> launch_links;  // the app's links this launch was started with; set before any command
  Guarded<std::optional<std::string>> session_token;
  Guarded<uint32_t> agent_unread;
  Guarded<std::unique_ptr<files::FolderWatcher>> fs_watcher;
  std::shared_ptr<SharedSet> in_flight_uploads = std::make_shared<SharedSet>();
  std::shared_ptr<SharedSet> quick_chat_cancels = std::make_shared<SharedSet>();
  std::shared_ptr<SharedSet> tasks_stream_cancels = std::make_shared<SharedSet>();
  std::shared_ptr<SharedSet> tidelist_stream_cancels = std::make_shared<SharedSet>();

  std::optional<std::string> token() const { return session_token.get(); }
};

}  // namespace nv
