/*
 * Sets up a headless app in a temporary folder and sends commands to it through the dispatcher.
 * The constructor fills in settings and services before it builds the Context that commands run
 * with. start returns a future that the command's reply callback fulfils, and call adds a time
 * limit to that.
 */
#include "support/test_context.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "app/logging.hpp"
#include "backend/http.hpp"

namespace nv::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so tmpl afterwards holds the real folder name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "nv-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestContext::TestContext(bool with_service, bool start_network) : runtime(8) {
  init_logging();
  if (start_network) backend::ensure_curl_initialised();
  if (with_service) service = std::make_unique<FakeService>();
  settings.home = temp.path() / "home";
  std::filesystem::create_directories(*settings.home);
  settings.config_dir = temp.path() / "config";
  settings.download_dir = temp.path() / "downloads";
  settings.state_dir = temp.path() / "state";
  if (service) env["DESKTOP_QM_BASE_URL"] = service->base_url();
  // Looks in env at each call, so a test can change variables after construction; names not in env
  // read as unset, whatever the real environment holds.
  settings.getenv = [this](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  services.file_watchers = &file_watchers;
  services.desktop_entries = &desktop_entries;
  app_context = build_app_context(AssetTable::embedded());
  ctx = std::make_unique<Context>(Context{state, app, runtime, settings, app_context->config, services});
  register_all_commands(commands);
}

TestContext::~TestContext() {
  state.drop_parts();  // a watcher's thread uses the app and the runtime
  runtime.shutdown();
}

std::future<Result<Value>> TestContext::start(const std::string& command, const Value& args) {
  // The callback shares ownership of the promise, so an answer can still arrive after start has
  // returned.
  auto promise = std::make_shared<std::promise<Result<Value>>>();
  auto future = promise->get_future();
  // As the page in the window "main" calls it.
  dispatch(commands, *ctx,
           Invocation{command, args, [promise](Result<Value> r) { promise->set_value(std::move(r)); },
                      app_context->config.window.label});
  return future;
}

Result<Value> TestContext::call(const std::string& command, const Value& args, std::chrono::milliseconds limit) {
  auto f = start(command, args);
  // A time-out marks the test failed but does not cancel the command.
  if (f.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer within " << limit.count() << " ms";
    return Err("test time-out");
  }
  return f.get();
}

}  // namespace nv::test
