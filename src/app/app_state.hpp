#pragma once
// The one shared state record. Each member has its own lock, held only for a short read or change.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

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
  std::vector<std::string> launch_links;  // the app's links this launch was started with; set before any command
  Guarded<std::optional<std::string>> session_token;
  Guarded<uint32_t> agent_unread;

  std::optional<std::string> token() const { return session_token.get(); }

  // State a subsystem keeps for itself, of a type this record never names: made on first use.
  template <typename T>
  T& part() {
    std::lock_guard lock(parts_mutex_);
    auto& slot = parts_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  // Ends every part now, before the app and the runtime their threads may use.
  void drop_parts();

 private:
  std::mutex parts_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> parts_;
};

}  // namespace nv
