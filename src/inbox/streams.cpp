/*
 * Starts and cancels the server-sent event streams for the page. A command checks the session,
 * builds its request and passes it with a Family to open_stream, which relays events under the
 * page's request id. A missing session is returned as a command error, while later failures reach
 * the page as "error" events and the command answers null. Cancelling goes through the shared sets
 * in StreamState, keyed by request id.
 */
#include "inbox/streams.hpp"

#include "backend/http.hpp"
#include "inbox/event_stream.hpp"
#include "inbox/stream_state.hpp"
#include "shell/app_info.hpp"

namespace nv::inbox {

namespace {

// What sets one kind of stream apart. `cancels` is a pointer to a StreamState member, so the
// constant tables can name a set before any state exists; it is resolved against ctx.state when a
// stream opens.
struct Family {
  const char* native_event;
  std::shared_ptr<SharedSet> StreamState::*cancels;
  bool idle_limit;
  bool retryable;
};

constexpr Family kQuickChat{"quick-chat-stream", &StreamState::quick_chat_cancels, false, true};
// Shares its cancel set with kQuickChat, so request ids must differ between the two kinds, or one
// cancel would apply to both.
constexpr Family kQuickChatLive{"quick-chat-live", &StreamState::quick_chat_cancels, true, false};
constexpr Family kTasks{"tasks-change", &StreamState::tasks_stream_cancels, true, false};
constexpr Family kTidelist{"tidelist-change", &StreamState::tidelist_stream_cancels, true, false};

// Opens the family's stream and relays it; the one command error is a missing session.
Result<Value> open_stream(Context& ctx, const Family& family, const std::string& request_id,
                          const std::optional<std::string>& token, backend::HttpRequest request) {
  StreamTarget target{ctx.app, family.native_event, request_id};
  auto options = stream_options(ctx, stream_state(ctx.state).*family.cancels, family.idle_limit, family.retryable);
  // `token` is dereferenced without a check, so callers must have tested it already.
  auto client = backend::client_stream(ctx, *token);
  if (!client) {
    // The page learns of this failure through the event alone. The retry flag is set to true for a
    // retryable family and otherwise left out, not sent as false.
    emit_stream_event(target, "error",
                      error_object("Network error: " + client.error(),
                                   family.retryable ? std::optional<bool>(true) : std::nullopt));
    return Value(nullptr);
  }
  request.headers.insert(request.headers.begin(), {"Accept", "text/event-stream"});
  run_event_stream(target, backend::prepare(*client, request), options);
  return Value(nullptr);
}

Result<Value> get_stream(Context& ctx, const Family& family, const std::string& request_id, std::string_view path) {
  auto token = backend::session_token(ctx);
  if (!token) return Err("not_authenticated");
  backend::HttpRequest request;
  request.method = "GET";
  request.url = backend::api_url(ctx, path);
  return open_stream(ctx, family, request_id, token, std::move(request));
}

Result<Value> cancel(const std::shared_ptr<SharedSet>& cancels, const std::string& request_id) {
  // The id goes into the set before the wake call, so a stream that wakes can already find itself
  // cancelled. Nothing here checks that such a stream exists.
  cancels->insert(request_id);
  wake_streams(cancels.get(), request_id);
  return Value(nullptr);
}

}  // namespace

// Other characters are dropped, not refused: "a/b-1?" becomes "ab-1" and "../" becomes empty. No
// slash, dot, percent sign or question mark can thus alter the request path built from the result.
std::string clean_conversation_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) out += c;
  }
  return out;
}

Result<Value> quick_chat_stream(Context& ctx, const std::string& request_id, const Value& body) {
  auto token = backend::session_token(ctx);
  if (!token) return Err("not_authenticated");
  backend::HttpRequest request;
  request.method = "POST";
  request.url = backend::api_url(ctx, "/app/quick-chat");
  request.headers = {{"X-QM-Platform", shell::platform_name()}, {"X-QM-App-Version", ctx.config.version}};
  // The page's body is forwarded whole, with its keys sorted; its fields are not checked here.
  request.body = dump(to_sorted(body));
  return open_stream(ctx, kQuickChat, request_id, token, std::move(request));
}

Result<Value> quick_chat_live_stream(Context& ctx, const std::string& request_id, const std::string& conversation_id) {
  // Tested before the id, so without a session the command fails even if the id is invalid too.
  // get_stream fetches the token again for the request.
  if (!backend::session_token(ctx)) return Err("not_authenticated");
  std::string id = clean_conversation_id(conversation_id);
  // Reached when no character of the id survives the cleaning. An empty id would otherwise leave a
  // path with nothing between its slashes.
  if (id.empty()) {
    emit_stream_event(StreamTarget{ctx.app, kQuickChatLive.native_event, request_id}, "error",
                      error_object("invalid conversation id", std::nullopt));
    return Value(nullptr);
  }
  return get_stream(ctx, kQuickChatLive, request_id, "/app/quick-chat/conversations/" + id + "/stream");
}

Result<Value> tasks_stream(Context& ctx, const std::string& request_id) {
  return get_stream(ctx, kTasks, request_id, "/app/tasks/stream");
}

Result<Value> tidelist_stream(Context& ctx, const std::string& request_id) {
  return get_stream(ctx, kTidelist, request_id, "/app/tidelist/stream");
}

// Also ends a live conversation stream with this request id, because both kinds watch this set.
Result<Value> quick_chat_cancel(Context& ctx, const std::string& request_id) {
  return cancel(stream_state(ctx.state).quick_chat_cancels, request_id);
}
Result<Value> tasks_stream_cancel(Context& ctx, const std::string& request_id) {
  return cancel(stream_state(ctx.state).tasks_stream_cancels, request_id);
}
Result<Value> tidelist_stream_cancel(Context& ctx, const std::string& request_id) {
  return cancel(stream_state(ctx.state).tidelist_stream_cancels, request_id);
}

}  // namespace nv::inbox
