/*
 * Sends plugin commands (links, file choosers, deep links, notifications, events) through the real
 * `dispatch` and checks both the reply and what reached the platform side. The fixture puts
 * pointers to recording or scripted doubles into the context's services before each test, and
 * `invoke` turns the callback-style command into a `Result` the test can wait for. Events go
 * through a real hub, whose deliveries are collected in the fixture. A test scripts the chooser's
 * answer before it invokes the command.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.hpp"
#include "platform/event_hub.hpp"
#include "platform/opener.hpp"
#include "platform/window.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Stand-ins for the desktop's own programs and choosers, which a test cannot drive.
struct RecordingOpener : platform::Opener {
  // Stays empty when a link is refused before the opener is reached, which a failed reply alone
  // would not show.
  std::vector<std::string> opened;
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  Result<platform::Revealed> reveal(const std::string&) override { return platform::Revealed::InFileManager; }
};

struct ScriptedDialogs : platform::Dialogs {
  // Nullopt, the default, plays a user who cancels. An answer stays until a test changes it, so
  // one list can serve several calls.
  std::optional<std::vector<std::string>> open_answer;
  std::optional<std::string> save_answer;
  platform::OpenDialogOptions last_open;
  platform::SaveDialogOptions last_save;
  std::optional<std::vector<std::string>> open(const platform::OpenDialogOptions& o) override {
    last_open = o;
    return open_answer;
  }
  std::optional<std::string> save(const platform::SaveDialogOptions& o) override {
    last_save = o;
    return save_answer;
  }
};

// The window's part that a test can run for real: its event hub.
struct HubWindow : platform::WindowControl {
  platform::EventHub& hub;
  explicit HubWindow(platform::EventHub& h) : hub(h) {}
  void start_dragging() override {}
  void toggle_maximize() override {}
  uint64_t listen(const std::string& event) override { return hub.listen(event); }
  void unlisten(const std::string& event, uint64_t id) override { hub.unlisten(event, id); }
};

// Members are built in the order written and destroyed in reverse: `delivered` exists before the
// callback in `hub` can append to it, and `hub` exists before `window` binds a reference to it.
// Keep that order when adding members.
struct PlatformFixture : testing::Test {
  TestContext t{false};
  RecordingOpener opener;
  ScriptedDialogs dialogs;
  std::vector<std::pair<std::string, std::string>> delivered;
  platform::EventHub hub{[this](const std::string& e, const std::string& p) { delivered.emplace_back(e, p); }};
  HubWindow window{hub};

  void SetUp() override {
    t.state.launch_links = {"norvane://kitebin/upload?paths=a"};
    t.services.opener = &opener;
    t.services.dialogs = &dialogs;
    t.services.window = &window;
  }

  Result<Value> invoke(const std::string& command, const Value& args = Value::object(),
                       const std::string& window_label = "main") {
    // The callback shares ownership of the promise, so a reply that arrives after the five-second
    // limit still has a live object to fill although this method has returned. A command must
    // reply once: a second `set_value` would throw.
    auto answer = std::make_shared<std::promise<Result<Value>>>();
    auto f = answer->get_future();
    dispatch(t.commands, *t.ctx,
             Invocation{command, args, [answer](Result<Value> r) { answer->set_value(std::move(r)); }, window_label});
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Err("no answer");
    return f.get();
  }
};

struct OpenCase {
  std::string label;
  std::string url;
  bool opens;
};

// `PlatformFixture` already derives from `testing::Test`, so only the parameter interface is
// added; `TestWithParam` would bring in a second `Test` base.
class ShellOpen : public PlatformFixture, public testing::WithParamInterface<OpenCase> {};

TEST_P(ShellOpen, OnlyWebAndMailLinksLeaveTheApp) {
  auto r = invoke("plugin:shell|open", Value{{"path", GetParam().url}});
  EXPECT_EQ(r.ok(), GetParam().opens) << (r ? "" : r.error());
  EXPECT_EQ(opener.opened.size(), GetParam().opens ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellOpen,
    testing::Values(OpenCase{"https", "https://norvane.app/t/x", true},
                    OpenCase{"http upper case", "HTTP://example.com", true},
                    OpenCase{"mailto", "mailto:team@example.com", true}, OpenCase{"file", "file:///etc/passwd", false},
                    OpenCase{"local path", "/usr/bin/xterm", false}, OpenCase{"option lookalike", "--help", false},
                    OpenCase{"javascript", "javascript:alert(1)", false}, OpenCase{"bare scheme", "https://", false},
                    OpenCase{"app scheme", "norvane://auth/callback", false}),
    NV_CASE_NAMES(label));

// One scripted list of two paths gives the string "/home/u/a.txt" without `multiple` and the whole
// list with it. A cancelled chooser is a successful reply holding null, not an error.
TEST_F(PlatformFixture, OpenDialogAnswersOnePathAListOrNull) {
  dialogs.open_answer = std::vector<std::string>{"/home/u/a.txt", "/home/u/b.txt"};
  auto one = invoke("plugin:dialog|open", Value{{"options", {{"title", "Pick"}}}});
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(*one, Value("/home/u/a.txt"));
  EXPECT_EQ(dialogs.last_open.title, "Pick");

  auto many = invoke("plugin:dialog|open", Value{{"options", {{"multiple", true}, {"directory", false}}}});
  EXPECT_EQ(dump(*many), R"(["/home/u/a.txt","/home/u/b.txt"])");

  dialogs.open_answer.reset();
  auto cancelled = invoke("plugin:dialog|open", Value{{"options", {{"directory", true}}}});
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_TRUE(dialogs.last_open.directory);

  // The chooser's answer is still nullopt here, so options accepted by mistake would come back as
  // a successful null.
  auto bad = invoke("plugin:dialog|open", Value{{"options", {{"multiple", "yes"}}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `options` for command `open`: multiple: ", 0), 0u) << bad.error();
}

TEST_F(PlatformFixture, SaveDialogPassesNameAndFilters) {
  dialogs.save_answer = "/home/u/tasks.csv";
  // After `filters` the outer braces make an array and the next pair the one object in it. With
  // one pair fewer the command would get an object in place of a list.
  auto r = invoke("plugin:dialog|save",
                  Value{{"options",
                         {{"defaultPath", "tasks.csv"}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Value("/home/u/tasks.csv"));
  EXPECT_EQ(dialogs.last_save.default_path, "tasks.csv");
  ASSERT_EQ(dialogs.last_save.filters.size(), 1u);
  EXPECT_EQ(dialogs.last_save.filters[0].extensions, std::vector<std::string>{"csv"});
}

TEST_F(PlatformFixture, GrantedCommandsAnswerAndTheRestAreRefusedOrUnsupported) {
  EXPECT_EQ(dump(*invoke("plugin:deep-link|get_current")), R"(["norvane://kitebin/upload?paths=a"])");
  EXPECT_EQ(*invoke("plugin:notification|is_permission_granted"), Value(true));

  auto clipboard = invoke("plugin:clipboard-manager|read_text");
  ASSERT_FALSE(clipboard.ok());
  EXPECT_EQ(clipboard.error(), "clipboard-manager.read_text not allowed");
  // The same command succeeded above from "main", so the window label alone causes this failure.
  auto other_window = invoke("plugin:deep-link|get_current", Value::object(), "other");
  EXPECT_FALSE(other_window.ok());
  auto unsupported = invoke("plugin:os|platform");
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error(), "plugin:os|platform is not supported on this platform");
  auto own = invoke("get_app_info");
  EXPECT_TRUE(own.ok()) << "the program's own commands need no grant";
}

TEST_F(PlatformFixture, ListeningHandsOverTheEventsKeptForThePage) {
  // No one listens yet, so the hub keeps this event, and the `listen` command below hands it over
  // before its reply is seen here.
  hub.emit("qm-kitebin-cli-upload", R"(["/tmp/a"])");
  auto id = invoke("plugin:event|listen", Value{{"event", "qm-kitebin-cli-upload"}, {"handler", 1}});
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_TRUE(id->is_number_unsigned());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second, R"(["/tmp/a"])");
  EXPECT_TRUE(invoke("plugin:event|unlisten", Value{{"event", "qm-kitebin-cli-upload"}, {"eventId", *id}}).ok());
  auto bad = invoke("plugin:event|listen", Value::object());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `event` for command `listen`: command listen missing required key event");
}

}  // namespace
}  // namespace nv::test
