#pragma once

#include <filesystem>

namespace nv::platform::linux_impl {

// Whether the machine has a GPU the web view's compositing can use: a DRM render node
// (renderD*) under `dri_dir` that this process can open. Without one, GL is Mesa's software
// rasteriser, which does on the CPU what the web view's own CPU painting does, at the price of a
// compiler and its buffers in every process that draws.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace nv::platform::linux_impl
