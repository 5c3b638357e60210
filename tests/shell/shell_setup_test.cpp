/*
 * Covers a tray hint that is shown once and remembered by a marker file, set-up steps that go on
 * when the tray fails, and the event hub that keeps events for a page not yet listening. The hint
 * tests write real files in a temporary folder, the set-up test runs all registered steps with a
 * stub tray, and the hub tests need only a callback that records deliveries.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/setup_steps.hpp"
#include "platform/event_hub.hpp"
#include "platform/tray.hpp"
#include "shell/setup.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

TEST(TrayHint, ShownOnceEverThenTheMarkerKeepsItAway) {
  TempDir dir;
  // Neither folder exists yet, so the first call has to create the whole path before it can write
  // the marker.
  auto config = dir.path() / "nested" / "io.quellmarch.desktop";
  std::vector<std::pair<std::string, std::string>> shown;
  auto notify = [&](const std::string& t, const std::string& b) { shown.emplace_back(t, b); };

  shell::show_tray_hint_once(config, notify);
  shell::show_tray_hint_once(config, notify);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Norvane is still running");
  EXPECT_NE(shown[0].second.find("Ctrl+Q"), std::string::npos);
  EXPECT_EQ(shown[0].second.find("⌘"), std::string::npos) << "Linux has no Command key";
  std::ifstream marker(config / "tray-hint-shown");
  std::string content((std::istreambuf_iterator<char>(marker)), {});
  EXPECT_EQ(content, "1");

  std::filesystem::remove(config / "tray-hint-shown");
  shell::show_tray_hint_once(config, notify);
  EXPECT_EQ(shown.size(), 2u) << "removing the marker shows the hint once more";
}

TEST(TrayHint, AnUnwritableMarkerShowsItAgainNextTime) {
  TempDir dir;
  auto config = dir.path() / "file-not-folder";
  std::ofstream(config) << "x";  // the folder cannot be created
  int shown = 0;
  shell::show_tray_hint_once(config, [&](const std::string&, const std::string&) { ++shown; });
  shell::show_tray_hint_once(config, [&](const std::string&, const std::string&) { ++shown; });
  EXPECT_EQ(shown, 2);
}

TEST(SetupApp, ATrayFailureIsLoggedAndTheOtherStepsRun) {
  TestContext t(false);
  t.settings.timeouts.cli_upload_delay = std::chrono::milliseconds(1);
  // A panel without a tray host, which a test cannot make of the real indicator.
  struct NoTrayHost : platform::Tray {
    // The text given here has to appear in the log line checked below, so change both together.
    Result<void> show() override { return Err("no watcher on the bus"); }
    void hint(const std::string&, const std::string&) override {}
  } tray;
  t.services.tray = &tray;
  SetupSteps steps;
  register_all_setup_steps(steps);
  testing::internal::CaptureStderr();
  steps.run_all(*t.ctx, {"/app", "--kitebin-upload", "a.txt"});
  auto log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Failed to setup system tray: no watcher on the bus"), std::string::npos) << log;
  EXPECT_NE(log.find("Initial launch with --kitebin-upload: 1 paths"), std::string::npos) << log;
  EXPECT_NE(log.find("Norvane Desktop ready"), std::string::npos) << log;
  // The upload is forwarded after a delay, so the test polls for up to 200 rounds of 5 ms and
  // drains the app in each.
  for (int i = 0; i < 200 && t.app.events_named("qm-kitebin-cli-upload").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.app.drain();
  }
  EXPECT_EQ(t.app.events_named("qm-kitebin-cli-upload").size(), 1u);
}

struct Delivered {
  std::vector<std::pair<std::string, std::string>> items;
  // The callback keeps `this`, so the object must stay in place and outlive the hub; the tests
  // declare it first.
  platform::EventHub::Deliver sink() {
    return [this](const std::string& e, const std::string& p) { items.emplace_back(e, p); };
  }
};

TEST(EventHub, KeepsEventsUntilThePageListensThenDeliversThemInOrder) {
  Delivered d;
  platform::EventHub hub(d.sink());
  hub.emit("qm-kitebin-cli-upload", R"(["a"])");
  hub.emit("qm-kitebin-cli-upload", R"(["b"])");
  hub.emit("other", "null");
  EXPECT_TRUE(d.items.empty());

  hub.listen("qm-kitebin-cli-upload");
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].second, R"(["a"])");
  EXPECT_EQ(d.items[1].second, R"(["b"])");
  // Listening releases the queue of the named event only; `other` still waits for its own
  // listener.
  EXPECT_EQ(hub.kept("other"), 1u);

  hub.emit("qm-kitebin-cli-upload", R"(["c"])");
  EXPECT_EQ(d.items.size(), 3u) << "once listened, events go straight through";
  hub.listen("qm-kitebin-cli-upload");
  EXPECT_EQ(d.items.size(), 3u) << "a second listener does not replay anything";
}

TEST(EventHub, ANewDocumentMustListenAgainAndTheKeptQueueIsBounded) {
  Delivered d;
  platform::EventHub hub(d.sink(), 3);
  hub.listen("x");
  // After a reset the hub no longer counts `x` as listened to, so the events below are kept again.
  // With room for 3, emitting 0 to 4 drops 0 and 1 and keeps 2, 3 and 4.
  hub.page_reset();
  for (int i = 0; i < 5; ++i) hub.emit("x", std::to_string(i));
  EXPECT_TRUE(d.items.empty());
  EXPECT_EQ(hub.kept("x"), 3u);
  hub.listen("x");
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0].second, "2") << "the oldest are dropped first";
}

}  // namespace
}  // namespace nv::test
