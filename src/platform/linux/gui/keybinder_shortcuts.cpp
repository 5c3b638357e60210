/*
 * Turns shortcut text into keybinder grabs that call the given function on each press. The text is
 * first rewritten in GTK's notation, and that form is both what keybinder binds and the key under
 * which duplicates are found. A binding is recorded only once the grab has succeeded, and its
 * handler is then kept at a fixed address.
 */
#include "platform/linux/gui/keybinder_shortcuts.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <sstream>

#include "base/ascii.hpp"

namespace nv::platform::linux_impl {

std::string KeybinderShortcuts::to_gtk_accelerator(const std::string& accelerator) {
  std::vector<std::string> parts;
  std::stringstream in(accelerator);
  for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
  // "Ctrl++" splits into "Ctrl" and an empty part and is refused here; the plus key has to be
  // written by name, as in "Ctrl+plus".
  if (parts.empty() || parts.back().empty()) return "";
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower_ascii(parts[i]);
    // "cmdorctrl" means Super here, not Control.
    if (m == "super" || m == "cmd" || m == "command" || m == "cmdorctrl" || m == "meta") out += "<Super>";
    else if (m == "shift") out += "<Shift>";
    else if (m == "ctrl" || m == "control") out += "<Control>";
    else if (m == "alt" || m == "option") out += "<Alt>";
    else return "";
  }
  std::string key = parts.back();
  // "Ctrl+C" and "Ctrl+c" both give "<Control>c" and so count as one shortcut; longer names such
  // as "F5" keep their case.
  if (key.size() == 1) key[0] = lower_ascii(key[0]);
  out += key;
  // GTK sets the key value to 0 for text it cannot parse, which catches unknown key names.
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(out.c_str(), &keyval, &mods);
  return keyval == 0 ? "" : out;
}

Result<void> KeybinderShortcuts::register_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  const std::string gtk_accel = to_gtk_accelerator(accelerator);
  if (gtk_accel.empty()) return Err("cannot read the shortcut " + accelerator);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display))
    return Err("global shortcuts need an X11 session; this one (Wayland or none) offers none");
  if (bound_.count(gtk_accel)) return Err("the shortcut " + accelerator + " is already registered");
  // Set up once per process, and only after the X11 check, since keybinder works on an X display.
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    // Cooked matching translates the key with Shift held (c becomes C) and never matches a
    // shortcut that includes Shift; match the plain key and its modifiers instead.
    keybinder_set_use_cooked_accelerators(FALSE);
    initialised = true;
  }
  // keybinder keeps the raw pointer. The function has its own heap block, so its address holds
  // when the vector grows.
  auto handler = std::make_unique<std::function<void()>>(std::move(on_press));
  // keybinder binds key presses only: a release never reaches the handler.
  gboolean ok = keybinder_bind(
      gtk_accel.c_str(), [](const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
      handler.get());
  // Nothing has been recorded yet, so the same shortcut can be tried again later.
  if (!ok) return Err("the shortcut " + accelerator + " is held by another application");
  bound_.insert(gtk_accel);
  handlers_.push_back(std::move(handler));
  return {};
}

}  // namespace nv::platform::linux_impl
