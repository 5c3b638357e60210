#pragma once
// Events on their way into the page, with at most two script calls in flight: the page says when
// it is done with a call, and what arrives meanwhile gathers into the next one. What the events
// hold (a stream's count of what it has on the way) is let go of once the page has taken them, so
// a stream faster than the page stops reading instead of piling up here. An answer to the page
// waits until every event before it has gone into a call: it never overtakes one.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gui/main_queue.hpp"

namespace nv::platform::linux_impl {

// About the most event text one script call into the page carries.
inline constexpr size_t kEventCallBytes = 1 << 20;

class PageDelivery : public std::enable_shared_from_this<PageDelivery> {
 public:
  // Sends one call's text, the JSON of [[name, payload], ...], into the page; `taken` runs on
  // the main thread once the page is done with it (or the call failed).
  using Call = std::function<void(const std::string& text, std::function<void()> taken)>;
  static constexpr int kCallsInFlight = 2;

  explicit PageDelivery(Call call) : call_(std::move(call)) {}

  // Main thread, all of these.
  void deliver(std::vector<PageEvent> events);
  void answer(std::function<void()> answer);
  // The page is gone: what waits is dropped, and answers run at once.
  void detach();

  size_t waiting() const { return waiting_.size(); }
  int in_flight() const { return in_flight_; }

 private:
  void pump();

  struct Waiting {
    PageEvent event;
    std::function<void()> answer;  // set: an answer, not an event
  };
  Call call_;
  std::deque<Waiting> waiting_;
  int in_flight_ = 0;
};

}  // namespace nv::platform::linux_impl
