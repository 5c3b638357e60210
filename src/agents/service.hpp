#pragma once
// What every command of this folder does around its request: the session check, ids as path
// segments, the authenticated default client, and the folding of replies into answers and texts.
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/record_reader.hpp"
#include "app/result.hpp"
#include "backend/http.hpp"

namespace nv::agents {

inline constexpr const char* kNotAuthenticated = "not_authenticated";

// This folder's records read every failure as "Record field `key`: ...", and a required key
// given as null is missing; the array form holds every value.
inline constexpr RecordWording kAgentRecords{.field = RecordWording::Field::Prefixed,
                                             .struct_word = false,
                                             .null_is_missing = true,
                                             .fewer_elements = false,
                                             .presence_first = false};

// The session token copied out of the shared state, or "not_authenticated".
Result<std::string> require_session(const Context& ctx);

using backend::path_segment;

// One request through the default client (JSON headers, bearer token, 15 s). The error is the
// whole command's error text ("Network error: {}", or the client's own refusal of the token).
Result<backend::HttpResponse> call_service(const Context& ctx, const std::string& token, const std::string& method,
                                           const std::string& path, const std::optional<Json>& body = std::nullopt);

// The reply body as JSON; null when the body is empty, failed to arrive or is not JSON.
Value body_or_null(const backend::HttpResponse& reply);

// The body of a read command's success reply, or "Parse error: {}".
Result<Value> parse_body(const backend::HttpResponse& reply);

// A refused change: the reply's "error" string as it stands (even empty), else the fallback.
Error change_failure(const backend::HttpResponse& reply, std::string_view fallback);
// The same over a body already read.
Error change_failure(const Value& body, std::string_view fallback);

// True for an absolute https address with a host: the only kind the service may hand the
// user's browser.
bool is_https_address(std::string_view address);

}  // namespace nv::agents
