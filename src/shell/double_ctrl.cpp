/*
 * Recognizes a double tap of Control in a stream of key changes and answers it by raising the
 * window on the quick chat. The callback that start hands to the platform's key source owns the
 * state, and step, which reads no clock itself, advances that state by one change at a time.
 * Window work is posted to the main thread instead of being done in the callback.
 */
#include "shell/double_ctrl.hpp"

#include "app/logging.hpp"

namespace nv::shell::double_ctrl {

namespace {
constexpr const char* kTarget = "norvane_desktop::double_ctrl";
constexpr int64_t kWindowMs = 399;  // at most this many whole milliseconds between the presses
}  // namespace

bool step(DoubleCtrlState& s, platform::KeyClass key, bool pressed, Clock::time_point now) {
  using platform::KeyClass;
  switch (key) {
    case KeyClass::ControlLeft:
    case KeyClass::ControlRight: {
      bool& down = key == KeyClass::ControlLeft ? s.left_down : s.right_down;
      if (down == pressed) return false;  // auto-repeat, or a release seen twice
      const bool was_down = s.ctrl_down();
      down = pressed;
      if (!pressed) return false;
      if (was_down) {  // the other Control key joined the held one
        s.clean = false;
        return false;
      }
      if (s.last_press && s.clean) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.last_press).count();
        if (elapsed < 0) elapsed = 0;
        // Whole milliseconds are compared: presses 399.9 ms apart count as 399 and match, 400 ms
        // do not. Clearing the first press makes a third quick tap start a new pair instead of
        // completing another.
        if (elapsed <= kWindowMs) {
          s.last_press.reset();
          s.clean = true;
          return true;
        }
      }
      s.last_press = now;
      s.clean = true;
      return false;
    }
    // A modifier spoils the pair on press and on release, another key only on press, so letting go
    // of a letter typed earlier does no harm.
    case KeyClass::Modifier: s.clean = false; return false;
    case KeyClass::Other:
      if (pressed) s.clean = false;
      return false;
  }
  return false;
}

void trigger_quick_chat(AppHandle& app) {
  app.post_to_main([&app] {
    app.show_main_window(true);
    app.emit("navigate-to-quick-chat", Value(nullptr));
  });
}

void start(Context& ctx) {
  auto* source = ctx.platform.key_events;
  if (!source) {
    log_target(kTarget).error("Double-tap Control disabled: no keyboard listener on this system.");
    return;
  }
  AppHandle* app = &ctx.app;
  // The state belongs to the listener thread alone.
  auto r = source->start([app, state = DoubleCtrlState{}](platform::KeyClass key, bool pressed) mutable {
    if (step(state, key, pressed, Clock::now())) {
      log_target(kTarget).info("Double-tap Control triggered → Quick Chat");
      trigger_quick_chat(*app);
    }
  });
  if (!r) {
    log_target(kTarget).error("Double-tap Control disabled: {}.", r.error());
    return;
  }
  log_target(kTarget).info("Double-tap Control listener active");
}

}  // namespace nv::shell::double_ctrl
