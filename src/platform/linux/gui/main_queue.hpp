#pragma once
// The one way onto the main thread: a FIFO drained by the GLib main loop. Events, answers and
// every GTK call made from elsewhere go through it, in the order they were posted.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"

namespace nv::platform::linux_impl {

// An event on its way into the page: its name, its payload as JSON text, and what it holds until
// the page has taken it (a stream's count of what it still has on the way).
struct PageEvent {
  std::string name;
  std::string payload_json;
  DeliveryToken taken{};
};

class MainQueue {
 public:
  // Takes the events that reached the front of the queue together, in their order (main thread).
  using EventSink = std::function<void(std::vector<PageEvent>& events)>;

  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Before the first event is posted.
  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }

  // From any thread. Never runs inline, even on the main thread, so nothing overtakes what
  // was posted before it.
  void post(std::function<void()> fn);
  // From any thread: events for the page, in order among themselves and with every task. All
  // the events that wait in a row when the queue is drained go to the sink as one batch.
  void post_events(std::vector<PageEvent> events);

 private:
  // A task, or (without one) a run of events.
  struct Entry {
    std::function<void()> task;
    std::vector<PageEvent> events;
  };

  static int drain(void* self);

  EventSink sink_;
  std::mutex mutex_;
  std::deque<Entry> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace nv::platform::linux_impl
