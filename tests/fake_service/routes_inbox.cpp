// The agent inbox, the desktop notifications and the four event streams of the service.
#include <ctime>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "fake_service.hpp"
#include "sample_data.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using nlohmann::json;

// The sample's items were written at the sample data's moment.
constexpr const char* kNow = kSampleNow;

// Parses a fresh copy of one stored document while the store's mutex is held. The lock ends with
// the call, so a caller edits its own copy and has to hand it to put() for the change to stay. A
// name that was never stored reads as an empty array, which is why the routes also work on an
// unseeded service.
json doc(FakeService& svc, const std::string& name) {
  std::lock_guard lock(svc.store().mutex);
  auto it = svc.store().docs.find(name);
  return it == svc.store().docs.end() ? json::array() : json::parse(it->second);
}

// Replaces the whole document under that name with the value's text; nothing is merged, so a
// caller passes the full list and not just the new entry.
void put(FakeService& svc, const std::string& name, const json& value) {
  std::lock_guard lock(svc.store().mutex);
  svc.store().docs[name] = value.dump();
}

// Parses without exceptions: an empty or malformed body becomes an empty object, so the value()
// lookups in the routes fall back to their defaults instead of throwing.
json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_discarded() ? json::object() : b;
}

Reply unauthorised() { return Reply::json(401, R"({"error":"unauthorized"})"); }

// The current time as the page writes it (ISO 8601 UTC with milliseconds), for events of this run.
std::string now_iso() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds feed the calendar fields and the remainder becomes the fraction: 1700000000123
  // ms gives 2023-11-14T22:13:20.123Z.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Fills the caller's own struct, unlike gmtime, whose shared buffer another thread could
  // overwrite. The result is UTC, as the closing Z of the text says.
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

// Appends one entry to "inbox.events" by loading the list, adding to it and storing it again. The
// caller chooses the time: seeding passes the sample moment, the routes pass now_iso().
void add_event(FakeService& svc, const std::string& type, const json& item, const std::string& title,
               const std::string& occurred_at) {
  json events = doc(svc, "inbox.events");
  // A missing key and a null both read as empty text. The contains() test has to come first,
  // because operator[] on a const json may not be used with an absent key.
  auto text = [&](const char* key) {
    return item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : "";
  };
  // What the item says: its page, else its text (a quick task), else what it is for.
  std::string message = !text("page_title").empty()      ? text("page_title")
                        : !text("selected_text").empty() ? text("selected_text")
                        : !text("intent").empty()        ? text("intent")
                                                         : "Inbox item";
  // The id comes from the list's length before the append, so the first event is ev-1. Ids do not
  // repeat because events are appended here and never removed. The two page fields are passed on
  // as they are, null included.
  json e = {{"event_id", "ev-" + std::to_string(events.size() + 1)},
            {"type", type},
            {"item_id", text("id")},
            {"occurred_at", occurred_at},
            {"title", title},
            {"message", message},
            {"source_url", item.contains("source_url") ? item["source_url"] : json(nullptr)},
            {"page_title", item.contains("page_title") ? item["page_title"] : json(nullptr)}};
  events.push_back(e);
  put(svc, "inbox.events", events);
}

// Entries after the cursor: an index into the list as this service hands it out, or a time (the
// page starts from "now"), which skips what happened until then. The next cursor is an index.
json page_after(const json& list, const json& cursor, size_t limit, const char* key, const std::string& now) {
  // A cursor that is null, empty or not a string leaves this at 0, so the page starts with the
  // oldest entry.
  size_t from = 0;
  if (cursor.is_string()) {
    const std::string c = cursor.get<std::string>();
    // Digits alone mean an index. An ISO time contains dashes and takes the other branch, where
    // entries are skipped while their time is not later than the cursor. That comparison is on
    // text, so it needs times in one format and a list in time order. Notifications have no
    // occurred_at, hence the fallback to created_at.
    if (!c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
      from = static_cast<size_t>(std::strtoul(c.c_str(), nullptr, 10));
    } else if (!c.empty()) {
      while (from < list.size() && list[from].value("occurred_at", list[from].value("created_at", "")) <= c) ++from;
    }
  }
  json out = json::array();
  for (size_t i = from; i < list.size() && out.size() < limit; ++i) out.push_back(list[i]);
  // The next cursor is the start plus what was handed out. With three entries, cursor "2" returns
  // the third and gives "3"; asking again with "3" returns an empty page and "3" once more, until
  // something is appended.
  return {{"ok", true}, {key, out}, {"next_cursor", std::to_string(from + out.size())}, {"server_time", now}};
}

// Builds one server-sent event: an event line, a data line and the blank line that ends it. The
// JSON is dumped without indentation because a raw line break would split the data line; breaks
// inside strings are escaped. Invalid UTF-8 is replaced, where the default handler would throw.
SseEvent piece(const std::string& event, const json& data, std::chrono::milliseconds delay = 0ms) {
  return SseEvent{"event: " + event + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n",
                  delay};
}

// A quiet stream that keeps itself alive with a comment line every 30 s, for about an hour.
std::vector<SseEvent> keep_alive(std::vector<SseEvent> first) {
  // Lines that start with a colon are comments in an event stream, so a client gets no event from
  // them. They come after the events passed in, which keep their place at the front.
  first.push_back(SseEvent{": connected\n\n", 0ms});
  // 120 pings at 30 s each make 3600 s.
  for (int i = 0; i < 120; ++i) first.push_back(SseEvent{": ping\n\n", 30s});
  return first;
}

// A flood of `events` small events in pieces of `batch`, for measuring throughput.
Reply flood(size_t events, size_t batch, bool hold_open) {
  std::vector<SseEvent> pieces;
  std::string piece_text;
  for (size_t i = 0; i < events; ++i) {
    piece_text += "event: task_updated\ndata: {\"id\":\"t-" + std::to_string(i) +
                  "\",\"status\":\"in_progress\",\"seq\":" + std::to_string(i) + "}\n\n";
    // Closes a piece after each full batch and after the last event, so a remainder is not lost:
    // 250 events in batches of 100 give pieces of 100, 100 and 50. The batch must be at least 1,
    // since it is the divisor here.
    if ((i + 1) % batch == 0 || i + 1 == events) {
      pieces.push_back(SseEvent{std::move(piece_text), 0ms});
      // A moved-from string holds an unspecified value, so it is cleared before the next batch is
      // collected in it.
      piece_text.clear();
    }
  }
  return Reply::events(std::move(pieces), hold_open);
}

// Fills the sample documents when seeding, then registers the routes. The handlers keep a
// reference to the service and work on its stored documents, so what one request writes the next
// one reads.
void inbox_routes(FakeService& svc, bool seed) {
  // Control route for benchmarks run against the standalone service: the next reply of a stream
  // path becomes a flood of events ({"method", "path", "events", "batch", "hold_open"}).
  svc.route("POST", "/_fake/inbox/flood", [&svc](const RecordedRequest& req) {
    json b = body_of(req);
    size_t events = b.value("events", size_t{0});
    // Raises a batch of 0 to 1, because flood() divides by it. A body without "events" asks for
    // none and yields a reply with no pieces.
    size_t batch = std::max<size_t>(1, b.value("batch", size_t{100}));
    svc.script(b.value("method", std::string("GET")), b.value("path", std::string("/app/tasks/stream")),
               flood(events, batch, b.value("hold_open", false)));
    return Reply::json(200, R"({"ok":true})");
  });

  if (seed) {
    json items = json::array();
    items.push_back({{"id", "inbox-1"},
                     {"source_url", "https://example.com/article"},
                     {"page_title", "An article to read"},
                     {"selected_text", "The part worth keeping."},
                     {"intent", "summarise"},
                     {"payload", json::object()},
                     {"tags", {"reading"}},
                     {"status", "pending"},
                     {"created_at", kNow}});
    // The task's text sits in the payload, which add_event does not read, so this item's event
    // carries the title "Quick task" as its message.
    items.push_back({{"id", "inbox-2"},
                     {"source_url", nullptr},
                     {"page_title", "Quick task"},
                     {"selected_text", nullptr},
                     {"intent", "task"},
                     {"payload", {{"text", "Book the meeting room"}}},
                     {"tags", nullptr},
                     {"status", "pending"},
                     {"created_at", kNow}});
    // Already done, so listing with status "pending" returns the two items above and leaves this
    // one out.
    items.push_back({{"id", "inbox-3"},
                     {"source_url", nullptr},
                     {"page_title", "Done earlier"},
                     {"selected_text", nullptr},
                     {"intent", "task"},
                     {"payload", nullptr},
                     {"tags", nullptr},
                     {"status", "done"},
                     {"created_at", kNow}});
    put(svc, "inbox.items", items);
    // Each sample item gets an inbox_new event, the finished one too, giving ev-1 to ev-3. They
    // carry the sample moment and not the clock's time, so a time cursor at or after that moment
    // skips them.
    for (const auto& i : items) add_event(svc, "inbox_new", i, "New inbox item", kNow);
    json notes = json::array();
    notes.push_back({{"id", "notif-1"},
                     {"type", "agent_message"},
                     {"title", "Your agent finished a task"},
                     {"message", "The weekly report is ready."},
                     {"payload", {{"task_id", "t-1"}}},
                     {"source", "agents"},
                     {"created_at", kNow}});
    // This one has no payload key at all, unlike the first, so a client meets both forms.
    notes.push_back({{"id", "notif-2"},
                     {"type", "reminder"},
                     {"title", "Reminder"},
                     {"message", "Stand-up in 10 minutes."},
                     {"source", "calendar"},
                     {"created_at", kNow}});
    put(svc, "desktop.notifications", notes);
  }

  svc.route("POST", "/bridge/inbox/list", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json b = body_of(req);
    // An empty or missing status means no filter, and the items come back in stored order whatever
    // their state.
    std::string status = b.value("status", std::string());
    json out = json::array();
    for (const auto& i : doc(svc, "inbox.items"))
      if (status.empty() || i.value("status", "") == status) out.push_back(i);
    return Reply::json(200, json{{"ok", true}, {"items", out}}.dump());
  });

  svc.route("POST", "/bridge/inbox/events", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json b = body_of(req);
    // The limit counts when it is a non-negative whole JSON number. A string such as "10", a
    // negative number or a missing key gives 50.
    size_t limit = b.contains("limit") && b["limit"].is_number_unsigned() ? b["limit"].get<size_t>() : 50;
    json page =
        page_after(doc(svc, "inbox.events"), b.value("cursor", json(nullptr)), limit, "events", svc.store().now());
    return Reply::json(200, page.dump());
  });

  // Marks the named items done and logs one inbox_completed event per match. Ids that match no
  // item are passed over, and the reply is the same either way.
  svc.route("POST", "/bridge/inbox/ack", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json ids = body_of(req).value("ids", json::array());
    json items = doc(svc, "inbox.items");
    for (auto& i : items)
      for (const auto& id : ids)
        if (i.value("id", "") == id) {
          i["status"] = "done";
          add_event(svc, "inbox_completed", i, "Inbox item done", now_iso());
        }
    // The loop changed a parsed copy, so the list has to be stored here. add_event wrote to a
    // different document in the meantime, so neither write overwrites the other.
    put(svc, "inbox.items", items);
    return Reply::json(200, R"({"ok":true})");
  });

  svc.route("POST", "/bridge/inbox", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json b = body_of(req);
    json items = doc(svc, "inbox.items");
    // Numbered from the list's length, which works because these routes never remove an item;
    // after seeding, the first new one is inbox-4.
    std::string id = "inbox-" + std::to_string(items.size() + 1);
    // The client's fields are kept with whatever JSON type they came in, and absent ones become
    // null. Status and creation time are set here and not taken from the request.
    json item = {{"id", id},
                 {"source_url", b.value("source_url", json(nullptr))},
                 {"page_title", b.value("page_title", json(nullptr))},
                 {"selected_text", b.value("selected_text", json(nullptr))},
                 {"intent", b.value("intent", json(nullptr))},
                 {"payload", b.value("payload", json(nullptr))},
                 {"tags", b.value("tags", json(nullptr))},
                 {"status", "pending"},
                 {"created_at", svc.store().now()}};
    items.push_back(item);
    put(svc, "inbox.items", items);
    add_event(svc, "inbox_new", item, "New inbox item", now_iso());
    return Reply::json(201, json{{"ok", true}, {"id", id}, {"created_at", item["created_at"]}}.dump());
  });

  svc.route("POST", "/bridge/desktop/notifications/poll", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json b = body_of(req);
    // The page size is fixed at 50 here; a limit in the body is not read.
    return Reply::json(200, page_after(doc(svc, "desktop.notifications"), b.value("cursor", json(nullptr)), 50,
                                       "notifications", svc.store().now())
                                .dump());
  });

  // Counts the ids and changes nothing: what a client has already seen is tracked by the cursor it
  // sends to the poll route, so acknowledged entries stay in the list.
  svc.route("POST", "/bridge/desktop/notifications/ack", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    json ids = body_of(req).value("ids", json::array());
    return Reply::json(200, json{{"ok", true}, {"acknowledged", ids.size()}}.dump());
  });

  // The wildcard stands for the conversation id, which the handler does not read, so each
  // conversation gets the same stream. Without seeding it holds nothing but comment lines.
  svc.route("GET", "/app/quick-chat/conversations/*/stream", [&svc, seed](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    std::vector<SseEvent> first;
    if (seed) first.push_back(piece("message", {{"role", "assistant"}, {"content", "Shared conversation is live."}}));
    return Reply::events(keep_alive(first));
  });
  svc.route("GET", "/app/tasks/stream", [&svc, seed](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    std::vector<SseEvent> first;
    // The 2 s delay belongs to this event, and keep_alive puts its ": connected" line after it.
    if (seed) first.push_back(piece("task_updated", {{"id", "t-1"}, {"status", "in_progress"}}, 2s));
    return Reply::events(keep_alive(first));
  });
  svc.route("GET", "/app/tidelist/stream", [&svc, seed](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    std::vector<SseEvent> first;
    if (seed) first.push_back(piece("item", {{"id", "feed-1"}, {"title", "Your agent posted an update"}}, 2s));
    return Reply::events(keep_alive(first));
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(inbox, inbox_routes);

}  // namespace nv::test
