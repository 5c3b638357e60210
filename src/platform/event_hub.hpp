#pragma once
// Native events on their way into the page, on the main thread. An event whose name the page
// has not listened to yet (since its document loaded) is kept and handed over when it listens,
// so launch events sent before the page's script ran are not lost.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace nv::platform {

class EventHub {
 public:
  // Delivers one event (name, payload as JSON text) into the page.
  using Deliver = std::function<void(const std::string& event, std::string payload_json)>;

  explicit EventHub(Deliver deliver, size_t keep_per_event = 64)
      : deliver_(std::move(deliver)), keep_(keep_per_event) {}

  void emit(const std::string& event, std::string payload_json);
  // The page listens to `event`: events kept for it are delivered now, in their order.
  uint64_t listen(const std::string& event);
  void unlisten(const std::string& event, uint64_t id);
  // A new document: its script has to listen again before events reach it.
  void page_reset();

  size_t kept(const std::string& event) const;

 private:
  Deliver deliver_;
  size_t keep_;
  uint64_t next_id_ = 1;
  std::set<std::string> listened_;
  std::map<std::string, std::deque<std::string>> kept_;
};

}  // namespace nv::platform
