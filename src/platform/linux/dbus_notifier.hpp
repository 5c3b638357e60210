#pragma once
#include <gio/gio.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/glib_ref.hpp"
#include "platform/notifier.hpp"

namespace nv::platform::linux_impl {

// The desktop notification service (org.freedesktop.Notifications) over GDBus, served from a
// thread and main context of its own so it works the same with or without a GTK loop.
class DbusNotifier : public Notifier {
 public:
  // An empty bus address means the user's session bus.
  explicit DbusNotifier(std::string app_name, std::string bus_address = "");
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  void send(const Notification& n, std::function<void(Result<void>)> done) override;
  void permission(std::function<void(std::string)> done) override;
  void request_permission(std::function<void(std::string)> done) override;
  void set_click_handler(std::function<void(const std::string& user_data)> on_click) override;

 private:
  struct Call;
  void run_on_service_thread(std::function<void()> fn);
  void connect_bus();
  void track_owner();
  void notify(const Notification& n, std::function<void(Result<void>)> done);
  void on_signal(const gchar* sender, const gchar* signal, GVariant* params);
  void query_server(std::function<void(std::string)> done);

  std::string app_name_;
  std::string bus_address_;
  GMainContextRef context_;
  GMainLoopRef loop_;
  std::thread thread_;

  // Touched on the service thread only.
  GObjectRef<GDBusConnection> bus_;
  std::string connect_error_;
  guint signal_sub_ = 0;
  guint owner_sub_ = 0;
  std::string owner_;                        // unique name of the server now holding the name
  std::optional<bool> body_markup_;          // the server reads markup in bodies
  std::map<std::string, uint32_t> by_id_;    // our id -> the server's id
  std::map<uint32_t, std::string> data_of_;  // the server's id -> user data

  std::mutex click_mutex_;
  std::function<void(const std::string&)> on_click_;
};

}  // namespace nv::platform::linux_impl
