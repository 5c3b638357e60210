/*
 * Checks the double tap of Control at two levels. The table feeds written key sequences with
 * made-up times to the step function, so no test there waits for a clock. The display tests send
 * keys with xdotool to a private X server and follow them through the listener to the app's
 * events. There the key source must be set in the services before start() is called, and it must
 * stop before the context it reports to goes away.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/linux/xinput_key_source.hpp"
#include "shell/double_ctrl.hpp"
#include "support/private_display.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using namespace std::chrono_literals;
using platform::KeyClass;
namespace dc = shell::double_ctrl;

// A sequence reads "C+0 C-40 C+250": key (C left Control, R right Control, S Shift, A the
// letter a), "+" press or "-" release, then the time in milliseconds.
struct TapCase {
  std::string label;
  std::string keys;
  std::string triggers;  // the times at which a double tap completes, space-separated
};

// Keeps one state for the whole sequence, so each step depends on those before it, and returns the
// times of the steps that reported a double tap.
std::string run_sequence(const std::string& keys) {
  dc::DoubleCtrlState state;
  // Any fixed start serves, because each key time is an offset from it.
  const auto t0 = dc::Clock::time_point{} + 1000h;
  std::istringstream in(keys);
  std::string token, fired;
  while (in >> token) {
    KeyClass key = token[0] == 'C'   ? KeyClass::ControlLeft
                   : token[0] == 'R' ? KeyClass::ControlRight
                   : token[0] == 'S' ? KeyClass::Modifier
                                     : KeyClass::Other;
    const bool pressed = token[1] == '+';
    // Skips the key and the sign, so "C-40" is a release at 40 ms, not at minus 40.
    const auto ms = std::stoll(token.substr(2));
    if (dc::step(state, key, pressed, t0 + std::chrono::milliseconds(ms)))
      fired += (fired.empty() ? "" : " ") + token.substr(2);
  }
  return fired;
}

class DoubleTap : public testing::TestWithParam<TapCase> {};

TEST_P(DoubleTap, Recognises) { EXPECT_EQ(run_sequence(GetParam().keys), GetParam().triggers); }

// A second press 399 ms after the first completes the gesture, and one at 400 does not but counts
// as a new first press, which is why 700 then fires. A completed pair is used up: of presses at 0,
// 100, 200 and 300, those at 100 and 300 fire. Another key pressed between the taps or during one
// cancels it, while a mere release of another key does not. Either Control key may make either
// tap. A press dated before the previous one counts as a gap of zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DoubleTap,
    testing::Values(TapCase{"two taps 250 ms apart", "C+0 C-40 C+250 C-290", "250"},
                    TapCase{"399 ms apart", "C+0 C-40 C+399", "399"},
                    TapCase{"400 ms apart re-arms", "C+0 C-40 C+400 C-440 C+700", "700"},
                    TapCase{"a key between", "C+0 C-40 A+100 A-120 C+200", ""},
                    TapCase{"shift tapped between", "C+0 C-40 S+100 S-150 C+300", ""},
                    TapCase{"shift while control held", "C+0 S+50 C-80 S-90 C+300", ""},
                    TapCase{"three taps trigger once", "C+0 C-30 C+100 C-130 C+200 C-230", "100"},
                    TapCase{"four taps trigger twice", "C+0 C-30 C+100 C-130 C+200 C-230 C+300", "100 300"},
                    TapCase{"held control repeats nothing", "C+0 C+30 C+60 C+90 C+120 C-150", ""},
                    TapCase{"duplicate release ignored", "C+0 C-40 C-45 C+250", "250"},
                    TapCase{"left then right control", "C+0 C-40 R+200", "200"},
                    TapCase{"right joins held left", "C+0 R+50 R-80 C-90 C+200", ""},
                    TapCase{"a key release alone changes nothing", "A+0 C+10 C-40 A-60 C+200", "200"},
                    TapCase{"clock going backwards counts as zero", "C+500 C-510 C+100", "100"},
                    TapCase{"a release first", "C-0 C+100 C-120 C+300", "300"}),
    NV_CASE_NAMES(label));

// Both gestures end to end: xdotool on an X server of the test's own, the real listener.
class DoubleTapOnDisplay : public testing::Test {
 protected:
  void SetUp() override {
    t.services.key_events = &source;
    dc::start(*t.ctx);
  }
  // Ends the listener while the context is still whole, before any member is destroyed.
  void TearDown() override { source.stop(); }
  int taps() { return static_cast<int>(t.app.events_named("navigate-to-quick-chat").size()); }

  // The order of these members matters: the source needs the display's name when it is built, and
  // in reverse order it is destroyed first, ahead of the context and the X server.
  PrivateDisplay display;
  TestContext t{false};
  platform::linux_impl::XInputKeySource source{display.name()};
};

TEST_F(DoubleTapOnDisplay, TwoControlTapsShowTheWindowAndOpenQuickChat) {
  display.run({"xdotool", "key", "Control_L", "Control_L"});
  // Keys arrive through another process and the listener, so the test polls for up to two seconds
  // (200 times 10 ms) and goes on at the first event.
  for (int i = 0; i < 200 && taps() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(taps(), 1);
  EXPECT_TRUE(t.app.events_named("navigate-to-quick-chat")[0].second.is_null());
  EXPECT_EQ(t.app.show_requests(), 1);
}

TEST_F(DoubleTapOnDisplay, ALetterBetweenTheTapsDoesNothing) {
  display.run({"xdotool", "key", "Control_L", "a", "Control_L"});
  // Nothing signals that an event will not come, so this waits a fixed time and then drains the
  // app before counting.
  std::this_thread::sleep_for(300ms);
  t.app.drain();
  EXPECT_EQ(taps(), 0);
  EXPECT_EQ(t.app.show_requests(), 0);
}

// The iterator's own descriptor for the folder is counted too. It adds the same one to each call,
// so comparisons between calls hold.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The listener's own display connection (and its wake-up pipe) close when it stops, whether by
// stop() or by going away, and a stopped listener starts again.
TEST(DoubleTapListener, ClosesItsDisplayConnectionWhenItEnds) {
  PrivateDisplay display;
  // Taken once the X server is up, so that descriptors held for it are part of the baseline.
  const size_t before = open_descriptors();
  {
    platform::linux_impl::XInputKeySource source{display.name()};
    // The second round shows that a stopped listener can start again and leaves nothing open that
    // time either.
    for (int round = 0; round < 2; ++round) {
      auto started = source.start([](platform::KeyClass, bool) {});
      ASSERT_TRUE(started.ok()) << "round " << round << ": " << started.error();
      EXPECT_GE(open_descriptors(), before + 3);  // the connection and the pipe's two ends
      source.stop();
      EXPECT_EQ(open_descriptors(), before) << "after stop, round " << round;
    }
    // Left running on purpose: the end of the block must close everything without a call to
    // stop().
    ASSERT_TRUE(source.start([](platform::KeyClass, bool) {}).ok());
  }
  EXPECT_EQ(open_descriptors(), before) << "after the listener went away";
}

// With no display to listen on, start() must still return and explain itself in the log, and it
// must not claim to be active as well.
TEST(DoubleTapWithoutDisplay, LogsTheDisabledLineOnce) {
  TestContext t(false);
  platform::linux_impl::XInputKeySource source("");
  t.services.key_events = &source;
  testing::internal::CaptureStderr();
  dc::start(*t.ctx);
  auto log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Double-tap Control disabled: no X11 display"), std::string::npos) << log;
  EXPECT_EQ(log.find("listener active"), std::string::npos) << log;
}

}  // namespace
}  // namespace nv::test
