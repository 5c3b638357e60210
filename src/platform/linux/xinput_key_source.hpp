#pragma once
#include <string>
#include <thread>

#include "base/unique_fd.hpp"
#include "platform/key_events.hpp"

namespace nv::platform::linux_impl {

// Raw key events of every master keyboard (XInput2) on a display connection of its own, so
// the gesture is seen whichever application has the focus. X11 only.
class XInputKeySource : public KeyEventSource {
 public:
  // An empty display name means there is no X display (Wayland without X, or none at all).
  explicit XInputKeySource(std::string display_name) : display_name_(std::move(display_name)) {}
  ~XInputKeySource() override { stop(); }
  XInputKeySource(const XInputKeySource&) = delete;
  XInputKeySource& operator=(const XInputKeySource&) = delete;

  Result<void> start(Handler on_key) override;
  void stop() override;

 private:
  std::string display_name_;
  int xi_opcode_ = 0;
  UniqueFd wake_read_, wake_write_;  // stop() writes a byte to end the listener
  std::thread thread_;
};

}  // namespace nv::platform::linux_impl
