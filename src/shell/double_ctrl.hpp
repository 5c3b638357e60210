#pragma once
// The double tap of Control: two fresh Control presses less than 400 ms apart with nothing in
// between bring the main window forward on the quick chat.
#include <chrono>
#include <optional>

#include "app/context.hpp"
#include "platform/key_events.hpp"

namespace nv::shell::double_ctrl {

using Clock = std::chrono::steady_clock;

// Only the state of the two Control keys and the time of the pending first press.
struct DoubleCtrlState {
  std::optional<Clock::time_point> last_press;
  bool left_down = false;
  bool right_down = false;
  bool clean = true;  // nothing else happened since the last fresh Control press
  bool ctrl_down() const { return left_down || right_down; }
};

// Feeds one key change; true when it completes a double tap. Repeats of a held key and
// releases of a key that is not down change nothing.
bool step(DoubleCtrlState& state, platform::KeyClass key, bool pressed, Clock::time_point now);

// Starts the listener for the life of the process; without one it logs why and stays off.
void start(Context& ctx);

// Shows, unminimizes and focuses the window, then tells the page (on the main thread).
void trigger_quick_chat(AppHandle& app);

}  // namespace nv::shell::double_ctrl
