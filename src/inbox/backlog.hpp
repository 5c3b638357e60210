#pragma once
// What one stream has sent towards the page that the page has not taken yet. Past the bound the
// stream stops reading its socket (the service then waits on the connection), and it reads on
// once the page has brought its backlog down to half: a page slower than its streams keeps the
// program's memory bounded, and no event is dropped. Each stream has a bound of its own, so that
// none waits while another takes the room.
#include <atomic>
#include <cstddef>
#include <memory>

#include "app/app_handle.hpp"

namespace nv::inbox {

class Backlog : public std::enable_shared_from_this<Backlog> {
 public:
  explicit Backlog(size_t bound) : high_(bound), low_(bound / 2) {}

  // `bytes` more on their way into the page: they count until the token is let go of.
  DeliveryToken hold(size_t bytes);
  // The stream, before it reads on: true when it must stop reading until `may_go_on`.
  bool should_pause();
  // The stopped stream, on the network thread: whether it may read again.
  bool may_go_on();
  size_t bytes() const { return bytes_.load(); }

 private:
  struct Held;
  void release(size_t bytes);

  const size_t high_;
  const size_t low_;
  std::atomic<size_t> bytes_{0};
  std::atomic<bool> paused_{false};
};

}  // namespace nv::inbox
