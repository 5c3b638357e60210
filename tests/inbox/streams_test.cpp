/*
 * Runs the four inbox stream commands against a scripted service and checks what reaches the page.
 * A test scripts a reply for a method and path, starts a command, and then looks at the app's
 * events, the command's result and the requests the service recorded. Trouble with a stream
 * arrives as an event of kind "error" while the command itself answers null; a missing session
 * fails the command instead. A cancel is a separate command that carries the stream's request id,
 * and several tests check that the id has left the shared cancel set afterwards. Since a started
 * stream runs alongside the test, many tests wait for a first event or request before they act.
 */
#include <gtest/gtest.h>

#include "inbox/stream_state.hpp"
#include "inbox/streams.hpp"
#include "stream_support.hpp"

namespace nv::test {
namespace {

using Clock = std::chrono::steady_clock;

// The four stream commands: their command, path, native event and cancel command.
struct StreamKind {
  std::string command;
  std::string method;
  std::string path;
  std::string event;
  std::string cancel;
  // Builds the smallest valid arguments: quick chat also needs a body and the live stream a
  // conversation id. That id must stay equal to the one in kLive's path, or the scripted reply
  // won't match the request.
  Value args(const std::string& id) const {
    Value a{{"requestId", id}};
    if (command == "quick_chat_stream") a["body"] = Value{{"message", "hi"}};
    if (command == "quick_chat_live_stream") a["conversationId"] = "conv-1";
    return a;
  }
};

const StreamKind kQuickChat{"quick_chat_stream", "POST", "/app/quick-chat", "quick-chat-stream", "quick_chat_cancel"};
// Shares its cancel command with quick chat, so the two form one cancel family although their
// events have different names.
const StreamKind kLive{"quick_chat_live_stream", "GET", "/app/quick-chat/conversations/conv-1/stream",
                       "quick-chat-live", "quick_chat_cancel"};
const StreamKind kTasks{"tasks_stream", "GET", "/app/tasks/stream", "tasks-change", "tasks_stream_cancel"};
const StreamKind kTidelist{"tidelist_stream", "GET", "/app/tidelist/stream", "tidelist-change",
                           "tidelist_stream_cancel"};

// Signs in before each test, because without a session the stream commands fail with
// not_authenticated before sending anything.
struct Streams : testing::Test {
  TestContext t;
  void SetUp() override { t.sign_in(); }
  // A stream that says one thing and then stays open and silent.
  void script_open(const StreamKind& k) {
    t.service->script(k.method, k.path, Reply::events({data_piece(R"({"hello":1})")}, true));
  }
};

TEST_F(Streams, CancelWhileIdleStopsAtOnceWithoutFurtherEvents) {
  // A long wait between checks: only the cancel's wake-up can end the stream in time.
  t.settings.timeouts.stream_poll = 5s;
  script_open(kTasks);
  auto f = t.start("tasks_stream", kTasks.args("r1"));
  // The first event proves that the stream is running, so the cancel below meets an open stream
  // and not one that has yet to start.
  ASSERT_TRUE(wait_for_events(t, "tasks-change", 1));
  auto before = Clock::now();
  ASSERT_TRUE(t.call("tasks_stream_cancel", Value{{"requestId", "r1"}}).ok());
  ASSERT_TRUE(ready_within(f, 2s));
  auto latency = Clock::now() - before;
  // One second is well under the 5 s poll, so a stream that noticed the cancel at its next regular
  // check would fail here.
  EXPECT_LT(latency, 1s);
  auto r = f.get();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(events_of(t, "tasks-change").size(), 1u);
  // An id left in the set would silently end a later stream that uses the same id, as the test of
  // an early cancel shows.
  EXPECT_FALSE(inbox::stream_state(t.state).tasks_stream_cancels->contains("r1"));
}

TEST_F(Streams, CancelWhileDataFlowsSendsNoEventAfterTheCancel) {
  std::vector<SseEvent> flood;
  // Every tenth piece waits 1 ms, so the 40000 pieces take at least 4 s to send. The cancel after
  // about 50 events therefore lands while data is still flowing.
  for (int i = 0; i < 40000; ++i) flood.push_back(data_piece(std::to_string(i), i % 10 == 0 ? 1ms : 0ms));
  t.service->script("GET", kTidelist.path, Reply::events(flood, true));
  auto f = t.start("tidelist_stream", kTidelist.args("r1"));
  ASSERT_TRUE(wait_for_events(t, "tidelist-change", 50));
  ASSERT_TRUE(t.call("tidelist_stream_cancel", Value{{"requestId", "r1"}}).ok());
  t.app.emit("marker", nullptr);  // on the same ordered path as the stream's events
  ASSERT_TRUE(ready_within(f, 2s));
  t.app.drain();
  auto all = t.app.events();
  // Counts the events behind the marker. The marker is emitted once the cancel has answered, so
  // these were sent after the cancel took effect.
  size_t after_marker = 0;
  bool seen = false;
  for (const auto& [name, payload] : all) {
    if (name == "marker") seen = true;
    else if (seen) ++after_marker;
  }
  ASSERT_TRUE(seen);
  EXPECT_LE(after_marker, 1u) << "only a block already being sent may follow the cancel";
  // A full run would give 40000 stream events plus the marker, 40001 in all, so a smaller total
  // shows that the cancel cut the stream short.
  EXPECT_LT(all.size(), 40001u) << "the stream ran to its end";
  EXPECT_FALSE(inbox::stream_state(t.state).tidelist_stream_cancels->contains("r1"));
}

// Here cancel is the command that the test sends. It differs from stream.cancel in the rows where
// the stream is expected to survive.
struct FamilyCase {
  std::string name;
  StreamKind stream;
  std::string cancel;
  bool stops;
};

class CancelFamilies : public Streams, public testing::WithParamInterface<FamilyCase> {};

// The stream and the foreign cancel use the same request id, so nothing but the separation of the
// families can keep the stream alive.
TEST_P(CancelFamilies, EachCancelStopsOnlyItsOwnFamily) {
  const auto& c = GetParam();
  script_open(c.stream);
  auto f = t.start(c.stream.command, c.stream.args("same-id"));
  ASSERT_TRUE(wait_for_events(t, c.stream.event, 1));
  ASSERT_TRUE(t.call(c.cancel, Value{{"requestId", "same-id"}}).ok());
  // A stream that stops returns from the wait early, so 2 s is just an upper bound. One that must
  // survive costs the full 400 ms, which is why that limit is short.
  EXPECT_EQ(ready_within(f, c.stops ? 2000ms : 400ms), c.stops);
  // A surviving stream is still open, and f.get() below would block on it, so its own cancel ends
  // it first. This also shows that the foreign cancel did not spoil the right one.
  if (!c.stops) {
    ASSERT_TRUE(t.call(c.stream.cancel, Value{{"requestId", "same-id"}}).ok());
    ASSERT_TRUE(ready_within(f, 2s));
  }
  EXPECT_TRUE(f.get()->is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelFamilies,
    testing::Values(FamilyCase{"quick chat by quick chat cancel", kQuickChat, "quick_chat_cancel", true},
                    FamilyCase{"quick chat not by tasks cancel", kQuickChat, "tasks_stream_cancel", false},
                    FamilyCase{"live by quick chat cancel", kLive, "quick_chat_cancel", true},
                    FamilyCase{"live not by tasks cancel", kLive, "tasks_stream_cancel", false},
                    FamilyCase{"live not by tidelist cancel", kLive, "tidelist_stream_cancel", false},
                    FamilyCase{"tasks by tasks cancel", kTasks, "tasks_stream_cancel", true},
                    FamilyCase{"tasks not by tidelist cancel", kTasks, "tidelist_stream_cancel", false},
                    FamilyCase{"tasks not by quick chat cancel", kTasks, "quick_chat_cancel", false},
                    FamilyCase{"tidelist by tidelist cancel", kTidelist, "tidelist_stream_cancel", true},
                    FamilyCase{"tidelist not by tasks cancel", kTidelist, "tasks_stream_cancel", false}),
    NV_CASE_NAMES(name));

TEST_F(Streams, CancelCommandsAnswerNullForUnknownAndRepeatedIds) {
  for (const char* cmd : {"quick_chat_cancel", "tasks_stream_cancel", "tidelist_stream_cancel"}) {
    // The second round repeats an id that the first has already cancelled, and it must get the
    // same null answer.
    for (int i = 0; i < 2; ++i) {
      auto r = t.call(cmd, Value{{"requestId", "nobody"}});
      ASSERT_TRUE(r.ok()) << cmd;
      EXPECT_TRUE(r->is_null());
    }
    // An unknown id is fine but one of the wrong type is not: the command fails with a message
    // that names the argument, the command and the value found.
    auto bad = t.call(cmd, Value{{"requestId", 5}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), std::string("invalid args `requestId` for command `") + cmd +
                               "`: invalid type: integer `5`, expected a string");
  }
}

TEST_F(Streams, CancelMadeBeforeTheStreamStillSendsTheRequestAndEndsSilently) {
  // No stream has this id yet, so the cancel has to be remembered until one starts.
  ASSERT_TRUE(t.call("quick_chat_cancel", Value{{"requestId", "early"}}).ok());
  t.service->script("POST", kQuickChat.path, Reply::events({data_piece("1")}, true));
  auto r = t.call("quick_chat_stream", kQuickChat.args("early"), 3s);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  // The request goes out although the cancel came first; what the cancel suppresses is the event
  // for the scripted "1".
  EXPECT_TRUE(t.service->wait_for_requests(kQuickChat.path, 1));
  EXPECT_TRUE(events_of(t, "quick-chat-stream").empty());
  // The remembered cancel is used up by the stream it ended, so the id is free for another one.
  EXPECT_FALSE(inbox::stream_state(t.state).quick_chat_cancels->contains("early"));
}

TEST_F(Streams, IdleLimitEndsASilentStreamButNotOneKeptAliveByComments) {
  t.settings.timeouts.stream_idle = 400ms;
  t.settings.timeouts.stream_poll = 50ms;
  t.service->script("GET", kTasks.path, Reply::events({SseEvent{": hi\n\n", 0ms}}, true));
  std::vector<SseEvent> alive;
  // Six comments 100 ms apart keep the stream going for 600 ms, past the 400 ms limit, while no
  // single gap reaches it. Comments yield no events, so this works only if the limit counts
  // received bytes and not events.
  for (int i = 0; i < 6; ++i) alive.push_back(SseEvent{": ping\n\n", 100ms});
  alive.push_back(data_piece("\"last\""));
  t.service->script("GET", kTidelist.path, Reply::events(alive));

  // Taken before both commands start, so the lower bounds below can't fail merely because a stream
  // began before the clock did.
  auto start = Clock::now();
  auto silent = t.start("tasks_stream", kTasks.args("a"));
  auto kept = t.start("tidelist_stream", kTidelist.args("b"));
  ASSERT_TRUE(ready_within(silent, 3s));
  EXPECT_GE(Clock::now() - start, 400ms);
  ASSERT_TRUE(ready_within(kept, 3s));
  EXPECT_GE(Clock::now() - start, 600ms);
  auto tasks = events_of(t, "tasks-change");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(dump(tasks[0]), R"({"request_id":"a","event":"error","data":{"error":"stream idle timeout"}})");
  auto feed = events_of(t, "tidelist-change");
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(dump(feed[0]), R"({"request_id":"b","event":"message","data":"last"})");
}

TEST_F(Streams, ALastBlockWithoutItsBlankLineIsDropped) {
  // The service closes normally after a block that has one line end but no blank line. The parser
  // leaves such a block in its buffer, and the end of the stream neither delivers it nor reports
  // an error.
  t.service->script("GET", kTasks.path, Reply::events({data_piece("1"), SseEvent{"data: 2\n", 20ms}}));
  auto r = t.call("tasks_stream", kTasks.args("tail"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  auto events = events_of(t, "tasks-change");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["data"], 1);
  EXPECT_FALSE(inbox::stream_state(t.state).tasks_stream_cancels->contains("tail"));
}

TEST_F(Streams, QuickChatHasNoIdleLimit) {
  t.settings.timeouts.stream_idle = 100ms;
  t.settings.timeouts.stream_poll = 20ms;
  // The pauses of 400 ms and 300 ms are both longer than the 100 ms idle limit set above, so
  // applying that limit to the body would lose events.
  t.service->script("POST", kQuickChat.path, Reply::events({data_piece("1", 400ms), data_piece("2", 300ms)}));
  auto r = t.call("quick_chat_stream", kQuickChat.args("q"), 5s);
  ASSERT_TRUE(r.ok());
  auto events = events_of(t, "quick-chat-stream");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["data"], 2);
}

struct CutCase {
  std::string name;
  StreamKind stream;
  std::string retryable;  // what follows "error" in the error object, or ""
};

class CutBody : public Streams, public testing::WithParamInterface<CutCase> {};

TEST_P(CutBody, ABodyCutMidBlockEndsWithAStreamError) {
  const auto& c = GetParam();
  Reply cut = Reply::text(200, "data: 1\n\ndata: {\"never\":", "text/event-stream");
  cut.cut = Reply::Cut::CloseMidBody;
  // The first block, "data: 1" and its blank line, takes 9 bytes. Sixteen bytes therefore add the
  // 7 bytes "data: {" of the second, and the connection closes in the middle of that block.
  cut.cut_after = 16;
  t.service->script(c.stream.method, c.stream.path, cut);
  auto r = t.call(c.stream.command, c.stream.args("cut"), 5s);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  auto events = events_of(t, c.stream.event);
  // The finished block is delivered before the error, and the half block is not delivered at all.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"], 1);
  EXPECT_EQ(events[1]["event"], "error");
  auto error = events[1]["data"]["error"].get<std::string>();
  EXPECT_EQ(error.rfind("Stream error: ", 0), 0u) << error;
  // The prefix "Stream error: " is 14 characters long, so a longer text must have something after
  // it.
  EXPECT_GT(error.size(), 14u) << "the client's description follows";
  // Just the quick chat row expects a retryable member; for the other streams the member must be
  // absent, not false.
  EXPECT_EQ(events[1]["data"].contains("retryable"), !c.retryable.empty());
  if (!c.retryable.empty()) {
    EXPECT_EQ(dump(events[1]["data"]["retryable"]), c.retryable);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CutBody,
                         testing::Values(CutCase{"quick chat", kQuickChat, "true"}, CutCase{"live", kLive, ""},
                                         CutCase{"tasks", kTasks, ""}, CutCase{"tidelist", kTidelist, ""}),
                         NV_CASE_NAMES(name));

struct StatusCase {
  std::string name;
  int status;
  std::string body;
  std::string content_type;
  std::string expected;  // the error object
};

class QuickChatStatus : public Streams, public testing::WithParamInterface<StatusCase> {};

// A quick chat error reply has its body read for a message. A string in the "error" member is
// passed on, and anything else gives "Request failed".
TEST_P(QuickChatStatus, AnErrorReplyBecomesOneErrorEvent) {
  const auto& c = GetParam();
  t.service->script("POST", kQuickChat.path, Reply::text(c.status, c.body, c.content_type));
  auto r = t.call("quick_chat_stream", kQuickChat.args("s"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  auto events = events_of(t, "quick-chat-stream");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(dump(events[0]), R"({"request_id":"s","event":"error","data":)" + c.expected + "}");
}

// An empty string still counts as a message and is kept, while a number, an array, HTML and an
// empty body fall back to the fixed text. In these rows retryable follows the status: true for
// 500, 502 and 503, false for 400, 401 and 429.
INSTANTIATE_TEST_SUITE_P(
    Table, QuickChatStatus,
    testing::Values(StatusCase{"401 with error", 401, R"({"error":"Session expired"})", "application/json",
                               R"({"error":"Session expired","retryable":false})"},
                    StatusCase{"503 with HTML", 503, "<html><body>Down</body></html>", "text/html",
                               R"({"error":"Request failed","retryable":true})"},
                    StatusCase{"400 with a numeric error", 400, R"({"error":42})", "application/json",
                               R"({"error":"Request failed","retryable":false})"},
                    StatusCase{"400 with an empty error", 400, R"({"error":""})", "application/json",
                               R"({"error":"","retryable":false})"},
                    StatusCase{"500 with error", 500, R"({"error":"boom","code":7})", "application/json",
                               R"({"error":"boom","retryable":true})"},
                    StatusCase{"429 with an empty body", 429, "", "application/json",
                               R"({"error":"Request failed","retryable":false})"},
                    StatusCase{"502 with an array", 502, R"(["error"])", "application/json",
                               R"({"error":"Request failed","retryable":true})"}),
    NV_CASE_NAMES(name));

TEST_F(Streams, OtherStreamsReportTheStatusWithoutReadingTheBody) {
  for (const auto* k : {&kLive, &kTasks, &kTidelist}) {
    // The body never ends, so a command that waited for all of it would not answer within the 3 s
    // given below. It also carries an error text, "x", which must not turn up in the event.
    Reply stalled = Reply::events({SseEvent{R"({"error":"x"})", 0ms}}, true);
    stalled.status = 404;
    t.service->script(k->method, k->path, stalled);
    auto r = t.call(k->command, k->args("e"), 3s);
    ASSERT_TRUE(r.ok());
    auto events = events_of(t, k->event);
    ASSERT_EQ(events.size(), 1u) << k->command;
    EXPECT_EQ(dump(events[0]), R"({"request_id":"e","event":"error","data":{"error":"HTTP 404"}})");
  }
}

TEST_F(Streams, QuickChatErrorBodyIsReadWithCapsOnSizeAndTime) {
  // Endless: far more than the cap, then never ending.
  std::vector<SseEvent> endless(400, SseEvent{std::string(1024, 'x'), 0ms});
  Reply huge = Reply::events(endless, true);
  huge.status = 500;
  huge.content_type = "text/plain";
  // Stalled: a start of JSON, then silence.
  Reply stalled = Reply::events({SseEvent{R"({"error":"never fini)", 0ms}}, true);
  stalled.status = 502;
  // Both replies are cut off before they form usable JSON, so they end in the same fallback
  // message although different caps stop them.
  for (auto* reply : {&huge, &stalled}) {
    // The endless body must end at the size cap, long before its time cap.
    t.settings.timeouts.client = reply == &huge ? 20s : 300ms;
    // Both rounds use the same event name, so the first round's event has to go or the count below
    // would be 2.
    t.app.clear_events();
    t.service->script("POST", kQuickChat.path, *reply);
    auto start = Clock::now();
    auto r = t.call("quick_chat_stream", kQuickChat.args("cap"), 5s);
    ASSERT_TRUE(r.ok());
    // With a client timeout of 20 s in the first round, finishing in under 5 s can't be the work
    // of that timeout.
    EXPECT_LT(Clock::now() - start, 5s);
    auto events = events_of(t, "quick-chat-stream");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dump(events[0]["data"]), R"({"error":"Request failed","retryable":true})");
  }
}

TEST_F(Streams, CancelReachesAStalledErrorBody) {
  Reply stalled = Reply::events({SseEvent{R"({"error":)", 0ms}}, true);
  stalled.status = 500;
  t.service->script("POST", kQuickChat.path, stalled);
  auto f = t.start("quick_chat_stream", kQuickChat.args("stall"));
  ASSERT_TRUE(t.service->wait_for_requests(kQuickChat.path, 1));
  // The service has the request at this point, but the client may not have seen the status yet.
  // The pause gives it time to get as far as reading the stalled body.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(t.call("quick_chat_cancel", Value{{"requestId", "stall"}}).ok());
  ASSERT_TRUE(ready_within(f, 1s));
  // The cancel is silent even here: the status of 500 was already an error, yet no error event is
  // sent.
  EXPECT_TRUE(events_of(t, "quick-chat-stream").empty());
}

TEST_F(Streams, CancelReachesAServerThatNeverAnswers) {
  t.service->script("GET", kTasks.path, [] {
    Reply r = Reply::json(200, "{}");
    // Holds back the reply head for 20 s, far beyond the 1 s allowed below, so the cancel has to
    // interrupt the wait for the head.
    r.delay_head = 20s;
    return r;
  }());
  auto f = t.start("tasks_stream", kTasks.args("slow"));
  ASSERT_TRUE(t.service->wait_for_requests(kTasks.path, 1));
  ASSERT_TRUE(t.call("tasks_stream_cancel", Value{{"requestId", "slow"}}).ok());
  ASSERT_TRUE(ready_within(f, 1s));
  EXPECT_TRUE(events_of(t, "tasks-change").empty());
}

// A service that took the request and sends no reply head: the wait for the head has the idle
// limit as well, for every stream (quick chat's body has none, its head does).
class SilentHead : public Streams, public testing::WithParamInterface<StreamKind> {};

TEST_P(SilentHead, EndsWithANetworkErrorAfterTheIdleLimit) {
  const auto& k = GetParam();
  t.settings.timeouts.stream_idle = 300ms;
  t.settings.timeouts.stream_poll = 50ms;
  Reply silent = Reply::events({data_piece("1")});
  // The scripted reply is a normal one and would produce an event, but its head comes 20 s late
  // against an idle limit of 300 ms.
  silent.delay_head = 20s;
  t.service->script(k.method, k.path, silent);
  auto start = Clock::now();
  auto f = t.start(k.command, k.args("head"));
  ASSERT_TRUE(ready_within(f, 3s));
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_TRUE(f.get()->is_null());
  auto events = events_of(t, k.event);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "error");
  auto data = events[0]["data"];
  // Silence before the head counts as a network error, while silence in an open body is reported
  // as "stream idle timeout".
  EXPECT_EQ(data["error"].get<std::string>().rfind("Network error: ", 0), 0u) << dump(data);
  EXPECT_EQ(data.contains("retryable"), k.command == "quick_chat_stream");
  if (k.command == "quick_chat_stream") {
    EXPECT_EQ(data["retryable"], true);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SilentHead, testing::Values(kQuickChat, kLive, kTasks, kTidelist),
                         NV_CASE_NAMES(command));

TEST_F(Streams, ABlockThatNeverEndsIsCapped) {
  // 9 << 20 is 9437184 bytes in a single block with no blank line, which is over the bound of
  // 8388608 named in the message. Without a bound the buffer would keep growing for as long as the
  // service sends.
  t.service->script("GET", kTasks.path, Reply::events({SseEvent{"data: " + std::string(9 << 20, 'a'), 0ms}}, true));
  auto r = t.call("tasks_stream", kTasks.args("big"), 10s);
  ASSERT_TRUE(r.ok());
  auto events = events_of(t, "tasks-change");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(dump(events[0]["data"]), R"({"error":"Stream error: an event exceeds 8388608 bytes"})");
}

TEST_F(Streams, OnlyTheQuickChatRequestCarriesThePlatformHeaders) {
  t.service->script("POST", kQuickChat.path, Reply::events({data_piece("1")}));
  // The body's keys are given out of order, at both levels, so that the check of the sent body
  // also proves that they are sorted.
  ASSERT_TRUE(
      t.call("quick_chat_stream", Value{{"requestId", "h"}, {"body", Value{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}}})
          .ok());
  auto qc = t.service->requests_to(kQuickChat.path).at(0);
  EXPECT_EQ(qc.method, "POST");
  EXPECT_EQ(qc.header("X-QM-Platform"), "linux");
  EXPECT_EQ(qc.header("X-QM-App-Version"), "0.60.2");
  EXPECT_EQ(qc.header("Accept"), "text/event-stream");
  EXPECT_EQ(qc.header("Authorization"), "Bearer test-token");
  EXPECT_EQ(qc.header("Content-Type"), "application/json");
  EXPECT_EQ(qc.body, R"({"a":{"b":3,"y":2},"z":1})");
  for (const auto* k : {&kLive, &kTasks, &kTidelist}) {
    t.service->script(k->method, k->path, Reply::events({data_piece("1")}));
    ASSERT_TRUE(t.call(k->command, k->args("h")).ok());
    auto req = t.service->requests_to(k->path).at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("Accept"), "text/event-stream") << k->command;
    EXPECT_EQ(req.header("Authorization"), "Bearer test-token");
    // A header that was not sent comes back as an empty result, so this checks for absence and not
    // for an empty value.
    EXPECT_FALSE(req.header("X-QM-Platform")) << k->command;
    EXPECT_FALSE(req.header("X-QM-App-Version")) << k->command;
  }
}

struct ConversationCase {
  std::string name;
  std::string id;
  std::string cleaned;  // "" means invalid
};

class ConversationIds : public Streams, public testing::WithParamInterface<ConversationCase> {};

// Checks the cleaning twice: directly, and through the path that the service receives.
TEST_P(ConversationIds, TheIdIsCleanedBeforeTheRequest) {
  const auto& c = GetParam();
  EXPECT_EQ(inbox::clean_conversation_id(c.id), c.cleaned);
  // Built from the cleaned id, so a request with the raw id would not reach the scripted reply.
  // For an id with nothing left the script goes unused, as no request may be sent.
  std::string path = "/app/quick-chat/conversations/" + c.cleaned + "/stream";
  t.service->script("GET", path, Reply::events({data_piece("1")}));
  auto r = t.call("quick_chat_live_stream", Value{{"requestId", "c"}, {"conversationId", c.id}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  auto events = events_of(t, "quick-chat-live");
  ASSERT_EQ(events.size(), 1u);
  if (c.cleaned.empty()) {
    EXPECT_EQ(dump(events[0]), R"({"request_id":"c","event":"error","data":{"error":"invalid conversation id"}})");
    EXPECT_TRUE(t.service->requests().empty());
  } else {
    EXPECT_EQ(events[0]["data"], 1);
    EXPECT_EQ(t.service->requests().at(0).target, path);
  }
}

// What survives in these rows is ASCII letters, digits and hyphens. Percent escapes are not
// decoded: "a%2F b" loses the percent sign and the space but keeps 2F, giving "a2Fb".
INSTANTIATE_TEST_SUITE_P(Table, ConversationIds,
                         testing::Values(ConversationCase{"plain", "conv-42", "conv-42"},
                                         ConversationCase{"underscores slashes dots dropped", "ab_c/d.e-1", "abcde-1"},
                                         ConversationCase{"accented letter dropped", "caf\xC3\xA9-9", "caf-9"},
                                         ConversationCase{"percent and spaces dropped", "a%2F b", "a2Fb"},
                                         ConversationCase{"only punctuation", "_./_", ""},
                                         ConversationCase{"empty", "", ""}),
                         NV_CASE_NAMES(name));

TEST_F(Streams, WithoutASessionEachStreamFailsAndSendsNothing) {
  t.state.session_token.set(std::nullopt);
  for (const auto* k : {&kQuickChat, &kLive, &kTasks, &kTidelist}) {
    auto r = t.call(k->command, k->args("n"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "not_authenticated");
  }
  // "///" cleans to nothing and would be reported as an invalid id in an event. Getting
  // not_authenticated instead shows that the session is checked before the id.
  auto invalid = t.call("quick_chat_live_stream", Value{{"requestId", "n"}, {"conversationId", "///"}});
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "not_authenticated");
  EXPECT_TRUE(t.service->requests().empty());
  t.app.drain();
  // The failure is told through the command's result alone, with no error event beside it.
  EXPECT_TRUE(t.app.events().empty());
}

TEST_F(Streams, ASendFailureIsANetworkErrorEvent) {
  // Relies on nothing listening on port 1 of the local machine, so that the connection itself
  // fails and no reply of any kind arrives.
  t.env["DESKTOP_QM_BASE_URL"] = "http://127.0.0.1:1";
  for (const auto* k : {&kQuickChat, &kTasks}) {
    ASSERT_TRUE(t.call(k->command, k->args("net")).ok());
    auto events = events_of(t, k->event);
    ASSERT_EQ(events.size(), 1u);
    auto data = events[0]["data"];
    EXPECT_EQ(data["error"].get<std::string>().rfind("Network error: ", 0), 0u) << dump(data);
    EXPECT_EQ(data.contains("retryable"), k == &kQuickChat);
    if (k == &kQuickChat) {
      EXPECT_EQ(data["retryable"], true);
    }
  }
}

TEST_F(Streams, EventsReachThePageBeforeTheCommandsAnswer) {
  std::vector<SseEvent> pieces;
  for (int i = 0; i < 200; ++i) pieces.push_back(data_piece(std::to_string(i)));
  t.service->script("POST", kQuickChat.path, Reply::events(pieces));
  // Answer through the main-loop stand-in, as the shell does.
  std::promise<size_t> events_before_answer;
  // The answer posts a task to the main loop, and that task counts the events delivered so far. If
  // the answer could overtake the stream's events, the count would be below 200.
  Invocation inv{"quick_chat_stream", kQuickChat.args("order"), [&](Result<Value>) {
                   t.app.post_to_main([&] { events_before_answer.set_value(t.app.events().size()); });
                 }};
  dispatch(t.commands, *t.ctx, std::move(inv));
  auto f = events_before_answer.get_future();
  // Waits with a limit, so a missing answer shows as a failure and not as a test that hangs.
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 200u);
}

// A page that takes nothing for a while: the stream stops reading its socket near its bound
// (longer than its idle limit, which counts the service's silences, not the page's), and once the
// page takes what it was given every event arrives, once and in order.
TEST_F(Streams, APageBehindItsStreamStopsItsReadingAndLosesNothing) {
  // A backlog of 64 KiB is far smaller than the 100000 events scripted below, so the stream must
  // reach its bound early in the flood.
  t.settings.stream_backlog = 64 * 1024;
  t.settings.timeouts.stream_idle = 200ms;
  t.settings.timeouts.stream_poll = 50ms;
  constexpr size_t kEvents = 100'000;
  std::vector<SseEvent> flood;
  for (size_t i = 0; i < kEvents; ++i) flood.push_back(data_piece(R"({"seq":)" + std::to_string(i) + "}"));
  t.service->script("GET", kTidelist.path, Reply::events(flood));
  t.app.hold_deliveries();
  auto f = t.start("tidelist_stream", kTidelist.args("behind"));
  // The app records events during the hold as well, which is what lets the test count them and see
  // where the reading stops.
  ASSERT_TRUE(wait_for_events(t, "tidelist-change", 100));
  // Gives the stream time to fill its backlog. The second pause of 400 ms is then twice the idle
  // limit, so it shows both that the count stands still and that the limit does not end the
  // stream.
  std::this_thread::sleep_for(300ms);
  size_t held = events_of(t, "tidelist-change").size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(events_of(t, "tidelist-change").size(), held) << "it read on while the page took nothing";
  EXPECT_LT(held, kEvents / 10);
  // The count could also stand still because the stream had ended, so this makes sure that it is
  // still running.
  EXPECT_NE(f.wait_for(0s), std::future_status::ready);

  t.app.release_deliveries();
  ASSERT_TRUE(ready_within(f, 20s));
  auto events = events_of(t, "tidelist-change");
  ASSERT_EQ(events.size(), kEvents);
  // Compares by position, so a lost, repeated or swapped event shows at the first index it
  // affects. The loop stops there, as one slip would otherwise report nearly all the later events
  // too.
  for (size_t i = 0; i < kEvents; ++i)
    if (events[i]["data"] != Value{{"seq", i}}) {
      ADD_FAILURE() << "event " << i << " is " << dump(events[i]);
      break;
    }
}

TEST_F(Streams, FourOpenStreamsDoNotStallOtherCommands) {
  for (const auto* k : {&kQuickChat, &kLive, &kTasks, &kTidelist}) script_open(*k);
  std::vector<std::future<Result<Value>>> streams;
  for (const auto* k : {&kQuickChat, &kLive, &kTasks, &kTidelist})
    streams.push_back(t.start(k->command, k->args(k->command)));
  // All four streams must be open before the burst starts, or the burst might run while some of
  // them hold no resources yet.
  for (const auto* k : {&kQuickChat, &kLive, &kTasks, &kTidelist}) ASSERT_TRUE(wait_for_events(t, k->event, 1));
  std::vector<std::future<Result<Value>>> burst;
  auto start = Clock::now();
  for (int i = 0; i < 40; ++i) burst.push_back(t.start("list_inbox_items"));
  for (auto& f : burst) {
    ASSERT_TRUE(ready_within(f, 5s));
    EXPECT_TRUE(f.get().ok());
  }
  // The streams stay open during the whole burst, so commands that had to wait for one of them to
  // finish would miss this limit.
  EXPECT_LT(Clock::now() - start, 3s);
  for (const auto* k : {&kQuickChat, &kLive, &kTasks, &kTidelist})
    ASSERT_TRUE(t.call(k->cancel, Value{{"requestId", k->command}}).ok());
  // Lets the streams finish before the fixture is torn down, and shows that each was still within
  // reach of its cancel after the burst.
  for (auto& f : streams) ASSERT_TRUE(ready_within(f, 2s));
}

}  // namespace
}  // namespace nv::test
