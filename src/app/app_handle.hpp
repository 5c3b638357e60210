#pragma once
// What commands may ask of the running application: events to the page, work on the main
// thread, and the main window. The shell implements it; tests use a recording double.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace nv {

// Rides with events into the page and is let go of once the page has taken them (or they were
// dropped): a stream counts by it what it still has on the way.
using DeliveryToken = std::shared_ptr<void>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Broadcast to the page from any thread. Events and command answers share one ordered path.
  virtual void emit(const std::string& event, const Value& payload) = 0;
  // Several events of one name at once, in order (a stream's events from one read), with the
  // token they carry; without a page that takes them in its own time, they are taken at once.
  virtual void emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken = {}) {
    for (const auto& p : payloads) emit(event, p);
    (void)taken;
  }
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Show and focus the window "main"; unminimize it too when asked. Failures are ignored.
  virtual void show_main_window(bool unminimize) = 0;
  virtual void hide_main_window() = 0;
  virtual bool has_main_window() const = 0;
  // Ends the process the way the app's own Quit does.
  virtual void quit(int code) = 0;
};

}  // namespace nv
