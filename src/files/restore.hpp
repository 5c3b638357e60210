#pragma once
// Start-up: the saved folders are read and watched again. A folder that is gone or cannot be
// watched is dropped and the shortened list saved; with no watcher, nothing is restored.
#include "app/context.hpp"

namespace nv::files {

// The list saved by an earlier run becomes the list of this one.
void load_saved_folders(Context& ctx);
void restore_watched_folders(Context& ctx);

}  // namespace nv::files
