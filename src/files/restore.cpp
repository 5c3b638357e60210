// Start-up: the saved folders are watched again. A folder that is gone or cannot be watched
// is dropped and the shortened list saved; with no watcher, nothing is restored.
#include <sys/stat.h>

#include "app/logging.hpp"
#include "app/setup_steps.hpp"
#include "files/folder_watcher.hpp"
#include "files/watched_folder.hpp"

namespace nv::files {

void restore_watched_folders(Context& ctx) {
  auto saved = ctx.state.watched_folders.get();
  if (saved.empty()) return;
  auto built = build_fs_watcher(ctx);
  if (!built) {
    log().error("Failed to restore folder watcher: {}", built.error());
    return;
  }
  auto watcher = std::move(*built);
  std::vector<WatchedFolder> kept;
  for (const auto& f : saved) {
    struct stat st{};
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
  std::unique_ptr<FolderWatcher> replaced;
  {
    std::lock_guard lock(ctx.state.fs_watcher.mutex);
    replaced = std::exchange(ctx.state.fs_watcher.value, std::move(watcher));
  }
  replaced.reset();
  if (kept.size() != saved.size()) {
    ctx.state.watched_folders.set(kept);
    save_watched_folders(watched_folders_persist_path(ctx.settings.home), kept);
  }
}

}  // namespace nv::files
