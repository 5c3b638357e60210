#pragma once
// One JSON POST for the inbox and notification commands, and what they make of a failed reply.
#include <string>
#include <string_view>

#include "app/json.hpp"
#include "backend/http.hpp"

namespace nv::inbox {

// An error reply's body is read only up to this many bytes: enough for any excerpt or log line.
inline constexpr size_t kErrorBodyCap = 64 * 1024;

// Sends `body`, JSON text. The client's overall time-out bounds the whole exchange.
Result<backend::HttpResponse> post_json(const backend::ClientConfig& client, const std::string& url, std::string body);

// The reply's first 160 characters decoded by its charset, "..." when it had more, or
// "empty response body".
std::string reply_excerpt(const backend::HttpResponse& reply);

// The reply body as text for a log line: decoded, at most `max_chars` characters, line breaks escaped.
std::string body_for_log(const backend::HttpResponse& reply, size_t max_chars);

// An address for a log line: the query and fragment (which may carry tokens) cut off.
std::string url_for_log(std::string_view url);

// A success body read as JSON, or "Parse error: {}".
Result<Value> read_json_body(const backend::HttpResponse& reply);

}  // namespace nv::inbox
