// What an end-to-end test needs of the desktop around the app, on the test's own display and
// bus: close a window the way a window manager does, tell whether it is shown, and stand in
// for the panel that hosts tray icons so a test can read and click the tray menu.
//
//   nv-desktop-probe close-window TITLE     WM_DELETE_WINDOW to every window named TITLE
//   nv-desktop-probe window-state TITLE     prints "shown", "hidden" or "none"
//   nv-desktop-probe window-geometry TITLE  for the shown window named TITLE, one line each:
//                                           "at X Y", "size W H", "min W H" (its size hints),
//                                           "screen W H", "icon W H <RGBA as hex>" per icon size
//   nv-desktop-probe tray                   owns org.kde.StatusNotifierWatcher; prints
//                                           "item <title>|<label>|<label>..." per tray icon, then
//                                           reads "click <label>" lines and prints "clicked <label>"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "base/glib_ref.hpp"

namespace {

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME through XFetchName, so a
// title set either way can be matched. A window with neither gives an empty string.
std::string window_name(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, rest;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &rest, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// Calls fn on w first and then on its descendants, depth first. The whole tree is walked because a
// reparenting window manager puts an application's window inside a frame, so it need not be a
// direct child of the root.
void each_window(Display* d, Window w, const std::function<void(Window)>& fn) {
  fn(w);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) each_window(d, children[i], fn);
  if (children) XFree(children);
}

// Returns 2 when no display opens, 1 when no window has exactly this title, and 0 otherwise.
// Hidden matches count as found, so window-geometry can return 0 and print nothing.
int x_command(const std::string& cmd, const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  std::vector<Window> found;
  each_window(d, DefaultRootWindow(d), [&](Window w) {
    if (window_name(d, w) == title) found.push_back(w);
  });
  if (cmd == "window-geometry") {
    for (Window w : found) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
      int x = 0, y = 0;
      Window child;
      // The x and y in the attributes are relative to the parent, which may be a window manager's
      // frame, so the window's own origin is translated to root coordinates instead.
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      std::printf("at %d %d\nsize %d %d\n", x, y, a.width, a.height);
      XSizeHints hints{};
      long supplied = 0;
      if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize))
        std::printf("min %d %d\n", hints.min_width, hints.min_height);
      std::printf("screen %d %d\n", DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
      // _NET_WM_ICON: width, height, then that many ARGB pixels, for each size in turn.
      Atom icon = XInternAtom(d, "_NET_WM_ICON", False), type;
      int format;
      unsigned long n = 0, rest;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, icon, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &n, &rest, &data) == Success &&
          data) {
        auto* v = reinterpret_cast<unsigned long*>(data);  // 32-bit items arrive as longs
        // For a single 2 by 1 icon n is 4: the sizes sit at 0 and 1, the pixels at 2 and 3, and i
        // ends at 4, where no size pair can follow. An icon whose pixels would run past n ends the
        // loop unprinted.
        for (unsigned long i = 0; i + 2 <= n;) {
          unsigned long iw = v[i], ih = v[i + 1];
          i += 2;
          if (i + iw * ih > n) break;
          std::printf("icon %lu %lu ", iw, ih);
          for (unsigned long p = 0; p < iw * ih; ++p, ++i) {
            // ARGB goes out as RGBA, so 0x80112233 prints as 11223380. The masks also drop
            // whatever a 64-bit long holds above its low 32 bits.
            unsigned long argb = v[i];
            std::printf("%02lx%02lx%02lx%02lx", (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff,
                        (argb >> 24) & 0xff);
          }
          std::printf("\n");
        }
        XFree(data);
      }
      break;
    }
  } else if (cmd == "window-state") {
    bool shown = false;
    for (Window w : found) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) shown = true;
    }
    std::printf("%s\n", found.empty() ? "none" : shown ? "shown" : "hidden");
  } else {
    // main() sends three commands here, so this branch is close-window. The message asks the
    // client to close the window itself, which leaves it free to hide or to ask the user first.
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (Window w : found) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(del);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &e);
    }
    XFlush(d);
  }
  XCloseDisplay(d);
  return found.empty() ? 1 : 0;
}

// ---- the tray host ----

const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";

// Holds the tray icon that registered last. read_item() replaces it and on_stdin() clicks in it,
// both from the main loop's thread, so there is no lock. An entry pairs a menu item's id with its
// label.
struct Item {
  std::string bus_name, path, menu_path;
  std::vector<std::pair<int, std::string>> entries;
};
Item g_item;
GDBusConnection* g_bus = nullptr;

// Properties.Get wraps its answer in a variant, and "(v)" unwraps it into a new reference for the
// returned holder. An error, or no answer within 3 seconds, gives null, and read_item() then
// leaves that field empty.
nv::GVariantRef get_property(const std::string& name, const std::string& path, const char* iface, const char* prop) {
  nv::GVariantRef r(g_dbus_connection_call_sync(g_bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", iface, prop), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr));
  if (!r) return nullptr;
  GVariant* v = nullptr;
  g_variant_get(r.get(), "(v)", &v);
  return nv::GVariantRef(v);
}

void read_item(const std::string& sender, const std::string& arg) {
  g_item = Item{};
  // An item may register with a bus name or an object path. "/tray/1" from sender ":1.42" gives
  // bus name ":1.42" and path "/tray/1", while "org.example.App" gives that bus name and the
  // default path. An empty argument gives the sender and the default path.
  g_item.bus_name = arg.empty() || arg[0] == '/' ? sender : arg;
  g_item.path = !arg.empty() && arg[0] == '/' ? arg : "/StatusNotifierItem";
  std::string title;
  if (auto v = get_property(g_item.bus_name, g_item.path, "org.kde.StatusNotifierItem", "Title"))
    title = g_variant_get_string(v.get(), nullptr);
  if (auto v = get_property(g_item.bus_name, g_item.path, "org.kde.StatusNotifierItem", "Menu"))
    g_item.menu_path = g_variant_get_string(v.get(), nullptr);
  std::string line = "item " + title;
  if (!g_item.menu_path.empty()) {
    nv::GVariantRef r(g_dbus_connection_call_sync(g_bus, g_item.bus_name.c_str(), g_item.menu_path.c_str(),
                                                  "com.canonical.dbusmenu", "GetLayout",
                                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr));
    if (r) {
      guint32 revision;
      GVariant* got = nullptr;
      g_variant_get(r.get(), "(u@(ia{sv}av))", &revision, &got);
      nv::GVariantRef layout(got);
      nv::GVariantRef children(g_variant_get_child_value(layout.get(), 2));
      // Walks the direct children of the root, so labels inside submenus are neither printed nor
      // clickable. A child comes boxed in a variant and must be unboxed before its id, properties
      // and children can be read.
      for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        nv::GVariantRef boxed(g_variant_get_child_value(children.get(), i));
        nv::GVariantRef child(g_variant_get_variant(boxed.get()));
        gint32 id;
        GVariant* got_props = nullptr;
        GVariant* got_sub = nullptr;
        g_variant_get(child.get(), "(i@a{sv}@av)", &id, &got_props, &got_sub);
        nv::GVariantRef props(got_props), sub(got_sub);
        const char* label = nullptr;
        // Entries without a label, as separators usually are, get skipped. The "&s" pointer
        // borrows from props, so the label is copied while props still lives.
        if (g_variant_lookup(props.get(), "label", "&s", &label) && label) {
          g_item.entries.emplace_back(id, label);
          line += "|" + std::string(label);
        }
      }
    }
  }
  std::printf("%s\n", line.c_str());
  // Stdout is block-buffered when it is a pipe, so without the flush a test waiting for this line
  // would not see it.
  std::fflush(stdout);
}

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    g_dbus_method_invocation_return_value(inv, nullptr);
    std::string s = sender, a = arg ? arg : "";
    // Read it once the registration call has returned to the item.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          // The pair was allocated for this one call and is freed here, and G_SOURCE_REMOVE keeps
          // the callback from running again with the freed pointer. It holds copies because sender
          // and arg need not outlive on_method().
          auto* pair = static_cast<std::pair<std::string, std::string>*>(p);
          read_item(pair->first, pair->second);
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<std::string, std::string>(s, a), nullptr);
    return;
  }
  g_dbus_method_invocation_return_value(inv, nullptr);
}

// An application may check for a registered host before it shows a tray icon, hence the TRUE. Of
// the three properties in kWatcherXml, the item list is left for the last line and reads as empty.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**, gpointer) {
  if (std::strcmp(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer loop) {
  gchar* line = nullptr;
  // End of input or a read error quits the main loop and so lets tray() return, which means a test
  // can end the probe by closing its stdin.
  if (g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  nv::GChars owned(line);
  // The line still carries its newline. g_strstrip trims in place and returns the same pointer,
  // the one that owned frees. After "click Quit" loses its first six characters, the label is
  // "Quit".
  std::string cmd = g_strstrip(line);
  if (cmd.rfind("click ", 0) == 0) {
    std::string label = cmd.substr(6);
    // Every entry with this label is clicked and gets its own "clicked" line; an unknown label
    // prints nothing.
    for (auto& [id, l] : g_item.entries)
      if (l == label) {
        g_dbus_connection_call_sync(g_bus, g_item.bus_name.c_str(), g_item.menu_path.c_str(), "com.canonical.dbusmenu",
                                    "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        std::printf("clicked %s\n", label.c_str());
        std::fflush(stdout);
      }
  }
  return G_SOURCE_CONTINUE;
}

int tray() {
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!g_bus) return 2;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable{on_method, on_get, nullptr, {}};
  // The object is exported before the name is requested, so an application that reacts to the name
  // appearing finds something to register with.
  g_dbus_connection_register_object(g_bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The callback prints "ready" once the bus has granted the name, so a test can wait for it
  // before starting the app. While another process owns the name, the request stays queued and
  // nothing is printed.
  g_bus_own_name_on_connection(
      g_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      nullptr, nullptr, nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, loop);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if ((cmd == "close-window" || cmd == "window-state" || cmd == "window-geometry") && argc > 2)
    return x_command(cmd, argv[2]);
  if (cmd == "tray") return tray();
  std::fprintf(stderr, "usage: nv-desktop-probe close-window|window-state|window-geometry TITLE | tray\n");
  return 2;
}
