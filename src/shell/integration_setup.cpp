#include "app/setup_steps.hpp"
#include "shell/notifications.hpp"

// Filled in by the desktop integrations; until then each step does nothing.
namespace nv::shell {
void setup_notifications(Context& ctx) { install_delegate(ctx); }
void setup_global_shortcut(Context&) {}
void setup_double_tap(Context&) {}
void setup_update_check(Context&) {}
}  // namespace nv::shell
