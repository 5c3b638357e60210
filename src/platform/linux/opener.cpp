#include "platform/linux/opener.hpp"

#include <filesystem>

#include "platform/linux/process.hpp"

namespace nv::platform::linux_impl {

Result<void> XdgOpener::open(const std::string& path_or_url) { return spawn_detached({"xdg-open", path_or_url}); }

Result<void> XdgOpener::reveal(const std::string& path) {
  std::string uri = "file://" + std::filesystem::absolute(path).string();
  auto r = spawn_detached({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                           "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                           "['" + uri + "']", ""});
  if (r) return r;
  return spawn_detached({"xdg-open", std::filesystem::path(path).parent_path().string()});
}

}  // namespace nv::platform::linux_impl
