#pragma once
// Server-sent events: the event record, its four native events, and the block parser.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/json.hpp"
#include "inbox/backlog.hpp"

namespace nv::inbox {

// Where one stream's events go: the page's native event name and the page's request id.
struct StreamTarget {
  AppHandle& app;
  std::string native_event;  // "quick-chat-stream", "quick-chat-live", "tasks-change", "tidelist-change"
  std::string request_id;
  // Set by a cancel command: the parser sends no further block once it is up.
  const std::atomic<bool>* stop = nullptr;
  // What of this stream is still on its way into the page; none: nothing is counted.
  std::shared_ptr<Backlog> backlog{};
};

// `QuickChatStreamEvent` {request_id, event, data}; objects in `data` go out with sorted keys.
Value stream_event_payload(const std::string& request_id, std::string_view event, const Json& data);
void emit_stream_event(const StreamTarget& target, std::string_view event, const Json& data);

// Cuts every complete block off the front of `buffer` and sends the event of each block that
// has data, all of them in one hand-over; an incomplete block stays. A block ends at a blank line: "\n\n", or "\n\r\n"
// for CR LF line endings. `resume_at` skips bytes already searched for a block end. Returns where the next search may
// resume. Stops early, leaving blocks, once `target.stop` is up.
size_t parse_sse_blocks(std::string& buffer, const StreamTarget& target, size_t resume_at = 0);

}  // namespace nv::inbox
