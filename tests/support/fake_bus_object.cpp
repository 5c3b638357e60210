/*
 * Serves one D-Bus object from a dedicated thread. The constructor starts the thread and waits
 * until it has registered the object and requested the name; the thread then runs a main loop that
 * passes method calls to handler_. The destructor quits the loop and joins, and the thread closes
 * its connection on the way out. The handler runs on that thread, so state it shares with the test
 * needs synchronization.
 */
#include "support/fake_bus_object.hpp"

#include <future>

namespace nv::test {

namespace {
using NodeInfoRef = Owned<GDBusNodeInfo, g_dbus_node_info_unref>;
}  // namespace

FakeBusObject::FakeBusObject(const std::string& bus_address, const std::string& name, const std::string& path,
                             const std::string& introspection_xml, Handler handler)
    : handler_(std::move(handler)), context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  std::promise<void> ready;
  // The constructor's arguments are captured by reference, which works because the thread last
  // reads them before it sets ready.
  thread_ = std::thread([&, this] {
    // GDBus delivers calls to the context that is thread-default at registration, so this push has
    // to come first.
    g_main_context_push_thread_default(context_.get());
    GObjectRef<GDBusConnection> conn(
        g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr));
    NodeInfoRef info(g_dbus_node_info_new_for_xml(introspection_xml.c_str(), nullptr));
    static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                   const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                                                   gpointer self) {
                                                  static_cast<FakeBusObject*>(self)->handler_(method, params, inv);
                                                },
                                                nullptr,
                                                nullptr,
                                                {}};
    // Only the first interface in the XML is served.
    g_dbus_connection_register_object(conn.get(), path.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
    info.reset();
    GVariantRef requested(g_dbus_connection_call_sync(conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name.c_str(), 4u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ready.set_value();
    g_main_loop_run(loop_.get());
    g_dbus_connection_close_sync(conn.get(), nullptr, nullptr);
    conn.reset();
    // Dispatches what is still queued on the context, without blocking, before the thread lets go
    // of it.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  });
  ready.get_future().wait();
}

FakeBusObject::~FakeBusObject() {
  // The quit is queued on the context instead of called directly: if the loop has not begun to run
  // yet, the callback waits there and still ends it.
  g_main_context_invoke(
      context_.get(),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_.get());
  thread_.join();
}

}  // namespace nv::test
