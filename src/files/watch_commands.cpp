#include "files/watch_commands.hpp"

#include <sys/stat.h>

#include "app/logging.hpp"
#include "files/watch_state.hpp"

namespace nv::files {

Result<Value> watch_folder(Context& ctx, const WatchedFolder& req) {
  struct stat st {};
  if (stat(req.path.c_str(), &st) != 0) return Err("Path does not exist: " + req.path);

  auto& state = watch_state(ctx);
  auto& list = state.folders;
  std::lock_guard list_lock(list.mutex);
  for (const auto& f : list.value)
    if (f.path == req.path) return Value("Already watching: " + req.path);

  auto& watcher = state.watcher;
  std::lock_guard watcher_lock(watcher.mutex);
  if (!watcher.value) {
    watcher.value = TRY(build_fs_watcher(ctx));
  }
  // A watcher made here stays on failure, watching nothing.
  if (auto r = watcher.value->watch(req.path, req.recursive); !r) return Err("Failed to watch path: " + r.error());
  // The list changes only once the file holds it: a folder the file lacks is gone at the next start.
  auto next = list.value;
  next.push_back(req);
  if (auto saved = save_watched_folders(watched_folders_persist_path(ctx.settings.home), next); !saved) {
    (void)watcher.value->unwatch(req.path);
    return Err(saved.error());
  }
  list.value = std::move(next);
  log().info("Watching folder: {}", escape_log_text(req.path));
  return Value("Now watching: " + req.path);
}

Result<Value> unwatch_folder(Context& ctx, const std::string& path) {
  auto& state = watch_state(ctx);
  auto& list = state.folders;
  std::lock_guard list_lock(list.mutex);
  auto next = list.value;
  std::erase_if(next, [&](const WatchedFolder& f) { return f.path == path; });
  // Saved first: a folder the file still holds stays listed and watched.
  TRY(save_watched_folders(watched_folders_persist_path(ctx.settings.home), next));
  list.value = std::move(next);
  std::unique_ptr<FolderWatcher> dropped;
  {
    std::lock_guard watcher_lock(state.watcher.mutex);
    if (state.watcher.value) (void)state.watcher.value->unwatch(path);
    if (list.value.empty()) dropped = std::move(state.watcher.value);
  }
  dropped.reset();  // joins the watcher's thread, outside its member's lock
  log().info("Stopped watching: {}", escape_log_text(path));
  return Value("Stopped watching: " + path);
}

Value get_watched_folders(Context& ctx) {
  Value out = Value::array();
  for (const auto& f : watch_state(ctx).folders.get()) out.push_back(f.path);
  return out;
}

}  // namespace nv::files
