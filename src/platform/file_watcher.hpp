#pragma once
// Change notifications for watched folders, from the platform's file-event service.
// The watcher runs its own thread and calls the handler there, one notice at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/result.hpp"

namespace nv::platform {

enum class FileNoticeKind {
  Created,  // a new entry (also one copied or saved into the folder)
  MovedIn,  // an entry renamed or moved to this name
  Written,  // data was written to the file
  Closed,   // the file was closed after being opened for writing
  Error,    // the service reports a problem; `error` says which
  Lost,     // notices were lost (too many at once); `error` says so, and a look again follows
  Found,    // a file changed since just before the loss, found by that look: new, or one seen already
};

struct FileNotice {
  FileNoticeKind kind = FileNoticeKind::Created;
  // Spelled under the watched folder it was seen through ("/a/" watched gives "/a/x").
  std::string path;
  // Real paths of the watched folders that cover the entry's folder.
  std::vector<std::string> roots;
  std::string error;
};

using FileNoticeHandler = std::function<void(const FileNotice&)>;

struct FileWatcherOptions {
  // How long watch() may walk a recursive tree before leaving the rest to the watcher's
  // thread, so a huge tree cannot hold up the caller (the main thread).
  std::chrono::milliseconds walk_budget{100};
  // A cap of our own below the kernel's limit on watches (0: the kernel's alone).
  size_t watch_limit = 0;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Each spelling of a folder is its own entry; entries naming one folder share its watch.
  virtual Result<void> watch(const std::string& path, bool recursive) = 0;
  virtual Result<void> unwatch(const std::string& path) = 0;
  // Blocks until the watcher's thread has finished walking every tree handed to it so far and
  // has handed out what it read (tests; a new subfolder's scan counts too).
  virtual void wait_idle() = 0;
};

class FileWatchers {
 public:
  virtual ~FileWatchers() = default;
  // A watcher of its own; a failure carries the service's reason.
  virtual Result<std::unique_ptr<FileWatcher>> create(FileNoticeHandler handler, FileWatcherOptions options = {}) = 0;
};

}  // namespace nv::platform
