/*
 * Hands out the window's icons as spans over bytes linked into the program, so the image data is
 * neither read from disk nor copied.
 */
#include "platform/linux/gui/window_icons.hpp"

extern "C" {
// Each _end symbol serves only as an address, one past its image's last byte; the span's length is
// the distance between the two.
extern const unsigned char nv_window_icon_32[], nv_window_icon_32_end[];
extern const unsigned char nv_window_icon_128[], nv_window_icon_128_end[];
extern const unsigned char nv_window_icon_256[], nv_window_icon_256_end[];
}

namespace nv::platform::linux_impl {

std::vector<std::span<const unsigned char>> window_icon_pngs() {
  return {{nv_window_icon_32, nv_window_icon_32_end},
          {nv_window_icon_128, nv_window_icon_128_end},
          {nv_window_icon_256, nv_window_icon_256_end}};
}

}  // namespace nv::platform::linux_impl
