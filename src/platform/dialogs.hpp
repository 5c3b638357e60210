#pragma once
// The page's native file choosers. Called on the main thread; the answer comes back on the
// main thread once the user has chosen or cancelled (nullopt).
#include <functional>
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
  virtual void open(const OpenDialogOptions& options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace nv::platform
