#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace nv::platform::linux_impl {

// Global shortcuts through keybinder (a grab on the X11 root window). Register on the main
// thread once GTK is up; presses arrive there too. Wayland offers no such grab.
class KeybinderShortcuts : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(const std::string& accelerator, std::function<void()> on_press) override;

  // "Super+Shift+C" as GTK writes it ("<Super><Shift>c"); empty when it cannot be read.
  static std::string to_gtk_accelerator(const std::string& accelerator);

 private:
  std::set<std::string> bound_;
  std::vector<std::unique_ptr<std::function<void()>>> handlers_;  // live as long as the binding
};

}  // namespace nv::platform::linux_impl
