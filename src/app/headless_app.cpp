/*
 * Runs posted work on one background thread in the order it was posted, and records events there
 * for callers to look at later. What emit and emit_all send shows in events() only once that
 * thread has got to it, which drain waits for. One mutex guards the queue, the record, the held
 * tokens and the counters.
 */
#include "app/headless_app.hpp"

#include <future>

namespace nv {

HeadlessApp::HeadlessApp() {
  thread_ = std::thread([this] { loop(); });
}

HeadlessApp::~HeadlessApp() {
  {
    // Set under the mutex, so the loop cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void HeadlessApp::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // Work still queued at stop is run first, so closures that captured this do not outlive the
      // object.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock: posted closures take mutex_ themselves and may post more.
    fn();
  }
}

void HeadlessApp::emit(const std::string& event, const Value& payload) {
  // Through the same queue as answers, so order between events and answers holds.
  post_to_main([this, event, payload] {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  });
}

void HeadlessApp::emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken) {
  for (const auto& p : payloads) emit(event, p);
  if (!taken) return;
  // Behind the events on the main-loop stand-in: let go of there, once they are recorded.
  post_to_main([this, taken = std::move(taken)]() mutable {
    std::lock_guard lock(mutex_);
    // When nothing is held, the token goes with this closure once it has run.
    if (holding_) held_.push_back(std::move(taken));
  });
}

void HeadlessApp::hold_deliveries() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void HeadlessApp::release_deliveries() {
  // Swapped out under the lock but destroyed after it, so whatever a token's end sets off can call
  // back in here.
  std::vector<DeliveryToken> held;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
  }
}

void HeadlessApp::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void HeadlessApp::show_main_window(bool) {
  std::lock_guard lock(mutex_);
  ++shows_;
}

void HeadlessApp::hide_main_window() {}

void HeadlessApp::quit(int code) {
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

std::vector<std::pair<std::string, Value>> HeadlessApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::pair<std::string, Value>> HeadlessApp::events_named(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& e : events_)
    if (e.first == name) out.push_back(e);
  return out;
}

void HeadlessApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void HeadlessApp::drain() {
  // Calling this from the loop's own thread would wait for itself.
  std::promise<void> done;
  auto f = done.get_future();
  post_to_main([&] { done.set_value(); });
  f.wait();
}

int HeadlessApp::show_requests() const {
  std::lock_guard lock(mutex_);
  return shows_;
}

std::optional<int> HeadlessApp::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

}  // namespace nv
