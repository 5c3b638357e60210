#pragma once
// What the page may ask of its own window beyond show and hide. Main thread only: the
// commands that call it run there.
#include <cstdint>
#include <string>

namespace nv::platform {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Moves the window with the pointer, from the mouse press that asked for it.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  // The page listens to a native event: events kept for it until now are delivered first.
  virtual uint64_t listen(const std::string& event) = 0;
  virtual void unlisten(const std::string& event, uint64_t id) = 0;
};

}  // namespace nv::platform
