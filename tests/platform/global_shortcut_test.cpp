/*
 * Presses keys with xdotool on a private X display and checks that the registered shortcut reaches
 * the app as one event without a request to show the window. The other tests cover the accelerator
 * text handed to GTK and the error when no shortcut service is set. The display has to be opened
 * before the shortcuts are registered, and the main loop must run before the app is drained and
 * its events are read.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk_test_display.hpp"
#include "platform/linux/gui/keybinder_shortcuts.hpp"
#include "shell/global_shortcut.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using namespace std::chrono_literals;
using platform::linux_impl::KeybinderShortcuts;

TEST(GlobalShortcut, SuperShiftCSendsQuickInvokeOncePerPressWithoutRaisingTheWindow) {
  auto& display = gtk_display();
  TestContext t(false);
  KeybinderShortcuts shortcuts;
  t.services.global_shortcuts = &shortcuts;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shell::setup_global_shortcuts(*t.ctx).ok());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Global shortcuts registered"), std::string::npos);

  // The key is pressed and released: only the press counts.
  display.run({"xdotool", "key", "super+shift+c"});
  pump_main_loop(300ms);
  t.app.drain();
  auto events = t.app.events_named("quick-invoke");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].second.is_null());
  EXPECT_EQ(t.app.show_requests(), 0);

  display.run({"xdotool", "key", "ctrl+shift+c"});
  pump_main_loop(200ms);
  t.app.drain();
  // Earlier events stay on record, so the count remains at the one from the first press.
  EXPECT_EQ(t.app.events_named("quick-invoke").size(), 1u) << "the terminals' copy key is left alone";

  auto again = shortcuts.register_shortcut(shell::kQuickInvokeAccelerator, [] {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "the shortcut Super+Shift+C is already registered");
}

// CmdOrCtrl becomes Super here, not Control. An unknown modifier or a missing key gives an empty
// string instead of a partial accelerator.
TEST(GlobalShortcut, AcceleratorsReadAsGtkWritesThem) {
  gtk_display();
  EXPECT_EQ(KeybinderShortcuts::to_gtk_accelerator("Super+Shift+C"), "<Super><Shift>c");
  EXPECT_EQ(KeybinderShortcuts::to_gtk_accelerator("CmdOrCtrl+Alt+K"), "<Super><Alt>k");
  EXPECT_EQ(KeybinderShortcuts::to_gtk_accelerator("Hyperdrive+C"), "");
  EXPECT_EQ(KeybinderShortcuts::to_gtk_accelerator("Shift+"), "");
}

TEST(GlobalShortcut, WithoutAServiceTheSetUpSaysWhy) {
  TestContext t(false);
  auto r = shell::setup_global_shortcuts(*t.ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no global shortcut service on this system");
}

}  // namespace
}  // namespace nv::test
