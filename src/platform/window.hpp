#pragma once
// What the page may ask of its own window beyond show and hide. Main thread only.
namespace nv::platform {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Moves the window with the pointer, from the mouse press that asked for it.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
};

}  // namespace nv::platform
