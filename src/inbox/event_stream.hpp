#pragma once
// The read loop shared by the four streams: one request on the network thread, its reply cut into
// events, stopped by the family's cancel set (woken at once by the cancel commands), by an idle
// limit where one applies, by the limit on the wait for the reply's head, by a read failure or by
// the end of the body. A stream whose events the page has not taken yet stops reading meanwhile.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "backend/http.hpp"
#include "inbox/sse.hpp"

namespace nv::inbox {

struct StreamOptions {
  std::shared_ptr<SharedSet> cancels;                   // the family's cancel set
  std::optional<std::chrono::milliseconds> idle_limit;  // absent: none
  // The wait for the reply's head, once the request is out: a service that took the request and
  // says nothing must not hold the stream for ever.
  std::chrono::milliseconds head_limit{60'000};
  std::chrono::milliseconds poll{250};  // longest wait between cancel checks
  bool retryable = false;               // error objects carry "retryable"
  // An error reply: quick chat reads its body for a message (capped in size and time); the
  // other streams report "HTTP {}" without reading it.
  bool read_error_body = false;
  std::chrono::milliseconds error_body_time{15'000};
  size_t error_body_cap = 64 * 1024;
  // A block that never receives its blank line may not grow the buffer without end.
  size_t max_pending_bytes = 8 * 1024 * 1024;
  // Bytes of this stream's events on their way into the page before it stops reading its socket.
  size_t backlog_bytes = 2 << 20;
};

// Options from the settings for one of the four families.
StreamOptions stream_options(const Context& ctx, std::shared_ptr<SharedSet> cancels, bool idle_limit, bool retryable);

// Error object {"error": message} (+ "retryable").
Json error_object(const std::string& message, std::optional<bool> retryable);

// Sends the request and relays its reply until the stream ends, however it ends. Never fails:
// every failure reaches the page as an "error" event.
void run_event_stream(const StreamTarget& target, backend::PreparedRequest request, const StreamOptions& options);

// Wakes the live streams of this family and id so they notice their cancel at once.
void wake_streams(const SharedSet* cancels, const std::string& request_id);

}  // namespace nv::inbox
