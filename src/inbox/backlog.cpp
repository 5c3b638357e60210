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
  // Down to half while stopped: the network thread looks at the stream now, not at its next round.
  if (bytes_.fetch_sub(bytes) - bytes <= low_ && paused_.load()) backend::wake_network();
}

bool Backlog::should_pause() {
  if (bytes_.load() <= high_) return false;
  paused_.store(true);
  // A release between the test and the mark did not see the mark: test again.
  if (bytes_.load() <= high_) {
    paused_.store(false);
    return false;
  }
  return true;
}

bool Backlog::may_go_on() {
  if (bytes_.load() > low_) return false;
  paused_.store(false);
  return true;
}

}  // namespace nv::inbox
