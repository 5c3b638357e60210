#pragma once
#include <memory>
#include <string>

#include "app/result.hpp"
#include "platform/file_watcher.hpp"

namespace nv {
struct Context;
}

namespace nv::files {

// The folder watcher of the watched folders: watches paths and reports new files.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  virtual Result<void> watch(const std::string& path, bool recursive) = 0;
  virtual Result<void> unwatch(const std::string& path) = 0;
  // Waits until the trees handed to watch() have been walked (tests).
  virtual void wait_idle() {}
};

inline constexpr const char* kFileDetectedEvent = "folder-watcher-file-detected";

// A watcher on the platform's file-event service that reports each new, finished, non-empty
// file with `folder-watcher-file-detected`; "Failed to create watcher: {}" otherwise.
// It shares the context's in-flight set and must not outlive the context's app and runtime.
Result<std::unique_ptr<FolderWatcher>> build_fs_watcher(Context& ctx, platform::FileWatcherOptions options = {});

// Name rules of the watcher: hidden names and partial-download or editor files are skipped.
bool is_skipped_name(const std::string& name);

}  // namespace nv::files
