#pragma once
// The app's place in the desktop's tray while its window is hidden.
#include <string>

#include "app/result.hpp"

namespace nv::platform {

class Tray {
 public:
  virtual ~Tray() = default;
  // The icon with "Show Norvane" and "Quit". On the main thread: the set-up steps run there.
  virtual Result<void> show() = 0;
  // A word about the tray as a desktop notification; from any thread.
  virtual void hint(const std::string& title, const std::string& body) = 0;
};

}  // namespace nv::platform
