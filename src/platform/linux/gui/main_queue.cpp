#include "platform/linux/gui/main_queue.hpp"

#include <glib.h>

#include "app/logging.hpp"

namespace nv::platform::linux_impl {

int MainQueue::drain(void* self_ptr) {
  auto* self = static_cast<MainQueue*>(self_ptr);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      log().error("main-loop task failed: {}", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

}  // namespace nv::platform::linux_impl
