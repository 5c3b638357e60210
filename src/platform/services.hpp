#pragma once
// The platform's services as every subsystem sees them: built once by the desktop shell and
// handed on through the context. Each is an interface in this folder with its Linux
// implementation in linux/; a member left null means the service is not available here.
namespace nv::platform {

class Opener;           // opener.hpp: open a file or address, reveal a file
class Keychain;         // keychain.hpp: the session record's secret item
class Notifier;         // notifier.hpp: desktop notifications
class Dialogs;          // dialogs.hpp: the page's native open and save file dialogs
class MessageDialogs;   // message_dialogs.hpp: native message dialogs with buttons (updates)
class DesktopEntries;   // desktop_entries.hpp: the file-manager action's desktop entry
class GlobalShortcuts;  // global_shortcuts.hpp: system-wide shortcuts
class KeyEventSource;   // key_events.hpp: listen-only keyboard feed (double tap of Control)
class WindowControl;    // window.hpp: the page's own window (dragging, maximizing, event listeners)
class Tray;             // tray.hpp: the tray icon and its hint
class FileWatchers;     // file_watcher.hpp: change notices of watched folders

struct Services {
  Opener* opener = nullptr;
  Keychain* keychain = nullptr;
  Notifier* notifier = nullptr;
  Dialogs* dialogs = nullptr;
  MessageDialogs* message_dialogs = nullptr;
  DesktopEntries* desktop_entries = nullptr;
  GlobalShortcuts* global_shortcuts = nullptr;
  KeyEventSource* key_events = nullptr;
  WindowControl* window = nullptr;
  Tray* tray = nullptr;
  FileWatchers* file_watchers = nullptr;
};

}  // namespace nv::platform
