#pragma once
// A watched-folder fixture: a temp home, real inotify, a short settle time, and the events
// the watcher sent to the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "files/folder_watcher.hpp"
#include "files/watch_state.hpp"
#include "support/test_context.hpp"

namespace nv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& content = "content") {
  std::ofstream(p, std::ios::binary) << content;
}

class WatchFixture : public ::testing::Test {
 protected:
  WatchFixture() {
    t.settings.timeouts.watcher_settle = 100ms;
    fs::create_directories(dir());
  }

  // The folder under test, inside the temp home.
  fs::path dir() const { return *t.settings.home / "Drop"; }
  fs::path persist_file() const { return *t.settings.home / ".quellmarch" / "watched_folders.json"; }

  Result<Value> watch(const std::string& path, bool recursive = true) {
    Value req = Value::object();
    req["path"] = path;
    req["recursive"] = recursive;
    Value args = Value::object();
    args["req"] = req;
    return t.call("watch_folder", args);
  }
  Result<Value> unwatch(const std::string& path) {
    Value args = Value::object();
    args["path"] = path;
    return t.call("unwatch_folder", args);
  }

  // Path -> how many times it was reported, and the names reported for it.
  std::map<std::string, int> reported() const {
    std::map<std::string, int> out;
    for (const auto& [name, payload] : t.app.events_named(files::kFileDetectedEvent))
      ++out[payload["path"].get<std::string>()];
    return out;
  }
  size_t report_count() const { return t.app.events_named(files::kFileDetectedEvent).size(); }

  // Waits until `n` reports arrived (or the limit passed), then a little longer so that a
  // report that should not come has its chance to show.
  void wait_for_reports(size_t n, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (report_count() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    settle_out();
  }
  // Long enough for every take-up in flight to end.
  void settle_out() { std::this_thread::sleep_for(t.settings.timeouts.watcher_settle * 4); }

  TestContext t{false};
};

}  // namespace nv::test
