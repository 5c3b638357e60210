/*
 * Sends the inbox and desktop notification commands to the service as JSON POSTs and turns the
 * replies into typed records. Each command builds its body, hands it to bridge_post, checks the
 * HTTP status itself and then reads the JSON. A failure at any step ends the command with an error
 * text. Listing also updates the shared unread count in ctx.state.
 */
#include "inbox/inbox.hpp"

#include <algorithm>

#include "app/logging.hpp"
#include "base/quote.hpp"
#include "inbox/reply.hpp"

namespace nv::inbox {

namespace {

// Logged bodies stay readable and bounded.
constexpr size_t kLoggedBodyChars = 4096;

// Common steps of the /bridge/ commands: token, client, POST; a failed send is "Network error: {}".
// `body` is JSON text: a generic object (sorted keys) or a typed record (declared order).
Result<backend::HttpResponse> bridge_post(Context& ctx, std::string_view path, std::string body,
                                          const char* no_session = "Not authenticated") {
  auto token = backend::session_token(ctx);
  if (!token) return Err(no_session);
  auto client = backend::client(ctx, *token);
  if (!client) return Err("Network error: " + client.error());
  // An error here means that no HTTP status arrived. A reply whose body broke off after the status
  // still comes back as a reply, with body_error set, and a 4xx or 5xx is a normal result too, so
  // callers must test success() before reading the body.
  auto reply = post_json(*client, backend::api_url(ctx, path), std::move(body));
  if (!reply) return Err("Network error: " + reply.error());
  return reply;
}

// "API error: HTTP {} ({})" with the excerpt, logged at error level first.
Error failed_read(const backend::HttpResponse& reply, const char* what) {
  std::string excerpt = reply_excerpt(reply);
  // The log gets the escaped excerpt, so line breaks in a reply cannot split the log line; the
  // returned error carries the excerpt unescaped.
  log().error("{} ({}): {}", what, reply.status, escape_log_text(excerpt));
  return Err("API error: HTTP " + std::to_string(reply.status) + " (" + excerpt + ")");
}

// read_json_body already puts "Parse error: " on its own errors, so TRY passes them on as they
// are, and the prefix is added here just for errors from `read`. Either way it appears once.
template <typename T>
Result<T> parse_reply(const backend::HttpResponse& reply, Result<T> (*read)(const Value&)) {
  auto json = TRY(read_json_body(reply));
  auto record = read(json);
  if (!record) return Err("Parse error: " + record.error());
  return record;
}

// A missing cursor is sent as an explicit null rather than left out: no cursor and a limit of 50
// give {"cursor":null,"limit":50}.
std::string cursor_body(const std::optional<std::string>& cursor, uint32_t limit) {
  Json body = Json::object();
  body["cursor"] = cursor ? Json(*cursor) : Json(nullptr);
  body["limit"] = limit;
  return dump(body);
}

}  // namespace

Result<std::vector<InboxItem>> list_inbox_items(Context& ctx) {
  auto reply = TRY(bridge_post(ctx, "/bridge/inbox/list", dump(Json{{"limit", 50}, {"status", "pending"}})));
  if (!reply.success()) return failed_read(reply, "Inbox list failed");
  auto items = TRY(parse_reply(reply, &read_inbox_list));
  // The status is tested again on the items received, so an item with another status is returned
  // to the caller but not counted. The count covers this one reply, for which 50 items were
  // requested.
  auto pending = std::count_if(items.begin(), items.end(), [](const InboxItem& i) { return i.status == "pending"; });
  ctx.state.agent_unread.set(static_cast<uint32_t>(pending));
  return items;
}

Result<PollResult<InboxEvent>> poll_inbox_events(Context& ctx, const std::optional<std::string>& cursor,
                                                 std::optional<uint32_t> limit) {
  auto reply = TRY(bridge_post(ctx, "/bridge/inbox/events", cursor_body(cursor, limit.value_or(50))));
  if (!reply.success()) return failed_read(reply, "Inbox events poll failed");
  return parse_reply(reply, &read_inbox_events);
}

// The service takes a list of ids, so the single id is wrapped in an array. The unread count is
// left as it was until the next listing.
Result<bool> ack_inbox_item(Context& ctx, const std::string& item_id) {
  auto reply = TRY(bridge_post(ctx, "/bridge/inbox/ack", dump(Json{{"ids", Json::array({item_id})}})));
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  return parse_reply(reply, &read_inbox_ack);
}

Result<InboxSubmitResponse> submit_to_inbox(Context& ctx, const InboxSubmitPayload& payload) {
  // Checked ahead of bridge_post so that a call without a session ends before the "Submitting"
  // line is logged.
  if (!backend::session_token(ctx)) return Err("Not authenticated \u2014 call save_api_key first");
  log().info("Submitting to agent inbox: {}",
             payload.source_url ? "Some(" + debug_quoted(url_for_log(*payload.source_url)) + ")" : std::string("None"));
  auto reply =
      TRY(bridge_post(ctx, "/bridge/inbox", dump(Value(payload)), "Not authenticated \u2014 call save_api_key first"));
  // These two statuses get a fixed code in place of the "Server error" text, so they must be
  // tested before the general failure branch, which would also match them.
  if (reply.status == 401 || reply.status == 403) return Err("not_authenticated");
  if (!reply.success()) {
    log().error("Inbox submit failed ({}): {}", reply.status, body_for_log(reply, kLoggedBodyChars));
    return Err("Server error: HTTP " + std::to_string(reply.status));
  }
  auto result = TRY(parse_reply(reply, &read_submit_response));
  log().info("Inbox item created: id={}", escape_log_text(result.id.value_or("?")));
  return result;
}

Result<PollResult<DesktopNotification>> poll_desktop_notifications(Context& ctx,
                                                                   const std::optional<std::string>& cursor) {
  auto reply = TRY(bridge_post(ctx, "/bridge/desktop/notifications/poll", cursor_body(cursor, 50)));
  if (!reply.success()) return failed_read(reply, "Desktop notifications poll failed");
  return parse_reply(reply, &read_notifications_poll);
}

// The reply has no typed record: whatever JSON the service sends is returned with its keys sorted.
// An unreadable body is reported before parsing, since reply.body may then hold just a part of it.
Result<Value> ack_desktop_notifications(Context& ctx, const std::vector<std::string>& ids) {
  auto reply = TRY(bridge_post(ctx, "/bridge/desktop/notifications/ack", dump(Json{{"ids", ids}})));
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  if (reply.body_error) return Err("Parse error: " + *reply.body_error);
  auto json = parse_json(reply.body);
  if (!json) return Err("Parse error: " + json.error());
  return sorted_keys(*json);
}

}  // namespace nv::inbox
