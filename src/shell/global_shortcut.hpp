#pragma once
// The global shortcut that opens the page's quick-task overlay without raising the window.
#include "app/context.hpp"

namespace nv::shell {

// Super+Shift+C: Cmd's counterpart, since Ctrl+Shift+C is the terminals' copy key.
inline constexpr const char* kQuickInvokeAccelerator = "Super+Shift+C";

Result<void> setup_global_shortcuts(Context& ctx);
void handle_quick_invoke_shortcut(AppHandle& app);

}  // namespace nv::shell
