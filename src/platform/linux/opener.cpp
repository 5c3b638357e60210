#include "platform/linux/opener.hpp"

#include <gio/gio.h>

#include <chrono>
#include <filesystem>

#include "base/glib_ref.hpp"
#include "platform/linux/process.hpp"
#include "platform/linux/session_bus.hpp"

namespace nv::platform::linux_impl {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
// ShowItems answers at once; a hung file manager must not hold the command for long.
constexpr int kShowItemsTimeoutMs = 3000;

// True when a file manager runs on the session bus or the bus can start one.
bool file_manager_reachable(GDBusConnection* bus) {
  GErrorOut error;
  GVariantRef owner(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kFileManager), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, error.out()));
  if (!owner) return false;
  gboolean has = FALSE;
  g_variant_get(owner.get(), "(b)", &has);
  if (has) return true;
  GVariantRef names(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
                                                nullptr, error.out()));
  if (!names) return false;
  GVariantIter* listed = nullptr;
  g_variant_get(names.get(), "(as)", &listed);
  GVariantIterRef iter(listed);
  const gchar* name = nullptr;
  bool found = false;
  while (!found && g_variant_iter_next(iter.get(), "&s", &name)) found = g_strcmp0(name, kFileManager) == 0;
  return found;
}

bool show_items(const std::string& bus_address, const std::string& path) {
  GErrorOut error;
  GObjectRef<GDBusConnection> bus(connect_session_bus(bus_address, error.out()));
  if (!bus || !file_manager_reachable(bus.get())) return false;

  GChars uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) return false;
  // The argument is built as a typed value, never parsed from text holding the path.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.get());
  GVariantRef reply(g_dbus_connection_call_sync(bus.get(), kFileManager, "/org/freedesktop/FileManager1", kFileManager,
                                                "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, error.out()));
  return reply != nullptr;
}

// xdg-open's own exit statuses.
std::string open_failure(const std::string& program, int status) {
  std::string name = std::filesystem::path(program).filename().string();
  std::string ended = name + " ended with status " + std::to_string(status);
  if (status == 3) return "no browser or program to open it was found (" + ended + ")";
  if (status == 4) return "the program that opens it failed (" + ended + ")";
  return "it could not be opened (" + ended + ")";
}

}  // namespace

Result<void> XdgOpener::open(const std::string& path_or_url) {
  auto status = TRY(spawn_and_wait({open_program_, path_or_url}, grace_));
  if (status && *status != 0) return Err(open_failure(open_program_, *status));
  return {};
}

Result<Revealed> XdgOpener::reveal(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  if (show_items(bus_address_, absolute.string())) return Revealed::InFileManager;
  // xdg-open ends once the folder's handler has it, or fails at once when there is none; one
  // still running after the wait is a handler that stays in the foreground, showing it.
  auto status = TRY(spawn_and_wait({open_program_, absolute.parent_path().string()}, grace_));
  if (status && *status != 0)
    return Err("no file manager could show it (" + open_program_ + " ended with status " + std::to_string(*status) +
               "); it is saved at " + absolute.string());
  return Revealed::FolderOpened;
}

}  // namespace nv::platform::linux_impl
