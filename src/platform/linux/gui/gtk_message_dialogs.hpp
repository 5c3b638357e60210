#pragma once
#include <functional>

#include "platform/linux/gui/main_queue.hpp"
#include "platform/message_dialogs.hpp"

namespace nv::platform::linux_impl {

// GtkMessageDialog shown through the main queue; the calling worker waits for the answer.
class GtkMessageDialogs : public MessageDialogs {
 public:
  explicit GtkMessageDialogs(MainQueue& queue) : queue_(queue) {}
  bool show(const MessageDialog& dialog) override;

 private:
  MainQueue& queue_;
};

}  // namespace nv::platform::linux_impl
