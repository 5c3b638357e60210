#pragma once
#include <string>

#include "app/result.hpp"

namespace nv::files {

// The folder watcher of the watched folders: watches paths and reports new files.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  virtual Result<void> watch(const std::string& path, bool recursive) = 0;
  virtual Result<void> unwatch(const std::string& path) = 0;
};

}  // namespace nv::files
