#include "platform/event_hub.hpp"

namespace nv::platform {

void EventHub::emit(const std::string& event, std::string payload_json) {
  if (listened_.count(event)) {
    deliver_(event, std::move(payload_json));
    return;
  }
  auto& queue = kept_[event];
  // Bounded: a page that never listens must not make the app grow without end.
  if (queue.size() >= keep_) queue.pop_front();
  queue.push_back(std::move(payload_json));
}

uint64_t EventHub::listen(const std::string& event) {
  listened_.insert(event);
  auto it = kept_.find(event);
  if (it != kept_.end()) {
    auto queue = std::move(it->second);
    kept_.erase(it);
    for (auto& payload : queue) deliver_(event, std::move(payload));
  }
  return next_id_++;
}

void EventHub::unlisten(const std::string&, uint64_t) {
  // The page drops its own handler; once it has listened, events keep flowing to the page,
  // which ignores those no handler wants.
}

void EventHub::page_reset() { listened_.clear(); }

size_t EventHub::kept(const std::string& event) const {
  auto it = kept_.find(event);
  return it == kept_.end() ? 0 : it->second.size();
}

}  // namespace nv::platform
