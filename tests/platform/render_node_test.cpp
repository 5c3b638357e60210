// Whether the window's page gets GL compositing: only when a GPU render node can be opened.
#include "platform/linux/gui/render_node.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using platform::linux_impl::has_gpu_render_node;

struct Case {
  const char* what;
  std::vector<std::string> files;  // created as plain files
  std::vector<std::string> dirs;   // created as folders (they cannot be opened for writing)
  bool gpu;
};

TEST(RenderNode, OnlyAnOpenableRenderNodeCountsAsAGpu) {
  const Case cases[] = {
      {"no nodes at all", {}, {}, false},
      {"a display node without a render node", {"card0"}, {}, false},
      {"a render node", {"renderD128"}, {}, true},
      {"a render node beside a display node", {"card0", "renderD129"}, {}, true},
      {"a render node that cannot be opened", {"card0"}, {"renderD128"}, false},
  };
  for (const Case& c : cases) {
    char pattern[] = "/tmp/nv-dri-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    for (const auto& f : c.files) std::ofstream(dir / f).put('\0');
    for (const auto& d : c.dirs) fs::create_directory(dir / d);
    EXPECT_EQ(has_gpu_render_node(dir), c.gpu) << c.what;
    fs::remove_all(dir);
  }
  EXPECT_FALSE(has_gpu_render_node("/nonexistent/dri")) << "a machine without the folder";
}

}  // namespace
}  // namespace nv::test
