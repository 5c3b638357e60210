#pragma once
// GTK in a platform test: one display per test program, an X server of its own, and the main
// loop run for a while.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/private_display.hpp"

namespace nv::test {

inline PrivateDisplay* display_for_exit = nullptr;

// GTK opens one display per process: an X server of this test program's own.
inline PrivateDisplay& gtk_display() {
  static PrivateDisplay* display = [] {
    auto* d = new PrivateDisplay();
    // GTK keeps the display open until exit; the server must not outlive the test program.
    std::atexit([] { delete display_for_exit; });
    display_for_exit = d;
    setenv("DISPLAY", d->name().c_str(), 1);
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    return d;
  }();
  return *display;
}

inline void pump_main_loop(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the main loop until `done` holds or `limit` has passed; answers whether it held.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump_main_loop(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace nv::test
