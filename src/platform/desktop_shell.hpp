#pragma once
// The desktop shell: one instance per session, the main loop and its queue, the window "main"
// with the page and its bridge, and every service of this platform. Each platform implements
// it in its own folder (linux/); start-up knows only this header.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "platform/services.hpp"

namespace nv::platform {

struct ShellHooks {
  // The page invoked a command (main thread). inv.respond may be called from any thread: the
  // answer goes through the shell's queue, behind the events emitted before it.
  std::function<void(Invocation inv)> invoke;
  // First launch, the window "main" has loaded its first page: the set-up steps, run from the
  // shell's queue.
  std::function<void(const std::vector<std::string>& args)> setup;
  std::function<void(const std::vector<std::string>& args, const std::filesystem::path& cwd)> second_launch;
  // The window "main" was closed by the user and is now hidden.
  std::function<void()> main_window_closed;
  // A web or mail link the page's window must not load itself.
  std::function<void(const std::string& url)> open_external;
};

class DesktopShell : public AppHandle {
 public:
  // When another copy already runs, this one is a remote: run() then hands that copy this
  // launch's arguments and returns.
  virtual bool is_remote() const = 0;
  // Exit status of the process. The hooks must outlive it.
  virtual int run(int argc, char** argv, ShellHooks hooks) = 0;
  // This platform's services, made on first call and living as long as the shell.
  virtual Services& services() = 0;
};

// First thing in `main`, before any thread starts: the process's own set-up for this platform.
void prepare_process();

// Starts loading the window's page, then registers with the session as the context's identifier;
// `automation` allows WebDriver control. The context must outlive the shell.
std::unique_ptr<DesktopShell> create_desktop_shell(const AppContext& app_ctx, const Settings& settings,
                                                   bool automation);

}  // namespace nv::platform
