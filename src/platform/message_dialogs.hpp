#pragma once
// Native message dialogs with a title, a message and one or two buttons. `show` blocks the
// calling worker until the user answers; never call it from the main thread.
#include <optional>
#include <string>

namespace nv::platform {

enum class MessageKind { Info, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;  // a second button ("Later")
};

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // True when the user chose the OK button; false for the other button or a closed dialog.
  virtual bool show(const MessageDialog& dialog) = 0;
};

}  // namespace nv::platform
