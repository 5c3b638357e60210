#include "platform/linux/gui/render_node.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace nv::platform::linux_impl {

bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    // A node that cannot be opened (no access, no driver behind it) is no GPU for us either.
    int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

bool machine_has_gpu() {
  static const bool gpu = has_gpu_render_node();
  return gpu;
}

void prepare_painting() {
  // A value the user set stays.
  if (!machine_has_gpu()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace nv::platform::linux_impl
