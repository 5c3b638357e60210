#pragma once
// The one way onto the main thread: a FIFO drained by the GLib main loop. Events, answers and
// every GTK call made from elsewhere go through it, in the order they were posted.
#include <deque>
#include <functional>
#include <mutex>

namespace nv::platform::linux_impl {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // From any thread. Never runs inline, even on the main thread, so nothing overtakes what
  // was posted before it.
  void post(std::function<void()> fn);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace nv::platform::linux_impl
