#pragma once
#include <string>

#include "platform/desktop_entries.hpp"

namespace nv::platform {

// One argument of a desktop entry's Exec line, quoted and escaped.
std::string exec_argument(const std::string& arg);

namespace linux_impl {

// The action as a desktop entry in $XDG_DATA_HOME/applications: file managers offer it under
// "Open With" for every file, and it starts this program with --kitebin-upload and the files.
class LinuxDesktopEntries final : public DesktopEntries {
 public:
  std::optional<std::filesystem::path> install_dir(const Settings& s) const override;
  std::string installed_name() const override;
  Result<std::filesystem::path> resource(const Settings& s) const override;
  Result<void> install(const std::filesystem::path& source, const std::filesystem::path& target,
                       const Settings& s) override;
  void refresh(const std::filesystem::path& dir) override;
};

}  // namespace linux_impl
}  // namespace nv::platform
