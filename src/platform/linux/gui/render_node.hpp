#pragma once

#include <filesystem>

namespace nv::platform::linux_impl {

// Whether the machine has a GPU the web view's compositing can use: a DRM render node
// (renderD*) under `dri_dir` that this process can open. Without one, GL is Mesa's software
// rasteriser, which does on the CPU what the web view's own CPU painting does, at the price of a
// compiler, its threads and its buffers in every process that draws.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// The answer for this machine, looked up once.
bool machine_has_gpu();

// Before GTK and WebKit start, while the process has one thread (it may set the environment):
// without a GPU, WebKit's DMA-BUF renderer is turned off, since its probe alone starts the
// software rasteriser on the main thread (about 100 ms of the start). The web view's own
// processes inherit it, as does anything the app launches, which runs on the same GPU-less machine.
void prepare_painting();

}  // namespace nv::platform::linux_impl
