#pragma once
// The set-up hook's steps that live in the subsystems, in the order the hook runs them.
// Each logs its own failure and never throws; the hook goes on whatever happens.
#include "app/context.hpp"

namespace nv {
namespace shell {
void setup_notifications(Context& ctx);   // click handling of native notifications
void setup_global_shortcut(Context& ctx);
void setup_double_tap(Context& ctx);
void setup_update_check(Context& ctx);    // the on-open check after its delay, or the skip line
}  // namespace shell
namespace files {
void restore_watched_folders(Context& ctx);
}  // namespace files
}  // namespace nv
