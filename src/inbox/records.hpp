#pragma once
// Records of the agent inbox and the service's desktop notifications.
#include <optional>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::inbox {

struct InboxItem {
  std::string id;
  std::optional<std::string> source_url, page_title, selected_text, intent;
  Value payload;
  std::optional<std::vector<std::string>> tags;
  std::string status;
  std::string created_at;
};

struct InboxEvent {
  std::string event_id;
  std::string type;
  std::optional<std::string> item_id;
  std::string occurred_at;
  std::string title;
  std::string message;
  std::optional<std::string> source_url, page_title;
};

struct DesktopNotification {
  std::string id, type, title, message;
  Value payload;  // null when absent
  std::string source, created_at;
};

struct InboxSubmitPayload {
  std::optional<std::string> source_url, page_title, selected_text, intent;
  Value payload;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> notes;
  std::string source;
  std::optional<std::string> client_version;
};

struct InboxSubmitResponse {
  bool ok = false;
  std::optional<std::string> id, created_at;
};

// A cursor-paged reply: events or notifications, with `next_cursor` falling back to `server_time`.
template <typename T>
struct PollResult {
  bool ok = false;
  std::vector<T> entries;
  std::string next_cursor;
  std::optional<std::string> server_time;
};

Result<std::vector<InboxItem>> read_inbox_list(const Value& v);
Result<PollResult<InboxEvent>> read_inbox_events(const Value& v);
Result<bool> read_inbox_ack(const Value& v);
Result<PollResult<DesktopNotification>> read_notifications_poll(const Value& v);
Result<InboxSubmitResponse> read_submit_response(const Value& v);
// From the page's argument; `client_version` defaults to the running version.
Result<InboxSubmitPayload> read_submit_payload(const Value& v, const std::string& client_version);

// Generic payloads go out with their keys sorted.
void to_json(Value& v, const InboxItem& item);
NV_JSON_WRITER(InboxEvent, event_id, type, item_id, occurred_at, title, message, source_url, page_title)
void to_json(Value& v, const DesktopNotification& n);
void to_json(Value& v, const InboxSubmitPayload& p);
NV_JSON_WRITER(InboxSubmitResponse, ok, id, created_at)
void to_json(Value& v, const PollResult<InboxEvent>& r);
void to_json(Value& v, const PollResult<DesktopNotification>& r);

}  // namespace nv::inbox
