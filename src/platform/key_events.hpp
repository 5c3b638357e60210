#pragma once
// A listen-only feed of the keyboard as a whole, for gestures such as a double tap of Control.
// It reports only what kind of key changed, never which key: nothing typed can leak from here.
#include <functional>

#include "app/result.hpp"

namespace nv::platform {

enum class KeyClass {
  ControlLeft,
  ControlRight,
  Modifier,  // Shift, Alt, Super and the like
  Other,
};

class KeyEventSource {
 public:
  virtual ~KeyEventSource() = default;
  using Handler = std::function<void(KeyClass key, bool pressed)>;
  // Starts listening on a thread of its own; the handler runs there. The error says why no
  // listening is possible (no display, no raw key events).
  virtual Result<void> start(Handler on_key) = 0;
  virtual void stop() = 0;
};

}  // namespace nv::platform
