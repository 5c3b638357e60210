#pragma once
// A command context for tests: a temp home, the headless app, a runtime, and the fake service
// as the backend. Time-outs can be shortened per test.
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "app/headless_app.hpp"
#include "fake_service.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/inotify_watcher.hpp"

namespace nv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TestContext {
  // start_network: libcurl opened and started up front, as most tests want.
  explicit TestContext(bool with_service = true, bool start_network = true);
  ~TestContext();

  // Runs a command through the dispatcher and waits for its answer.
  Result<Value> call(const std::string& command, const Value& args = Value::object(),
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Starts a command and returns the future of its answer (for streams).
  std::future<Result<Value>> start(const std::string& command, const Value& args = Value::object());

  void sign_in(const std::string& token = "test-token") { state.session_token.set(token); }

  TempDir temp;
  std::unique_ptr<FakeService> service;
  std::map<std::string, std::string> env;
  Settings settings;
  AppState state;
  HeadlessApp app;
  Runtime runtime;
  // The real services that need no display or bus; a test sets others itself.
  platform::linux_impl::InotifyWatchers file_watchers;
  platform::linux_impl::LinuxDesktopEntries desktop_entries;
  platform::Services services;
  std::unique_ptr<AppContext> app_context;
  std::unique_ptr<Context> ctx;
  CommandTable commands;
};

}  // namespace nv::test

namespace nv::test {
// Readable test names for tables: a row's label with everything but letters and digits as "_".
inline std::string case_name(std::string_view label, size_t index) {
  std::string out;
  for (char c : label) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (out.empty()) out = "empty";
  return out + "_" + std::to_string(index);
}
#define NV_CASE_NAMES(field) [](const auto& info) { return ::nv::test::case_name(info.param.field, info.index); }
}  // namespace nv::test
