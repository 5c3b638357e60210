#pragma once
#include <functional>

#include "platform/message_dialogs.hpp"

namespace nv::platform::linux_impl {

// GtkMessageDialog on the main loop; the calling worker waits for the answer.
class GtkMessageDialogs : public MessageDialogs {
 public:
  bool show(const MessageDialog& dialog) override;
};

}  // namespace nv::platform::linux_impl
