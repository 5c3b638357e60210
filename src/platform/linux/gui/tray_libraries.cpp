// The tray's indicator library and the global shortcut's key binder, opened when the set-up
// hook first uses them: with them the program would load and bind half a dozen more libraries
// (dbusmenu, the indicator widgets) before the window could open. These are the functions the
// program calls; one that is missing here is a link error, not a run-time one.
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/lazy_library.hpp"

namespace {
using nv::platform::linux_impl::LazyLibrary;
constinit LazyLibrary indicator_library("libayatana-appindicator3.so.1");
constinit LazyLibrary keybinder_library("libkeybinder-3.0.so.0");
}  // namespace

extern "C" {

AppIndicator* app_indicator_new_with_path(const gchar* id, const gchar* icon_name, AppIndicatorCategory category,
                                          const gchar* icon_theme_path) {
  return NV_LAZY_REAL(indicator_library, app_indicator_new_with_path)(id, icon_name, category, icon_theme_path);
}
void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  NV_LAZY_REAL(indicator_library, app_indicator_set_status)(self, status);
}
void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) {
  NV_LAZY_REAL(indicator_library, app_indicator_set_menu)(self, menu);
}
void app_indicator_set_title(AppIndicator* self, const gchar* title) {
  NV_LAZY_REAL(indicator_library, app_indicator_set_title)(self, title);
}

void keybinder_init(void) { NV_LAZY_REAL(keybinder_library, keybinder_init)(); }
void keybinder_set_use_cooked_accelerators(gboolean use_cooked) {
  NV_LAZY_REAL(keybinder_library, keybinder_set_use_cooked_accelerators)(use_cooked);
}
gboolean keybinder_bind(const char* keystring, KeybinderHandler handler, void* user_data) {
  return NV_LAZY_REAL(keybinder_library, keybinder_bind)(keystring, handler, user_data);
}

}  // extern "C"
