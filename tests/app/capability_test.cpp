/*
 * Checks which platform calls the app's page may make. The table-driven test and the count test
 * build the app context from the embedded assets and examine its permissions directly. The last
 * test sends calls through a TestContext, to see that a granted call reaches its service and a
 * refused one comes back as an error text.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct GateCase {
  const char* command;
  const char* window;
  bool allowed;
};

class CapabilityGate : public ::testing::TestWithParam<GateCase> {};

// A grant depends on the window as well as the command: plugin:dialog|open is allowed from main
// and refused from other.
TEST_P(CapabilityGate, GrantsWhatThePageUsesAndNothingElse) {
  auto ctx = build_app_context(AssetTable::embedded());
  auto& c = GetParam();
  EXPECT_EQ(ctx->config.is_permitted(c.window, c.command), c.allowed) << c.command << " from " << c.window;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapabilityGate,
    ::testing::Values(GateCase{"plugin:dialog|open", "main", true}, GateCase{"plugin:dialog|save", "main", true},
                      GateCase{"plugin:shell|open", "main", true}, GateCase{"plugin:event|listen", "main", true},
                      GateCase{"plugin:event|unlisten", "main", true},
                      GateCase{"plugin:notification|is_permission_granted", "main", true},
                      GateCase{"plugin:deep-link|get_current", "main", true},
                      GateCase{"plugin:window|start_dragging", "main", true},
                      GateCase{"plugin:window|internal_toggle_maximize", "main", true},
                      GateCase{"plugin:clipboard-manager|read_text", "main", false},
                      GateCase{"plugin:clipboard-manager|write_text", "main", false},
                      GateCase{"plugin:global-shortcut|register", "main", false},
                      GateCase{"plugin:shell|execute", "main", false}, GateCase{"plugin:fs|write_file", "main", false},
                      GateCase{"plugin:window|set_size", "main", false},
                      GateCase{"plugin:dialog|open", "other", false}),
    [](const auto& info) {
      // The window is part of the test name because plugin:dialog|open appears twice in the table.
      return ::nv::test::case_name(std::string(info.param.command) + "_" + info.param.window, info.index);
    });

TEST(CapabilityGate, ResolvesToOneEntryPerGrantedCommand) {
  auto ctx = build_app_context(AssetTable::embedded());
  // An exact count, so a grant added or removed anywhere has to be matched here on purpose.
  EXPECT_EQ(ctx->config.permissions.size(), 132u);
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  for (auto p : ctx->config.permissions) EXPECT_EQ(p.rfind("plugin:", 0), 0u) << p;
}

TEST(CapabilityGate, RefusedPlatformCallsFailAndOwnCommandsAreNeverGated) {
  TestContext t(false);
  // The user's choice, which a test cannot make in a real chooser.
  struct Picked : platform::Dialogs {
    // The chooser returns a list even for one file; the command is expected to answer with the
    // bare string, as the check below shows.
    std::optional<std::vector<std::string>> open(const platform::OpenDialogOptions&) override {
      return std::vector<std::string>{"picked"};
    }
    std::optional<std::string> save(const platform::SaveDialogOptions&) override { return std::nullopt; }
  } dialogs;
  t.services.dialogs = &dialogs;
  auto run = [&](const std::string& name) { return t.call(name); };
  EXPECT_EQ(run("plugin:dialog|open").value(), Value("picked"));
  // The refusal text names the plugin and the command joined by a dot, without the plugin: prefix.
  EXPECT_EQ(run("plugin:clipboard-manager|read_text").error(), "clipboard-manager.read_text not allowed");
  EXPECT_EQ(run("plugin:global-shortcut|register").error(), "global-shortcut.register not allowed");
  // A different failure from a refusal: the text repeats the full command name and says it is
  // unsupported.
  EXPECT_EQ(run("plugin:os|platform").error(), "plugin:os|platform is not supported on this platform");
  // Carries no plugin: prefix, so it has no entry among the permissions and must still run.
  EXPECT_TRUE(run("get_app_info").ok());
}

}  // namespace
}  // namespace nv::test
