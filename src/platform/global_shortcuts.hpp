#pragma once
// System-wide keyboard shortcuts that reach the app while another one is in front.
#include <functional>
#include <string>

#include "app/result.hpp"

namespace nv::platform {

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // `accelerator` as "Super+Shift+C"; `on_press` runs on the main thread on each press (never
  // on release). The error says why the shortcut cannot be had.
  virtual Result<void> register_shortcut(const std::string& accelerator, std::function<void()> on_press) = 0;
};

}  // namespace nv::platform
