#pragma once
#include <span>
#include <vector>

namespace nv::platform::linux_impl {

// The window's icon in the sizes the desktop picks from (32, 128 and 256 pixels), as PNG bytes:
// resources/icons/norvane-desktop-<size>.png, kept inside the program.
std::vector<std::span<const unsigned char>> window_icon_pngs();

}  // namespace nv::platform::linux_impl
