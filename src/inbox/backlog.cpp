#include "inbox/backlog.hpp"

#include "backend/network.hpp"

namespace nv::inbox {

struct Backlog::Held {
  Held(std::shared_ptr<Backlog> b, size_t n) : backlog(std::move(b)), bytes(n) {}
  ~Held() { backlog->release(bytes); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  std::shared_ptr<Backlog> backlog;
  size_t bytes;
};

DeliveryToken Backlog::hold(size_t bytes) {
  bytes_.fetch_add(bytes);
  return std::make_shared<Held>(shared_from_this(), bytes);
}

void Backlog::release(size_t bytes) {
  // Down to half with streams stopped: the network thread looks at them now, not at its next round.
  if (bytes_.fetch_sub(bytes) - bytes <= low_.load() && paused_.load() > 0) backend::wake_network();
}

bool Backlog::should_pause() {
  if (bytes_.load() <= high_.load()) return false;
  paused_.fetch_add(1);
  // A release between the test and the count did not see the count: test again.
  if (bytes_.load() <= high_.load()) {
    paused_.fetch_sub(1);
    return false;
  }
  return true;
}

bool Backlog::may_go_on() {
  if (bytes_.load() > low_.load()) return false;
  paused_.fetch_sub(1);
  return true;
}

}  // namespace nv::inbox
