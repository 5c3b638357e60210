/*
 * Converts between the service's JSON and the typed inbox and notification records. Each reader
 * sets up a RecordReader with its keys in declared order, pulls the fields out and then checks
 * r.status() once, so a record is returned only if that check passes. Lists and polls build on the
 * single-record readers through read_list and read_poll. The to_json functions go the other way
 * and write the keys in a fixed order.
 */
#include "inbox/records.hpp"

#include "app/record_reader.hpp"

namespace nv::inbox {

namespace {

// The service's inbox records say "... at `key`"; null is a value of its own, and the array
// form may leave trailing optional values out.
constexpr RecordWording kInboxRecords{.field = RecordWording::Field::AtKey,
                                      .struct_word = true,
                                      .null_is_missing = false,
                                      .fewer_elements = false,
                                      .presence_first = false};

// The key list also defines the positions of the array form, so its order must not change; there
// all nine values are needed. Fields read before the status check may be placeholders, which is
// why `i` is not returned until TRY has passed.
Result<InboxItem> read_item(const Value& v) {
  RecordReader r(v, "InboxItem",
                 {"id", "source_url", "page_title", "selected_text", "intent", "payload", "tags", "status",
                  "created_at"},
                 kInboxRecords, ArrayForm{.at_least = 9});
  InboxItem i;
  i.id = r.required_string("id");
  i.source_url = r.optional_string("source_url");
  i.page_title = r.optional_string("page_title");
  i.selected_text = r.optional_string("selected_text");
  i.intent = r.optional_string("intent");
  if (const Value* payload = r.required_value("payload")) i.payload = *payload;
  i.tags = r.optional_strings("tags");
  i.status = r.required_string("status");
  i.created_at = r.required_string("created_at");
  TRY(r.status());
  return i;
}

Result<InboxEvent> read_event(const Value& v) {
  RecordReader r(v, "InboxEvent",
                 {"event_id", "type", "item_id", "occurred_at", "title", "message", "source_url", "page_title"},
                 kInboxRecords, ArrayForm{.at_least = 8});
  InboxEvent e;
  e.event_id = r.required_string("event_id");
  e.type = r.required_string("type");
  e.item_id = r.optional_string("item_id");
  e.occurred_at = r.required_string("occurred_at");
  e.title = r.required_string("title");
  e.message = r.required_string("message");
  e.source_url = r.optional_string("source_url");
  e.page_title = r.optional_string("page_title");
  TRY(r.status());
  return e;
}

// The payload is looked up with find, not required_value, so an object without that key is still
// accepted and n.payload keeps its default. The array form still needs all seven values.
Result<DesktopNotification> read_notification(const Value& v) {
  RecordReader r(v, "DesktopNotification", {"id", "type", "title", "message", "payload", "source", "created_at"},
                 kInboxRecords, ArrayForm{.at_least = 7});
  DesktopNotification n;
  n.id = r.required_string("id");
  n.type = r.required_string("type");
  n.title = r.required_string("title");
  n.message = r.required_string("message");
  if (const Value* p = r.find("payload")) n.payload = *p;
  n.source = r.required_string("source");
  n.created_at = r.required_string("created_at");
  TRY(r.status());
  return n;
}

// An optional array of records: absent or null is empty.
template <typename T>
Result<std::vector<T>> read_list(RecordReader& r, const char* key, Result<T> (*read)(const Value&)) {
  std::vector<T> out;
  // A reader that has already failed gives an empty list, not an error; the caller's own
  // r.status() check reports the failure.
  if (r.failed()) return out;
  const Value* v = r.find(key);
  if (!v || v->is_null()) return out;
  if (!v->is_array()) return Err("invalid type: " + describe_json(*v) + ", expected a sequence at `" + key + "`");
  for (const auto& e : *v) {
    // One bad entry fails the whole list; entries read before it are dropped.
    auto item = TRY(read(e));
    out.push_back(std::move(item));
  }
  return out;
}

// Shared by the event and notification polls, which differ in record name, list key and entry
// reader. list_key takes the second position in the array form: [true, [], null, "t1"] reads as
// ok, an empty list, no cursor and server_time "t1".
template <typename T>
Result<PollResult<T>> read_poll(const Value& v, const char* record, const char* list_key,
                                Result<T> (*read)(const Value&)) {
  RecordReader r(v, record, {"ok", list_key, "next_cursor", "server_time"}, kInboxRecords, ArrayForm{.at_least = 4});
  PollResult<T> out;
  out.ok = r.required_bool("ok");
  auto entries = read_list(r, list_key, read);
  auto next = r.optional_string("next_cursor");
  out.server_time = r.optional_string("server_time");
  // The record's own errors are reported ahead of those of the list. `entries` is still an
  // unopened Result here, so a next_cursor of the wrong type wins over a bad entry.
  TRY(r.status());
  out.entries = TRY(std::move(entries));
  // The cursor is a plain string, so some value is needed: next_cursor null with server_time "t1"
  // gives "t1", and with both absent it is empty.
  out.next_cursor = next ? *next : out.server_time.value_or("");
  return out;
}

// Writes the cursor already resolved by read_poll, so next_cursor may repeat server_time. The
// entries are converted by the to_json of their own type.
template <typename T>
Value poll_value(const PollResult<T>& r, const char* list_key) {
  Value v = Value::object();
  v["ok"] = r.ok;
  v[list_key] = r.entries;
  v["next_cursor"] = r.next_cursor;
  v["server_time"] = r.server_time;
  return v;
}

}  // namespace

// `ok` must be present and a boolean, but its value is dropped: {"ok": false, "items": []} reads
// as an empty list, not as an error.
Result<std::vector<InboxItem>> read_inbox_list(const Value& v) {
  RecordReader r(v, "InboxListResponse", {"ok", "items"}, kInboxRecords, ArrayForm{.at_least = 2});
  r.required_bool("ok");
  auto items = read_list(r, "items", &read_item);
  TRY(r.status());
  return items;
}

Result<PollResult<InboxEvent>> read_inbox_events(const Value& v) {
  return read_poll<InboxEvent>(v, "InboxEventsResponse", "events", &read_event);
}

Result<PollResult<DesktopNotification>> read_notifications_poll(const Value& v) {
  return read_poll<DesktopNotification>(v, "DesktopNotifPollResponse", "notifications", &read_notification);
}

// Returns the service's `ok` as the value, so a well-formed {"ok": false} is a successful read of
// false, while a missing key is an error.
Result<bool> read_inbox_ack(const Value& v) {
  RecordReader r(v, "InboxAckResponse", {"ok"}, kInboxRecords, ArrayForm{.at_least = 1});
  bool ok = r.required_bool("ok");
  TRY(r.status());
  return ok;
}

// `id` and `created_at` may be missing or null in an object, so callers must handle a submission
// without an id. The array form needs all three positions, though null will do for the last two.
Result<InboxSubmitResponse> read_submit_response(const Value& v) {
  RecordReader r(v, "InboxSubmitResponse", {"ok", "id", "created_at"}, kInboxRecords, ArrayForm{.at_least = 3});
  InboxSubmitResponse out;
  out.ok = r.required_bool("ok");
  out.id = r.optional_string("id");
  out.created_at = r.optional_string("created_at");
  TRY(r.status());
  return out;
}

// The array form needs seven values because `source` and `client_version`, the last two, have
// defaults. Seven values therefore give source "desktop" and the client_version passed in; an
// eighth sets the source. `payload` must be present, even if null.
Result<InboxSubmitPayload> read_submit_payload(const Value& v, const std::string& client_version) {
  RecordReader r(v, "InboxSubmitPayload",
                 {"source_url", "page_title", "selected_text", "intent", "payload", "tags", "notes", "source",
                  "client_version"},
                 kInboxRecords, ArrayForm{.at_least = 7});
  InboxSubmitPayload p;
  p.source_url = r.optional_string("source_url");
  p.page_title = r.optional_string("page_title");
  p.selected_text = r.optional_string("selected_text");
  p.intent = r.optional_string("intent");
  if (const Value* payload = r.required_value("payload")) p.payload = *payload;
  p.tags = r.optional_strings("tags");
  p.notes = r.optional_string("notes");
  // `source` may be left out, but not null; `client_version` null stays null.
  p.source = r.find("source") ? r.required_string("source") : std::string("desktop");
  if (r.find("client_version")) p.client_version = r.optional_string("client_version");
  else p.client_version = client_version;
  TRY(r.status());
  return p;
}

// Writes the keys in the order read_item declares them. Only the payload is reordered, since its
// content is free-form and has no declared order.
void to_json(Value& v, const InboxItem& i) {
  v = Value::object();
  v["id"] = i.id;
  v["source_url"] = i.source_url;
  v["page_title"] = i.page_title;
  v["selected_text"] = i.selected_text;
  v["intent"] = i.intent;
  v["payload"] = sorted_keys(i.payload);
  v["tags"] = i.tags;
  v["status"] = i.status;
  v["created_at"] = i.created_at;
}

void to_json(Value& v, const DesktopNotification& n) {
  v = Value::object();
  v["id"] = n.id;
  v["type"] = n.type;
  v["title"] = n.title;
  v["message"] = n.message;
  v["payload"] = sorted_keys(n.payload);
  v["source"] = n.source;
  v["created_at"] = n.created_at;
}

// This is the request body of a submission, so a key renamed here changes what the service
// receives. It uses the same nine keys, in the same order, as read_submit_payload.
void to_json(Value& v, const InboxSubmitPayload& p) {
  v = Value::object();
  v["source_url"] = p.source_url;
  v["page_title"] = p.page_title;
  v["selected_text"] = p.selected_text;
  v["intent"] = p.intent;
  v["payload"] = sorted_keys(p.payload);
  v["tags"] = p.tags;
  v["notes"] = p.notes;
  v["source"] = p.source;
  v["client_version"] = p.client_version;
}

// The two overloads differ just in the list key, which has to match the one given to read_poll for
// the same entry type.
void to_json(Value& v, const PollResult<InboxEvent>& r) { v = poll_value(r, "events"); }
void to_json(Value& v, const PollResult<DesktopNotification>& r) { v = poll_value(r, "notifications"); }

}  // namespace nv::inbox
