/*
 * Carries tasks and page events from any thread to the GLib main loop in posting order. Posting
 * appends under the lock and schedules a drain if none is pending. The drain takes the whole queue
 * at once, then runs it unlocked, handing neighbouring events to the sink together.
 */
#include "platform/linux/gui/main_queue.hpp"

#include <glib.h>

#include <iterator>
#include <utility>

#include "app/logging.hpp"

namespace nv::platform::linux_impl {

int MainQueue::drain(void* self_ptr) {
  auto* self = static_cast<MainQueue*>(self_ptr);
  std::deque<Entry> batch;
  {
    // Clearing the flag along with the swap lets a task post again without deadlock: its entry
    // waits for a new drain.
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  // Events are gathered until a task comes, which then runs after them.
  std::vector<PageEvent> events;
  // An exception must not unwind into GLib's C code. A batch that failed is dropped, not retried.
  auto flush = [&] {
    if (events.empty()) return;
    try {
      if (self->sink_) self->sink_(events);
    } catch (const std::exception& e) {
      log().error("delivering events failed: {}", e.what());
    }
    events.clear();
  };
  for (auto& entry : batch) {
    if (!entry.task) {
      if (events.empty()) events = std::move(entry.events);
      else
        events.insert(events.end(), std::make_move_iterator(entry.events.begin()),
                      std::make_move_iterator(entry.events.end()));
      continue;
    }
    flush();
    try {
      entry.task();
    } catch (const std::exception& e) {
      log().error("main-loop task failed: {}", e.what());
    }
  }
  flush();
  return G_SOURCE_REMOVE;
}

void MainQueue::post(std::function<void()> fn) {
  bool schedule;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Entry{std::move(fn), {}});
    // Of two posts in a row, the first finds false and schedules; the second finds true and relies
    // on that drain.
    schedule = !std::exchange(drain_scheduled_, true);
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

void MainQueue::post_events(std::vector<PageEvent> events) {
  if (events.empty()) return;
  bool schedule;
  {
    std::lock_guard lock(mutex_);
    // Joins the events at the back, if nothing else was posted since.
    if (!queue_.empty() && !queue_.back().task) {
      // Posting A, B, a task, then C leaves three entries: A with B, the task, and C.
      auto& run = queue_.back().events;
      run.insert(run.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    } else {
      queue_.push_back(Entry{nullptr, std::move(events)});
    }
    schedule = !std::exchange(drain_scheduled_, true);
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

}  // namespace nv::platform::linux_impl
