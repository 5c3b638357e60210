/*
 * Builds the services in place and publishes them as a table of pointers. Those that need the main
 * thread share the shell's queue, which the shell declares before this object and so destroys
 * after it. The table points into this very object, which therefore must not be copied or moved.
 */
#include "platform/linux/gui/linux_services.hpp"

#include "platform/linux/gui/gtk_shell.hpp"

namespace nv::platform::linux_impl {

LinuxServices::LinuxServices(GtkShell& shell, GtkApplication* app, const std::string& product_name,
                             const std::string& display)
    : dialogs(shell.main_queue(), [app] { return gtk_application_get_active_window(app); }),
      notifier(product_name),
      keychain(product_name + " session"),
      key_events(display),
      message_dialogs(shell.main_queue()),
      tray(shell, app, shell.main_queue()) {
  services.opener = &opener;
  services.keychain = &keychain;
  services.notifier = &notifier;
  services.dialogs = &dialogs;
  services.message_dialogs = &message_dialogs;
  services.desktop_entries = &desktop_entries;
  services.global_shortcuts = &shortcuts;
  services.key_events = &key_events;
  services.window = &shell;
  services.tray = &tray;
  services.file_watchers = &file_watchers;
}

}  // namespace nv::platform::linux_impl
