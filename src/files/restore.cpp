/*
 * Brings the watched folders back in two steps that must run in this order: the first fills the
 * shared list from the state file, the second reads that list and builds a watcher for it. The new
 * watcher is filled while still local and enters the shared state only once every folder has been
 * tried.
 */
#include "files/restore.hpp"

#include <sys/stat.h>

#include "app/logging.hpp"
#include "files/watch_state.hpp"

namespace nv::files {

void load_saved_folders(Context& ctx) {
  watch_state(ctx).folders.set(load_watched_folders(watched_folders_persist_path(ctx.settings.home)));
}

void restore_watched_folders(Context& ctx) {
  auto& state = watch_state(ctx);
  auto saved = state.folders.get();
  if (saved.empty()) return;
  // A failed build returns before the list or the file changes, so the next start can try the same
  // folders again.
  auto built = build_fs_watcher(ctx);
  if (!built) {
    log().error("Failed to restore folder watcher: {}", built.error());
    return;
  }
  auto watcher = std::move(*built);
  std::vector<WatchedFolder> kept;
  for (const auto& f : saved) {
    struct stat st {};
    if (stat(f.path.c_str(), &st) != 0) {
      log().warn("Persisted watch path no longer exists, skipping: {}", escape_log_text(f.path));
      continue;
    }
    if (auto r = watcher->watch(f.path, f.recursive); !r) {
      log().warn("Could not re-watch {}: {}", escape_log_text(f.path), r.error());
      continue;
    }
    kept.push_back(f);
    log().info("Restored watcher for: {}", escape_log_text(f.path));
  }
  // Swapped out under the lock but destroyed after it, because destruction joins the old watcher's
  // thread.
  std::unique_ptr<FolderWatcher> replaced;
  {
    std::lock_guard lock(state.watcher.mutex);
    replaced = std::exchange(state.watcher.value, std::move(watcher));
  }
  replaced.reset();
  if (kept.size() != saved.size()) {
    state.folders.set(kept);
    if (auto saved = save_watched_folders(watched_folders_persist_path(ctx.settings.home), kept); !saved)
      log().warn("{}", saved.error());
  }
}

}  // namespace nv::files
