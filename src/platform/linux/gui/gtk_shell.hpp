#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the application (one instance per session bus),
// the main-loop queue, the window "main" with the page, the script bridge and the tray.
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ref.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/event_hub.hpp"
#include "platform/linux/gui/main_queue.hpp"
#include "platform/window.hpp"

namespace nv::platform::linux_impl {

class MainWindow;
struct LinuxServices;

class GtkShell : public DesktopShell, public WindowControl {
 public:
  GtkShell(const AppContext& app_ctx, const Settings& settings, bool automation);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // DesktopShell
  bool is_remote() const override;
  int run(int argc, char** argv, ShellHooks hooks) override;
  Services& services() override;

  // AppHandle
  void emit(const std::string& event, const Value& payload) override;
  void emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken = {}) override;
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

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer self);
  void first_launch(const std::vector<std::string>& args);
  std::unique_ptr<MainWindow> make_window();
  void run_setup();
  // The queue's events, through the hub, into the page in one go; and what the hub hands over.
  void deliver_events(std::vector<PageEvent>& events);
  void flush_events();

  GObjectRef<GtkApplication> app_;
  std::string product_name_;
  std::string display_;
  bool automation_ = false;
  bool started_ = false;
  std::vector<std::string> launch_args_;
  bool setup_done_ = false;
  bool page_loaded_ = false;
  bool page_answered_ = false;
  int exit_code_ = 0;
  const AppContext* app_ctx_ = nullptr;
  ShellHooks hooks_;
  std::unique_ptr<MainWindow> window_;
  std::atomic<bool> has_window_{false};
  EventHub events_;
  std::vector<PageEvent> outbox_;  // delivered by the hub, not yet sent to the page
  MainQueue queue_;
  std::unique_ptr<LinuxServices> services_;
};

}  // namespace nv::platform::linux_impl
