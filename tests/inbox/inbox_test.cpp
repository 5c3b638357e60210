/*
 * Drives the inbox and desktop notification commands through a signed-in test context and checks
 * what the page gets back, what was sent, the unread counter and the log. A typical test scripts a
 * reply for a path, calls the command, then reads the recorded requests of that path. Where
 * nothing is scripted, the test service answers by itself, which the tests at the end use to
 * follow an item from submission to completion. The tables hold the rules for reading replies,
 * cursors, arguments and error bodies; a new rule is mostly a new row there.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// GoogleTest builds a new fixture for each test, so the counter, the scripted replies and the
// recorded requests do not carry over from one test to the next.
struct Inbox : testing::Test {
  TestContext t;
  void SetUp() override { t.sign_in(); }
  // For commands expected to succeed. A failure is recorded with its error text and a null value
  // comes back, so the test runs on and its later checks may fail as well; look at the first
  // failure.
  Value call(const std::string& cmd, const Value& args = Value::object()) {
    auto r = t.call(cmd, args);
    EXPECT_TRUE(r.ok()) << cmd << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Value();
  }
  // The counterpart of call for commands expected to fail. An unexpected success is reported with
  // its answer and gives "", which then also fails the caller's comparison with an error text.
  std::string error_of(const std::string& cmd, const Value& args = Value::object()) {
    auto r = t.call(cmd, args);
    EXPECT_FALSE(r.ok()) << cmd << " answered " << (r.ok() ? dump(*r) : "");
    return r.ok() ? "" : r.error();
  }
};

// The payload has its keys out of order (z before a) and the item ends with an unknown key, so the
// list test can show that the first are sorted and the second is dropped.
const std::string kItem =
    R"({"id":"i1","source_url":"https://a.example/x","page_title":"A","selected_text":"s","intent":"read",)"
    R"("payload":{"z":1,"a":2},"tags":["t1","t2"],"status":"pending","created_at":"2026-12-01T00:00:00Z","extra":1})";

struct NoSessionCase {
  std::string command;
  Value args;
  std::string error;
};

class WithoutSession : public Inbox, public testing::WithParamInterface<NoSessionCase> {};

TEST_P(WithoutSession, FailsAndSendsNothing) {
  // SetUp has already signed in, so the token has to be taken away again here for the command to
  // meet a missing session.
  t.state.session_token.set(std::nullopt);
  testing::internal::CaptureStderr();
  auto r = t.call(GetParam().command, GetParam().args);
  // The capture is ended before the first ASSERT, which may leave the test early. GoogleTest
  // allows one stderr capture at a time, so one left open would break the next test that starts
  // its own.
  auto log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
  EXPECT_TRUE(t.service->requests().empty());
  EXPECT_EQ(log, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutSession,
    testing::Values(NoSessionCase{"list_inbox_items", Value::object(), "Not authenticated"},
                    NoSessionCase{"poll_inbox_events", Value::object(), "Not authenticated"},
                    NoSessionCase{"ack_inbox_item", Value{{"itemId", "i1"}}, "Not authenticated"},
                    NoSessionCase{"poll_desktop_notifications", Value::object(), "Not authenticated"},
                    NoSessionCase{"ack_desktop_notifications", Value{{"ids", Value::array()}}, "Not authenticated"},
                    NoSessionCase{"submit_to_inbox", Value{{"payload", Value{{"payload", nullptr}}}},
                                  "Not authenticated \u2014 call save_api_key first"}),
    NV_CASE_NAMES(command));

// A mixed list of four: two items with the exact status "pending", one "Pending" and one "done".
// All four are answered and the counter becomes 2.
TEST_F(Inbox, ListAnswersEveryItemAndCountsThePendingOnes) {
  // The last item is an array instead of an object: its nine values stand for the fields in record
  // order, id first and created_at last, with null for optional ones.
  std::string items = "[" + kItem + R"(,{"id":"i2","payload":null,"status":"pending","created_at":"c"},)" +
                      R"({"id":"i3","payload":[1],"status":"Pending","created_at":"c"},)" +
                      R"(["i4",null,null,null,null,{"k":true},null,"done","c"]])";
  // The reply says ok is false and its items are still answered and counted, so the flag alone
  // does not make a list fail.
  t.service->script("POST", "/bridge/inbox/list", Reply::json(200, R"({"ok":false,"items":)" + items + "}"));
  auto r = call("list_inbox_items");
  ASSERT_EQ(r.size(), 4u);
  // A record is written with its keys in a fixed order, while the free-form payload has its keys
  // sorted: {"z":1,"a":2} comes out as {"a":2,"z":1}.
  EXPECT_EQ(dump(r[0]),
            R"({"id":"i1","source_url":"https://a.example/x","page_title":"A","selected_text":"s","intent":"read",)"
            R"("payload":{"a":2,"z":1},"tags":["t1","t2"],"status":"pending","created_at":"2026-12-01T00:00:00Z"})");
  // Optional fields that the reply leaves out reach the page as null instead of being absent.
  EXPECT_EQ(dump(r[1]),
            R"({"id":"i2","source_url":null,"page_title":null,"selected_text":null,"intent":null,"payload":null,)"
            R"("tags":null,"status":"pending","created_at":"c"})");
  EXPECT_EQ(r[3]["id"], "i4");
  EXPECT_EQ(t.state.agent_unread.get(), 2u) << "\"Pending\" differs in case and is not counted";

  // The request asks for pending items, but the answer is not filtered again: the "done" item
  // above still came through.
  auto req = t.service->requests_to("/bridge/inbox/list").at(0);
  EXPECT_EQ(req.body, R"({"limit":50,"status":"pending"})");
  EXPECT_EQ(req.header("Authorization"), "Bearer test-token");
  EXPECT_EQ(req.header("Content-Type"), "application/json");

  // A reply without items reads as an empty list, and the counter goes from 2 to 0: a successful
  // list replaces the count and does not add to it.
  t.service->script("POST", "/bridge/inbox/list", Reply::json(200, R"({"ok":true})"));
  EXPECT_EQ(dump(call("list_inbox_items")), "[]");
  EXPECT_EQ(t.state.agent_unread.get(), 0u);
}

// One reply body and what a command makes of it. The expected text also selects the branch of the
// test, so a row for a refused reply must start with exactly "Parse error: ".
struct ParseCase {
  std::string name;
  std::string command;
  std::string path;
  std::string reply;
  std::string expected;  // answer as JSON, or the error prefix "Parse error: "
};

class Replies : public Inbox, public testing::WithParamInterface<ParseCase> {};

TEST_P(Replies, AreReadStrictly) {
  const auto& c = GetParam();
  // None of the table's accepted lists would give 9, so the value still being there after a
  // refused reply shows that the counter was not touched.
  t.state.agent_unread.set(9);
  t.service->script("POST", c.path, Reply::json(200, c.reply));
  auto r = t.call(c.command);
  if (c.expected.rfind("Parse error: ", 0) == 0) {
    ASSERT_FALSE(r.ok()) << dump(*r);
    // Just the prefix is compared, so the detail that follows it may change without breaking a
    // row.
    EXPECT_EQ(r.error().rfind(c.expected, 0), 0u) << r.error();
    EXPECT_EQ(t.state.agent_unread.get(), 9u) << "a failed list leaves the counter";
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.expected);
  }
}

// Leaves out item_id, source_url and page_title, the event fields that may be missing; the table
// expects each of them as null.
const std::string kEvent = R"({"event_id":"e1","type":"created","occurred_at":"o","title":"T","message":"M"})";
// Leaves out the payload, which a notification may lack.
const std::string kNotif = R"({"id":"n1","type":"t","title":"T","message":"M","source":"s","created_at":"c"})";

// The rules differ by record: an inbox item must carry a payload key, though null will do, while a
// notification without one is accepted and shows null. One row gives a notification as an array,
// in the order id, type, title, message, payload, source, created_at. A single bad record refuses
// the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Table, Replies,
    testing::Values(
        ParseCase{"item without payload", "list_inbox_items", "/bridge/inbox/list",
                  R"({"ok":true,"items":[{"id":"i","status":"pending","created_at":"c"}]})", "Parse error: "},
        ParseCase{"item with a numeric tag", "list_inbox_items", "/bridge/inbox/list",
                  R"({"ok":true,"items":[{"id":"i","payload":1,"tags":[1],"status":"p","created_at":"c"}]})",
                  "Parse error: "},
        ParseCase{"list without ok", "list_inbox_items", "/bridge/inbox/list", R"({"items":[]})", "Parse error: "},
        ParseCase{"list not JSON", "list_inbox_items", "/bridge/inbox/list", "<html>", "Parse error: "},
        ParseCase{"list empty body", "list_inbox_items", "/bridge/inbox/list", "", "Parse error: "},
        ParseCase{"event without title", "poll_inbox_events", "/bridge/inbox/events",
                  R"({"ok":true,"events":[{"event_id":"e","type":"t","occurred_at":"o","message":"m"}]})",
                  "Parse error: "},
        ParseCase{
            "event without item id", "poll_inbox_events", "/bridge/inbox/events",
            R"({"ok":true,"events":[)" + kEvent + "]}",
            R"({"ok":true,"events":[{"event_id":"e1","type":"created","item_id":null,"occurred_at":"o",)"
            R"("title":"T","message":"M","source_url":null,"page_title":null}],"next_cursor":"","server_time":null})"},
        ParseCase{"notification without payload", "poll_desktop_notifications", "/bridge/desktop/notifications/poll",
                  R"({"ok":true,"notifications":[)" + kNotif + "]}",
                  R"({"ok":true,"notifications":[{"id":"n1","type":"t","title":"T","message":"M","payload":null,)"
                  R"("source":"s","created_at":"c"}],"next_cursor":"","server_time":null})"},
        ParseCase{
            "notification with null title", "poll_desktop_notifications", "/bridge/desktop/notifications/poll",
            R"({"ok":true,"notifications":[{"id":"n","type":"t","title":null,"message":"m","source":"s","created_at":"c"}]})",
            "Parse error: "},
        ParseCase{
            "notification payload kept and sorted", "poll_desktop_notifications", "/bridge/desktop/notifications/poll",
            R"({"ok":true,"notifications":[["n","t","T","M",{"b":1,"a":[2]},"s","c"]],"next_cursor":"x"})",
            R"({"ok":true,"notifications":[{"id":"n","type":"t","title":"T","message":"M","payload":{"a":[2],"b":1},)"
            R"("source":"s","created_at":"c"}],"next_cursor":"x","server_time":null})"},
        ParseCase{"poll without ok", "poll_desktop_notifications", "/bridge/desktop/notifications/poll",
                  R"({"notifications":[]})", "Parse error: "}),
    NV_CASE_NAMES(name));

struct CursorCase {
  std::string name;
  std::string fields;    // the reply's cursor keys
  std::string expected;  // next_cursor and server_time of the answer
};

// The bool picks the command: true polls desktop notifications, false polls inbox events. Both
// must treat the cursor alike.
class CursorFallback : public Inbox, public testing::WithParamInterface<std::tuple<CursorCase, bool>> {};

// A missing or null next_cursor takes the value of server_time, so {"server_time":"t"} answers "t"
// for both. An empty string counts as a cursor and is kept. With neither present, next_cursor is
// "" and server_time is null.
TEST_P(CursorFallback, NextCursorFallsBackToServerTime) {
  const auto& [c, notifications] = GetParam();
  std::string list = notifications ? "notifications" : "events";
  std::string path = notifications ? "/bridge/desktop/notifications/poll" : "/bridge/inbox/events";
  // Without fields a comma would leave {"ok":true,} which is not JSON, and the row would fail on
  // parsing instead of testing the fallback.
  std::string sep = c.fields.empty() ? "" : ",";
  // Apart from the "list null" row, the reply has no list key at all, so these cases also show
  // that a missing list is answered as [].
  t.service->script("POST", path, Reply::json(200, R"({"ok":true)" + sep + c.fields + "}"));
  auto r = call(notifications ? "poll_desktop_notifications" : "poll_inbox_events");
  EXPECT_EQ(dump(r), R"({"ok":true,")" + list + R"(":[],)" + c.expected + "}");
}

// Six cursor rows times two commands make twelve tests. The "list null" row names both lists
// because it serves both commands; the key the command does not know is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorFallback,
    testing::Combine(testing::Values(CursorCase{"both present", R"("next_cursor":"c2","server_time":"t")",
                                                R"("next_cursor":"c2","server_time":"t")"},
                                     CursorCase{"cursor absent", R"("server_time":"t")",
                                                R"("next_cursor":"t","server_time":"t")"},
                                     CursorCase{"cursor null", R"("next_cursor":null,"server_time":"t")",
                                                R"("next_cursor":"t","server_time":"t")"},
                                     CursorCase{"neither", "", R"("next_cursor":"","server_time":null)"},
                                     CursorCase{"empty cursor kept", R"("next_cursor":"","server_time":"t")",
                                                R"("next_cursor":"","server_time":"t")"},
                                     CursorCase{"list null", R"("events":null,"notifications":null)",
                                                R"("next_cursor":"","server_time":null)"}),
                     testing::Bool()),
    [](const auto& info) {
      // The suffix tells which of the two polls a failing row belongs to.
      return case_name(std::get<0>(info.param).name, info.index) +
             (std::get<1>(info.param) ? "_notifications" : "_inbox");
    });

struct PollArgsCase {
  std::string name;
  Value args;
  std::string body;   // sent body, or "" when the arguments are refused
  std::string error;  // the bridge's error text
};

class PollArgs : public Inbox, public testing::WithParamInterface<PollArgsCase> {};

// An empty body in the row means refusal: the arguments are judged before anything is sent, so no
// request may be recorded. Accepted rows compare the exact body sent.
TEST_P(PollArgs, SendCursorAndLimitAsGiven) {
  const auto& c = GetParam();
  auto r = t.call("poll_inbox_events", c.args);
  if (c.body.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(t.service->requests().empty());
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(t.service->requests_to("/bridge/inbox/events").at(0).body, c.body);
  }
}

// Missing and null arguments give the same body, with a null cursor and a limit of 50. Values that
// look empty are kept: "" stays "" and 0 stays 0. The limit is an unsigned 32-bit number, whose
// largest value is 4294967295, so 4294967296 is the first one too large.
INSTANTIATE_TEST_SUITE_P(
    Table, PollArgs,
    testing::Values(
        PollArgsCase{"no arguments", Value::object(), R"({"cursor":null,"limit":50})", ""},
        PollArgsCase{"nulls", Value{{"cursor", nullptr}, {"limit", nullptr}}, R"({"cursor":null,"limit":50})", ""},
        PollArgsCase{"empty cursor", Value{{"cursor", ""}}, R"({"cursor":"","limit":50})", ""},
        PollArgsCase{"limit zero", Value{{"cursor", "5"}, {"limit", 0}}, R"({"cursor":"5","limit":0})", ""},
        PollArgsCase{"negative limit", Value{{"limit", -1}}, "",
                     "invalid args `limit` for command `poll_inbox_events`: invalid value: integer `-1`, expected u32"},
        PollArgsCase{"fractional limit", Value{{"limit", 2.5}}, "",
                     "invalid args `limit` for command `poll_inbox_events`: invalid type: floating point `2.5`, "
                     "expected u32"},
        PollArgsCase{"string limit", Value{{"limit", "5"}}, "",
                     "invalid args `limit` for command `poll_inbox_events`: invalid type: string \"5\", expected u32"},
        PollArgsCase{"limit too large", Value{{"limit", 4294967296}}, "",
                     "invalid args `limit` for command `poll_inbox_events`: invalid value: integer `4294967296`, "
                     "expected u32"}),
    NV_CASE_NAMES(name));

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct ExcerptCase {
  std::string name;
  int status;
  std::string body;
  std::string content_type;
  std::string excerpt;
};

// The three reading commands, whose failures are logged with an excerpt of the body. The
// acknowledge commands do not belong here: their error gives the status alone.
struct FailedRead {
  std::string command;
  std::string path;
  std::string log_prefix;
};

class Excerpts : public Inbox, public testing::WithParamInterface<std::tuple<ExcerptCase, FailedRead>> {};

// The same excerpt must appear in the error and in the log. A body of up to 160 characters is
// quoted whole; a longer one is cut there and gets "...".
TEST_P(Excerpts, QuoteTheFirst160Characters) {
  const auto& [c, cmd] = GetParam();
  t.state.agent_unread.set(4);
  t.service->script("POST", cmd.path, Reply::text(c.status, c.body, c.content_type));
  testing::internal::CaptureStderr();
  auto r = t.call(cmd.command);
  auto log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "API error: HTTP " + std::to_string(c.status) + " (" + c.excerpt + ")");
  EXPECT_NE(log.find("error"), std::string::npos);
  // The line break is part of the text searched for, so the log line must end right after the
  // excerpt; a body quoted beyond the cut would not match.
  EXPECT_NE(log.find(cmd.log_prefix + " (" + std::to_string(c.status) + "): " + c.excerpt + "\n"), std::string::npos)
      << log;
  EXPECT_EQ(t.state.agent_unread.get(), 4u);
}

const std::string kSnow = "\xE2\x98\x83";  // ☃, three bytes

// The limit counts characters, not bytes: 160 snowmen are 480 bytes and stay whole, while 100
// snowmen and 61 letters are 161 characters and lose the last letter. The body is decoded first,
// by its charset: the Latin-1 byte E9 becomes C3 A9, and a byte that is not valid UTF-8 becomes
// the replacement character EF BF BD. Seven bodies times three commands make 21 tests.
INSTANTIATE_TEST_SUITE_P(
    Table, Excerpts,
    testing::Combine(
        testing::Values(ExcerptCase{"empty body", 502, "", "text/plain", "empty response body"},
                        ExcerptCase{"exactly 160", 500, repeat("a", 160), "text/plain", repeat("a", 160)},
                        ExcerptCase{"200 characters", 404, repeat("b", 200), "text/plain", repeat("b", 160) + "..."},
                        ExcerptCase{"161 multi-byte characters", 500, repeat(kSnow, 100) + repeat("c", 61),
                                    "text/plain", repeat(kSnow, 100) + repeat("c", 60) + "..."},
                        ExcerptCase{"160 multi-byte characters", 503, repeat(kSnow, 160), "text/plain; charset=utf-8",
                                    repeat(kSnow, 160)},
                        ExcerptCase{"latin-1 charset", 500, "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
                        ExcerptCase{"invalid UTF-8", 500, "a\xFF", "text/plain", "a\xEF\xBF\xBD"}),
        testing::Values(FailedRead{"list_inbox_items", "/bridge/inbox/list", "Inbox list failed"},
                        FailedRead{"poll_inbox_events", "/bridge/inbox/events", "Inbox events poll failed"},
                        FailedRead{"poll_desktop_notifications", "/bridge/desktop/notifications/poll",
                                   "Desktop notifications poll failed"})),
    [](const auto& info) {
      return case_name(std::get<0>(info.param).name + " " + std::get<1>(info.param).command, info.index);
    });

TEST_F(Inbox, AnEndlessOrStalledErrorBodyDoesNotHoldTheCommand) {
  // Set far above the 5 s checked below, so that waiting for the time-out cannot pass the test.
  t.settings.timeouts.client = 20s;
  // 2000 pieces of 1024 bytes, about 2 MB, sent without pauses: far more than the 160 characters
  // the excerpt needs.
  std::vector<SseEvent> endless(2000, SseEvent{std::string(1024, 'x'), 0ms});
  // An event stream serves as the slow body; the status and content type are then replaced to turn
  // it into a plain error reply.
  Reply huge = Reply::events(endless, true);
  huge.status = 500;
  huge.content_type = "text/plain";
  t.service->script("POST", "/bridge/inbox/list", huge);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of("list_inbox_items"), "API error: HTTP 500 (" + repeat("x", 160) + "...)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "read up to the cap, not to the time-out";

  t.settings.timeouts.client = 300ms;

  // The status arrives but the body does not finish. When the time-out cuts it off, the part
  // already sent is not quoted: the error calls the body empty and still gives the status 503.
  Reply stalled = Reply::events({SseEvent{"partial", 0ms}}, true);
  stalled.status = 503;
  t.service->script("POST", "/bridge/inbox/events", stalled);
  // The clock starts again, or the time spent on the first reply would count against the second.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of("poll_inbox_events"), "API error: HTTP 503 (empty response body)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Here not even the status arrives in time (2 s against 200 ms), so there is no HTTP code to
// report and the error is of another kind than for a stalled body.
TEST_F(Inbox, AReplyLaterThanTheTimeOutIsANetworkError) {
  t.settings.timeouts.client = 200ms;
  Reply late = Reply::json(200, R"({"ok":true})");
  late.delay_head = 2s;
  t.service->script("POST", "/bridge/inbox/ack", late);
  auto e = error_of("ack_inbox_item", Value{{"itemId", "i"}});
  EXPECT_EQ(e.rfind("Network error: ", 0), 0u) << e;
}

// The id is sent as given, even when empty, wrapped in a list of one. Of the reply just ok is
// kept, and false is an answer, not an error.
TEST_F(Inbox, AcknowledgeAnItem) {
  t.service->script("POST", "/bridge/inbox/ack", Reply::json(200, R"({"ok":false,"x":1})"));
  EXPECT_EQ(dump(call("ack_inbox_item", Value{{"itemId", ""}})), R"({"ok":false})");
  EXPECT_EQ(t.service->requests_to("/bridge/inbox/ack").at(0).body, R"({"ids":[""]})");

  t.service->script("POST", "/bridge/inbox/ack", Reply::text(204, ""));
  // 204 is a success status, but its empty body is not JSON, so the command fails at reading and
  // not at the status.
  EXPECT_EQ(error_of("ack_inbox_item", Value{{"itemId", "a"}}).rfind("Parse error: ", 0), 0u);

  // Unlike the list and the polls, a failed acknowledgement keeps the body out of both the error
  // and the log.
  t.service->script("POST", "/bridge/inbox/ack", Reply::text(500, "secret internals"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of("ack_inbox_item", Value{{"itemId", "a"}}), "API error: HTTP 500");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// This reply is handed on whole, unknown keys included, with the keys sorted at each level; the
// acknowledgement of an inbox item reduces its reply to ok.
TEST_F(Inbox, AcknowledgeNotificationsPassesTheReplyOn) {
  t.service->script("POST", "/bridge/desktop/notifications/ack",
                    Reply::json(200, R"({"ok":true,"b":[1],"a":{"d":1,"c":2}})"));
  EXPECT_EQ(dump(call("ack_desktop_notifications", Value{{"ids", Value::array()}})),
            R"({"a":{"c":2,"d":1},"b":[1],"ok":true})");
  // An empty list of ids is still sent to the service, not answered locally.
  EXPECT_EQ(t.service->requests_to("/bridge/desktop/notifications/ack").at(0).body, R"({"ids":[]})");

  t.service->script("POST", "/bridge/desktop/notifications/ack", Reply::text(204, ""));
  EXPECT_EQ(error_of("ack_desktop_notifications", Value{{"ids", {"a", "b"}}}).rfind("Parse error: ", 0), 0u);
  // Requests to a path add up within a test, so the second call is found at index 1.
  EXPECT_EQ(t.service->requests_to("/bridge/desktop/notifications/ack").at(1).body, R"({"ids":["a","b"]})");
  t.service->script("POST", "/bridge/desktop/notifications/ack", Reply::text(404, "nope"));
  EXPECT_EQ(error_of("ack_desktop_notifications", Value{{"ids", {"a"}}}), "API error: HTTP 404");
}

TEST_F(Inbox, PollNotificationsSendsTheCursorAndLimit) {
  call("poll_desktop_notifications");
  call("poll_desktop_notifications", Value{{"cursor", "c9"}});
  auto reqs = t.service->requests_to("/bridge/desktop/notifications/poll");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"cursor":null,"limit":50})");
  EXPECT_EQ(reqs[1].body, R"({"cursor":"c9","limit":50})");
}

// No reply is scripted, so the test service keeps the submitted item itself and each step depends
// on the one before: submit, list, poll, acknowledge, list again, poll again.
TEST_F(Inbox, SubmittedItemsGoRoundTheService) {
  auto created =
      call("submit_to_inbox", Value{{"payload", Value{{"page_title", "Saved page"}, {"payload", {{"k", 1}}}}}});
  EXPECT_EQ(created["ok"], true);
  auto items = call("list_inbox_items");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], created["id"]);
  EXPECT_EQ(t.state.agent_unread.get(), 1u);
  auto events = call("poll_inbox_events");
  ASSERT_EQ(events["events"].size(), 1u);
  call("ack_inbox_item", Value{{"itemId", created["id"]}});
  EXPECT_EQ(dump(call("list_inbox_items")), "[]");
  // Polling from the cursor of the first answer gives the completion alone; the event already seen
  // does not come back.
  auto later = call("poll_inbox_events", Value{{"cursor", events["next_cursor"]}});
  ASSERT_EQ(later["events"].size(), 1u);
  EXPECT_EQ(later["events"][0]["type"], "inbox_completed");
}

// The cursor may also be a time. One far in the future leaves no events, one far in the past lets
// the new item's event through, whatever the clock says when the test runs.
TEST_F(Inbox, ACursorThatIsATimeSkipsWhatHappenedBefore) {
  call("submit_to_inbox", Value{{"payload", Value{{"page_title", "Before"}, {"payload", {{"k", 1}}}}}});
  auto none = call("poll_inbox_events", Value{{"cursor", "2999-01-01T00:00:00.000Z"}});
  EXPECT_EQ(none["events"].size(), 0u);
  auto all = call("poll_inbox_events", Value{{"cursor", "2000-01-01T00:00:00.000Z"}});
  ASSERT_EQ(all["events"].size(), 1u);
  EXPECT_EQ(all["events"][0]["type"], "inbox_new");
}

}  // namespace
}  // namespace nv::test
