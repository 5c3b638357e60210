#pragma once
#include <string>

namespace nv::platform::linux_impl {

inline constexpr const char* kBridgeHandler = "norvane";

// The page's `window.norvane`, carrying this launch's secret; injected into the app's own top
// frame only.
std::string bridge_script(const std::string& secret);

}  // namespace nv::platform::linux_impl
