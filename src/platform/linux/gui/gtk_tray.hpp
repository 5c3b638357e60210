#pragma once
#include <gtk/gtk.h>

#include "app/app_handle.hpp"
#include "base/glib_ref.hpp"
#include "platform/linux/gui/main_queue.hpp"
#include "platform/tray.hpp"

namespace nv::platform::linux_impl {

// An AppIndicator (StatusNotifierItem) with "Show Norvane" and "Quit"; its hint is a
// notification of the application.
class GtkTray final : public Tray {
 public:
  GtkTray(AppHandle& app, GtkApplication* application, MainQueue& queue)
      : app_(app), application_(application), queue_(queue) {}
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Result<void> show() override;
  void hint(const std::string& title, const std::string& body) override;

 private:
  AppHandle& app_;
  GtkApplication* application_;
  MainQueue& queue_;
  GObjectRef<GObject> indicator_;
};

}  // namespace nv::platform::linux_impl
