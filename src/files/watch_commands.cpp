#include "files/watch_commands.hpp"

#include <sys/stat.h>

#include "app/logging.hpp"
#include "files/watch_state.hpp"

namespace nv::files {

Result<Value> watch_folder(Context& ctx, const WatchedFolder& req) {
  struct stat st{};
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
  list.value.push_back(req);
  save_watched_folders(watched_folders_persist_path(ctx.settings.home), list.value);
  log().info("Watching folder: {}", escape_log_text(req.path));
  return Value("Now watching: " + req.path);
}

Result<Value> unwatch_folder(Context& ctx, const std::string& path) {
  auto& state = watch_state(ctx);
  {
    std::lock_guard watcher_lock(state.watcher.mutex);
    if (state.watcher.value) (void)state.watcher.value->unwatch(path);
  }
  auto& list = state.folders;
  std::lock_guard list_lock(list.mutex);
  std::erase_if(list.value, [&](const WatchedFolder& f) { return f.path == path; });
  if (list.value.empty()) {
    std::unique_ptr<FolderWatcher> dropped;
    {
      std::lock_guard watcher_lock(state.watcher.mutex);
      dropped = std::move(state.watcher.value);
    }
    dropped.reset();  // joins the watcher's thread, outside its member's lock
  }
  save_watched_folders(watched_folders_persist_path(ctx.settings.home), list.value);
  log().info("Stopped watching: {}", escape_log_text(path));
  return Value("Stopped watching: " + path);
}

Value get_watched_folders(Context& ctx) {
  Value out = Value::array();
  for (const auto& f : watch_state(ctx).folders.get()) out.push_back(f.path);
  return out;
}

}  // namespace nv::files
