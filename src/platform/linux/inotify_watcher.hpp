#pragma once
#include "platform/file_watcher.hpp"

namespace nv::platform::linux_impl {

// Watchers on inotify, each with its own descriptor and thread.
class InotifyWatchers final : public FileWatchers {
 public:
  Result<std::unique_ptr<FileWatcher>> create(FileNoticeHandler handler, FileWatcherOptions options = {}) override;
};

}  // namespace nv::platform::linux_impl
