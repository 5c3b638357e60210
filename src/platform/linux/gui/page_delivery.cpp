#include "platform/linux/gui/page_delivery.hpp"

#include "app/json.hpp"

namespace nv::platform::linux_impl {

void PageDelivery::deliver(std::vector<PageEvent> events) {
  for (auto& e : events) waiting_.push_back({std::move(e), nullptr});
  pump();
}

void PageDelivery::answer(std::function<void()> answer) {
  if (waiting_.empty()) return answer();
  waiting_.push_back({{}, std::move(answer)});
}

void PageDelivery::detach() {
  call_ = nullptr;
  pump();
}

void PageDelivery::pump() {
  while (!waiting_.empty()) {
    if (waiting_.front().answer) {
      auto answer = std::move(waiting_.front().answer);
      waiting_.pop_front();
      answer();
      continue;
    }
    if (!call_) {
      waiting_.pop_front();
      continue;
    }
    if (in_flight_ >= kCallsInFlight) return;
    // One call carries a run of events: a call into the page per event costs far more than the
    // event. A very long run goes in several calls, so that none keeps the page busy for long.
    std::string text;
    std::vector<DeliveryToken> tokens;
    while (!waiting_.empty() && !waiting_.front().answer && text.size() < kEventCallBytes) {
      PageEvent& e = waiting_.front().event;
      text += text.empty() ? "[[" : ",[";
      text += dump(Value(e.name));
      text += ',';
      text += e.payload_json;
      text += ']';
      if (e.taken) tokens.push_back(std::move(e.taken));
      waiting_.pop_front();
    }
    text += ']';
    ++in_flight_;
    call_(text, [self = shared_from_this(), tokens = std::move(tokens)]() mutable {
      tokens.clear();  // the page has them
      --self->in_flight_;
      self->pump();
    });
  }
}

}  // namespace nv::platform::linux_impl
