#pragma once
#include <gio/gio.h>

#include <string>

namespace nv::platform::linux_impl {

// A connection to the user's session bus, or to the bus at `address` when one is given (tests
// run a private bus); null with `error` set when there is none.
inline GDBusConnection* connect_session_bus(const std::string& address, GError** error) {
  if (address.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, error);
}

}  // namespace nv::platform::linux_impl
