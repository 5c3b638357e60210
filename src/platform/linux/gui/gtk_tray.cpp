/*
 * Puts the app into the desktop's tray and turns hints into notifications. Showing the tray runs
 * in a fixed order: icon file first, then the menu, then the indicator that names both. Menu
 * clicks go straight to the app handle, while a hint takes the main queue, so it needs no GTK
 * thread of its own.
 */
#include "platform/linux/gui/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/gui/tray_icon.hpp"

namespace nv::platform::linux_impl {

Result<void> GtkTray::show() {
  // The indicator takes its icon by name from a folder: write the embedded image there.
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "norvane-desktop";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err("cannot create " + dir.string() + ": " + ec.message());
  auto icon = tray_icon_png();
  {
    // The scope closes the stream, so the image is on disk before the indicator is pointed at its
    // folder.
    std::ofstream out(dir / "norvane-desktop-tray.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
    if (!out) return Err("cannot write the tray icon into " + dir.string());
  }

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("Show Norvane");
  GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit");
  // The handlers get the address of the app handle, not of the tray, so the handle must outlive
  // the menu.
  g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer app) {
                     static_cast<AppHandle*>(app)->show_main_window(false);
                   }),
                   &app_);
  g_signal_connect(quit_item, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, gpointer app) { static_cast<AppHandle*>(app)->quit(0); }), &app_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
  gtk_widget_show_all(menu);

  // The second argument is the file name written above without ".png"; change both together.
  AppIndicator* indicator = app_indicator_new_with_path("norvane-desktop", "norvane-desktop-tray",
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (!indicator) return Err("the tray icon could not be created");
  app_indicator_set_title(indicator, "Norvane Desktop");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // A new indicator starts passive, that is hidden, until this call.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_.reset(G_OBJECT(indicator));
  return {};
}

void GtkTray::hint(const std::string& title, const std::string& body) {
  // The strings are copied because the call returns before the task runs; the tray must still
  // exist by then.
  queue_.post([this, title, body] {
    GObjectRef<GNotification> n(g_notification_new(title.c_str()));
    g_notification_set_body(n.get(), body.c_str());
    // The fixed id makes a new hint replace the one before it.
    g_application_send_notification(G_APPLICATION(application_), "tray-hint", n.get());
  });
}

}  // namespace nv::platform::linux_impl
