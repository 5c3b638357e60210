#include "app/setup_steps.hpp"

namespace nv::files {
// Filled in with the folder watcher.
void restore_watched_folders(Context&) {}
}  // namespace nv::files
