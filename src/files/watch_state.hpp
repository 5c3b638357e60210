#pragma once
// What the watched folders keep while the app runs, in the shared state as this subsystem's own
// part. Lock order: the folders before the watcher, never the other way round; the watcher's
// own thread takes neither.
#include <memory>
#include <vector>

#include "app/context.hpp"
#include "files/folder_watcher.hpp"
#include "files/watched_folder.hpp"

namespace nv::files {

struct WatchState {
  Guarded<std::vector<WatchedFolder>> folders;
  Guarded<std::unique_ptr<FolderWatcher>> watcher;
  // Files between their first notice and their report: one report per file at a time.
  std::shared_ptr<SharedSet> in_flight = std::make_shared<SharedSet>();
};

inline WatchState& watch_state(Context& ctx) { return ctx.state.part<WatchState>(); }

}  // namespace nv::files
