#pragma once
// The page's native file choosers. Each call blocks the calling worker until the user has
// chosen or cancelled (nullopt); never call them from the main thread.
#include <optional>
#include <string>
#include <vector>

namespace nv::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "csv", "json"
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a proposed name, or a path with one
  std::vector<FileFilter> filters;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::vector<std::string>> open(const OpenDialogOptions& options) = 0;
  virtual std::optional<std::string> save(const SaveDialogOptions& options) = 0;
};

}  // namespace nv::platform
