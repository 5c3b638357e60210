#pragma once
// A one-shot reply from a platform service: the service answers through the sender at most
// once; a sender dropped unanswered, or no answer within the limit, reads as lost.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace nv::shell {

template <typename T>
class OneShot {
  struct Slot {
    std::mutex mutex;
    std::optional<std::promise<std::optional<T>>> promise{std::in_place};
    void send(std::optional<T> value) {
      std::lock_guard lock(mutex);
      if (!promise) return;
      promise->set_value(std::move(value));
      promise.reset();
    }
    ~Slot() { send(std::nullopt); }
  };

 public:
  OneShot() : slot_(std::make_shared<Slot>()), future_(slot_->promise->get_future()) {}

  // The callback to hand to the service; it may be copied, called late or never.
  std::function<void(T)> sender() {
    return [slot = slot_](T value) { slot->send(std::move(value)); };
  }

  // The answer, or nothing when it was lost or did not come in time.
  std::optional<T> wait(std::chrono::milliseconds limit) {
    slot_.reset();  // only the service's copies keep the sender alive now
    if (future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }

 private:
  std::shared_ptr<Slot> slot_;
  std::future<std::optional<T>> future_;
};

}  // namespace nv::shell
