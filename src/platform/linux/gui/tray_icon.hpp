#pragma once
#include <span>

namespace nv::platform::linux_impl {

// The tray's own image (grey and alpha), kept inside the program: resources/icons/tray.png.
std::span<const unsigned char> tray_icon_png();

}  // namespace nv::platform::linux_impl
