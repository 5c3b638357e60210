#include "platform/linux/opener.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "platform/linux/process.hpp"

namespace nv::platform::linux_impl {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
// ShowItems answers at once; a hung file manager must not hold the command for long.
constexpr int kShowItemsTimeoutMs = 3000;

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

// True when a file manager runs on the session bus or the bus can start one.
bool file_manager_reachable(GDBusConnection* bus) {
  GError* raw = nullptr;
  std::unique_ptr<GVariant, GVariantDeleter> owner(
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kFileManager), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw));
  std::unique_ptr<GError, GErrorDeleter> err(raw);
  if (!owner) return false;
  gboolean has = FALSE;
  g_variant_get(owner.get(), "(b)", &has);
  if (has) return true;
  raw = nullptr;
  std::unique_ptr<GVariant, GVariantDeleter> names(
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                  kShowItemsTimeoutMs, nullptr, &raw));
  err.reset(raw);
  if (!names) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  const gchar* name = nullptr;
  bool found = false;
  while (!found && g_variant_iter_next(iter, "&s", &name)) found = g_strcmp0(name, kFileManager) == 0;
  g_variant_iter_free(iter);
  return found;
}

GDBusConnection* connect(const std::string& address, GError** error) {
  if (address.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

bool show_items(const std::string& bus_address, const std::string& path) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, GObjectDeleter> bus(connect(bus_address, &raw));
  std::unique_ptr<GError, GErrorDeleter> err(raw);
  if (!bus || !file_manager_reachable(bus.get())) return false;

  raw = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &raw);
  err.reset(raw);
  if (!uri) return false;
  // The argument is built as a typed value, never parsed from text holding the path.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  g_free(uri);
  raw = nullptr;
  std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
      bus.get(), kFileManager, "/org/freedesktop/FileManager1", kFileManager, "ShowItems",
      g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw));
  err.reset(raw);
  return reply != nullptr;
}

}  // namespace

Result<void> XdgOpener::open(const std::string& path_or_url) { return spawn_detached({open_program_, path_or_url}); }

Result<void> XdgOpener::reveal(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  if (show_items(bus_address_, absolute.string())) return {};
  return spawn_detached({open_program_, absolute.parent_path().string()});
}

}  // namespace nv::platform::linux_impl
