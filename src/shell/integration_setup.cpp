/*
 * Adapts subsystem start-up to set-up steps that return nothing: a failed shortcut registration is
 * logged and goes no further, and the on-open update check starts only when its cooldown has
 * elapsed, otherwise leaving a log line.
 */
#include "app/setup_steps.hpp"
#include "app/logging.hpp"
#include "shell/double_ctrl.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/notifications.hpp"
#include "shell/update_check.hpp"

namespace nv::shell {
void setup_notifications(Context& ctx) { install_delegate(ctx); }
void setup_global_shortcut(Context& ctx) {
  auto r = setup_global_shortcuts(ctx);
  if (!r) log().error("Failed to setup global shortcuts: {}", r.error());
}
void setup_double_tap(Context& ctx) { double_ctrl::start(ctx); }
void setup_update_check(Context& ctx) {
  if (update_check_cooldown_elapsed(ctx)) startup_update_check(ctx);
  else log().info("Skipping on-open update check (within cooldown window)");
}
}  // namespace nv::shell
