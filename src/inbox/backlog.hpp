#pragma once
// What the streams have sent towards the page that the page has not taken yet. Past the bound a
// stream stops reading its socket (the service then waits on the connection), and it reads on
// once the page has brought the backlog down to half: a page slower than its streams keeps the
// program's memory bounded, and no event is dropped. The bound is one for all streams, so that
// one fast stream has room to keep the page busy and many streams cost no more.
#include <atomic>
#include <cstddef>
#include <memory>

#include "app/app_handle.hpp"

namespace nv::inbox {

class Backlog : public std::enable_shared_from_this<Backlog> {
 public:
  explicit Backlog(size_t bound = 8 << 20) { set_bound(bound); }
  void set_bound(size_t bound) {
    high_.store(bound);
    low_.store(bound / 2);
  }

  // `bytes` more on their way into the page: they count until the token is let go of.
  DeliveryToken hold(size_t bytes);
  // A stream, before it reads on: true when it must stop reading until `may_go_on`.
  bool should_pause();
  // A stopped stream, on the network thread: whether it may read again.
  bool may_go_on();
  size_t bytes() const { return bytes_.load(); }

 private:
  struct Held;
  void release(size_t bytes);

  std::atomic<size_t> high_{0};
  std::atomic<size_t> low_{0};
  std::atomic<size_t> bytes_{0};
  std::atomic<int> paused_{0};  // streams stopped now
};

}  // namespace nv::inbox
