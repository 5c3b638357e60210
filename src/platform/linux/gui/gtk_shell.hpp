#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the application (one instance per session bus),
// the main-loop queue, the window "main" with the page, the script bridge and the tray.
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "platform/linux/gui/main_queue.hpp"
#include "platform/window.hpp"
#include "shell/event_hub.hpp"

namespace nv::platform::linux_impl {

class MainWindow;

struct ShellHooks {
  // The page invoked a command (main thread). inv.respond may be called from any thread: the
  // answer goes through the shell's queue, behind the events emitted before it.
  std::function<void(Invocation inv)> invoke;
  // First launch, the window "main" exists: the set-up hook, run from the shell's queue.
  std::function<void(const std::vector<std::string>& args)> setup;
  std::function<void(const std::vector<std::string>& args, const std::filesystem::path& cwd)> second_launch;
  // The window "main" was closed by the user and is now hidden.
  std::function<void()> main_window_closed;
  // A web or mail link the page's window must not load itself.
  std::function<void(const std::string& url)> open_external;
};

class GtkShell : public AppHandle, public WindowControl {
 public:
  // Registers with the session bus as `app_id`. When another copy already runs, this one
  // becomes a remote: run() then hands it this launch's arguments and returns.
  GtkShell(const std::string& app_id, bool automation);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  bool is_remote() const;
  // Exit status of the process. The page, hooks and context must outlive it.
  int run(int argc, char** argv, const AppContext& app_ctx, ShellHooks hooks);

  // AppHandle
  void emit(const std::string& event, const Value& payload) override;
  void post_to_main(std::function<void()> fn) override;
  void show_main_window(bool unminimize) override;
  void hide_main_window() override;
  bool has_main_window() const override;
  void quit(int code) override;

  // WindowControl
  void start_dragging() override;
  void toggle_maximize() override;
  uint64_t listen(const std::string& event) override;
  void unlisten(const std::string& event, uint64_t id) override;

  MainQueue& main_queue() { return queue_; }
  // A desktop notification through the application; from any thread.
  void notify(const std::string& title, const std::string& body);
  // The tray icon with "Show Norvane" and "Quit" (main thread: the set-up hook runs there).
  Result<void> setup_tray();

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer self);
  void first_launch(const std::vector<std::string>& args);
  void deliver_event(const std::string& event, const std::string& payload_json);

  GtkApplication* app_ = nullptr;
  bool automation_ = false;
  bool started_ = false;
  int exit_code_ = 0;
  const AppContext* app_ctx_ = nullptr;
  ShellHooks hooks_;
  std::unique_ptr<MainWindow> window_;
  std::atomic<bool> has_window_{false};
  shell::EventHub events_;
  GObject* tray_ = nullptr;
  MainQueue queue_;
};

}  // namespace nv::platform::linux_impl
