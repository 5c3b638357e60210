/*
 * Registers the quick-invoke accelerator with the platform's shortcut service and turns each press
 * into a "quick-invoke" event for the page; a missing service or a refused registration is
 * returned to the caller as an error.
 */
#include "shell/global_shortcut.hpp"

#include "app/logging.hpp"
#include "platform/global_shortcuts.hpp"

namespace nv::shell {

Result<void> setup_global_shortcuts(Context& ctx) {
  auto* shortcuts = ctx.platform.global_shortcuts;
  if (!shortcuts) return Err("no global shortcut service on this system");
  AppHandle* app = &ctx.app;
  TRY(shortcuts->register_shortcut(kQuickInvokeAccelerator, [app] { handle_quick_invoke_shortcut(*app); }));
  log().info("Global shortcuts registered");
  return {};
}

void handle_quick_invoke_shortcut(AppHandle& app) {
  log().info("Quick invoke shortcut triggered");
  app.emit("quick-invoke", Value(nullptr));
}

}  // namespace nv::shell
