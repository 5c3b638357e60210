#pragma once
// Every service of the Linux desktop, made once for the shell.
#include "platform/linux/dbus_notifier.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/gui/gtk_dialogs.hpp"
#include "platform/linux/gui/gtk_message_dialogs.hpp"
#include "platform/linux/gui/gtk_tray.hpp"
#include "platform/linux/gui/keybinder_shortcuts.hpp"
#include "platform/linux/inotify_watcher.hpp"
#include "platform/linux/keychain.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/xinput_key_source.hpp"
#include "platform/services.hpp"

namespace nv::platform::linux_impl {

class GtkShell;

struct LinuxServices {
  // `display` is the X11 display the keyboard feed opens (empty: none).
  LinuxServices(GtkShell& shell, GtkApplication* app, const std::string& product_name, const std::string& display);
  LinuxServices(const LinuxServices&) = delete;
  LinuxServices& operator=(const LinuxServices&) = delete;

  XdgOpener opener;
  GtkDialogs dialogs;
  DbusNotifier notifier;
  SecretServiceKeychain keychain;
  KeybinderShortcuts shortcuts;
  XInputKeySource key_events;
  GtkMessageDialogs message_dialogs;
  GtkTray tray;
  InotifyWatchers file_watchers;
  LinuxDesktopEntries desktop_entries;
  Services services;
};

}  // namespace nv::platform::linux_impl
