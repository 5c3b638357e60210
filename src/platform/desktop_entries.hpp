#pragma once
// The file-manager action that hands selected files to the app: where it lives for the user,
// the template it is made from, and how the desktop learns that it changed.
#include <filesystem>
#include <optional>
#include <string>

#include "app/result.hpp"
#include "app/settings.hpp"

namespace nv::platform {

class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;
  // The user's folder of actions; nothing when neither it nor the home folder is known.
  virtual std::optional<std::filesystem::path> install_dir(const Settings& s) const = 0;
  virtual std::string installed_name() const = 0;
  // The action's template among the program's resources, or why it cannot be located.
  virtual Result<std::filesystem::path> resource(const Settings& s) const = 0;
  // Makes the action at `target` from the template, calling this program.
  virtual Result<void> install(const std::filesystem::path& source, const std::filesystem::path& target,
                               const Settings& s) = 0;
  // Tells the desktop the folder changed; waits for it, and its failures are the desktop's.
  virtual void refresh(const std::filesystem::path& dir) = 0;
};

}  // namespace nv::platform
