// The sample service as a user of scripts/run meets it: signed in and with the same data after a
// restart, its times following the clock, and each new chat a conversation of its own. Reached
// as the page reaches it, through the app's commands over loopback.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "backend/http.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the arguments the pass-through commands share. A null body leaves the `body` key out
// altogether, so a GET carries none.
Value args(const std::string& method, const std::string& path, const Value& body = nullptr) {
  Value a{{"method", method}, {"path", path}};
  if (!body.is_null()) a["body"] = body;
  return Value{{"args", a}};
}

// Parsing stops after the seconds, so a fraction or zone suffix is ignored, and timegm reads the
// fields as UTC whatever the machine's time zone: "1970-01-01T00:01:00Z" gives 60.
std::time_t seconds_of(const std::string& stamp) {
  std::tm tm{};
  EXPECT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << stamp;
  return timegm(&tm);
}

struct SampleService : testing::Test {
  TestContext t{false};
  // Belongs to the fixture and not to the service, so a second start() in the same test opens the
  // directory the first one used.
  TempDir state;

  // Called twice in a test, this is the restart: the service is new, while the TestContext with
  // the app's session stays. The address is written to the environment again because it is the new
  // service's own.
  void start(bool real_clock = true) {
    t.service.reset();  // the running one ends first, as a restart does
    t.service = std::make_unique<FakeService>(
        FakeServiceOptions{.seed = true, .state_dir = state.path() / "sample", .real_clock = real_clock});
    t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
  }

  // "Continue In Browser": the service's connect page approves at once.
  Value sign_in_through_browser() {
    // The challenge here and the verifier in the exchange below are a matching pair, so change
    // them together.
    auto started = t.call("desktop_auth_start", Value{{"codeChallenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
                                                      {"stateValue", "state-1"},
                                                      {"platform", "linux"},
                                                      {"deviceName", "Desktop linux"}});
    EXPECT_TRUE(started.ok()) << started.error();
    backend::HttpRequest page;
    page.url = (*started)["connect_url"].get<std::string>();
    auto link = backend::send(backend::ClientConfig{}, page)->header("location").value_or("");
    auto code = link.substr(link.find("code=") + 5, link.find('&') - link.find("code=") - 5);
    auto session =
        t.call("desktop_auth_exchange", Value{{"challengeId", (*started)["challenge_id"]},
                                              {"code", code},
                                              {"codeVerifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
                                              {"platform", "linux"},
                                              {"deviceName", "Desktop linux"}});
    EXPECT_TRUE(session.ok()) << session.error();
    return session.ok() ? *session : Value();
  }

  // Returns the command's whole answer, with `status` beside `json`, so callers check the status
  // themselves. A command that fails is recorded as a test failure and gives null.
  Value request(const std::string& command, const std::string& method, const std::string& path,
                const Value& body = nullptr) {
    auto r = t.call(command, args(method, path, body));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : Value();
  }

  // One chat message through the stream command; answers its events' data by event name.
  std::multimap<std::string, Value> chat(const std::string& message, const Value& conversation = nullptr) {
    // Static, so ids go on counting across tests and calls. The loop at the end relies on this to
    // pick out the events of this one message.
    static int n = 0;
    const std::string id = "chat-" + std::to_string(++n);
    Value body{{"message", message}};
    // Leaving the id out is what asks for a new conversation.
    if (!conversation.is_null()) body["conversationId"] = conversation;
    auto done = t.start("quick_chat_stream", Value{{"requestId", id}, {"body", body}});
    // The order matters: wait for the command to end, drain the app, and only then read the
    // events.
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    t.app.drain();
    // A multimap keeps entries of equal key in the order they were added, so repeated events such
    // as "delta" can be joined as they came.
    std::multimap<std::string, Value> out;
    for (const auto& [name, e] : t.app.events_named("quick-chat-stream"))
      if (e["request_id"] == id) out.emplace(e["event"].get<std::string>(), e["data"]);
    return out;
  }
};

// Makes a session, a task, a conversation and a setting, restarts on the same directory, then
// reads each of them back without signing in again.
TEST_F(SampleService, ASessionAndTheAccountsChangesOutliveARestart) {
  start();
  Value session = sign_in_through_browser();
  auto task = request("tasks_request", "POST", "/app/tasks", Value{{"title", "Book the launch venue"}});
  ASSERT_EQ(task["status"], 200) << task.dump();
  const std::string conversation = chat("Plan the venue").find("start")->second["conversationId"];
  request("theme_request", "POST", "/app/settings/advanced", Value{{"pages_sort", "title_asc"}});

  start();
  // The saved session of the app's keyring still works, and still refreshes.
  EXPECT_EQ(request("tasks_request", "GET", "/app/tasks")["status"], 200);
  auto refreshed = t.call("desktop_auth_refresh", Value{{"refreshToken", session["refresh_token"]}});
  EXPECT_TRUE(refreshed.ok()) << refreshed.error();
  const Value found = request("tasks_request", "GET", "/app/tasks?q=venue")["json"]["tasks"];
  std::string titles;
  // Joining the titles checks the count as well: no match gives an empty string and a second match
  // a longer one.
  for (const auto& x : found) titles += x["title"].get<std::string>();
  EXPECT_EQ(titles, "Book the launch venue");
  auto chats = request("quick_chat_request", "GET", "/app/quick-chat/conversations")["json"]["conversations"];
  ASSERT_FALSE(chats.empty());
  EXPECT_EQ(chats[0]["id"], conversation);
  EXPECT_EQ(request("theme_request", "GET", "/app/settings/advanced")["json"]["advanced_settings"]["pages_sort"],
            "title_asc");
}

TEST_F(SampleService, AStateFileThatCannotBeReadStartsTheSampleAfresh) {
  const std::pair<const char*, const char*> files[] = {
      {"cut short", R"({"parts": {"store": )"},
      // The session is readable, the files after it are not: the part is not half restored.
      {"a part readable only in part",
       R"({"parts": {"store": {"valid_tokens": ["access-1"], "docs": {}, "kitebin_files": [{"id": 1}]}}})"},
  };
  for (const auto& [label, text] : files) {
    SCOPED_TRACE(label);
    fs::remove_all(state.path() / "sample");
    fs::create_directories(state.path() / "sample");
    // Written before start(), because the service is constructed on this directory and has to meet
    // the damaged file there.
    std::ofstream(state.path() / "sample" / "state.json") << text;
    start();
    // This token is listed in the second file's readable part, so the 401 shows that even the
    // readable session was dropped with the rest.
    t.sign_in("access-1");
    EXPECT_EQ(request("tasks_request", "GET", "/app/tasks")["status"], 401) << "no session came back from it";
    t.sign_in();
    // The seeded task is back, so the sample data was laid out anew.
    EXPECT_EQ(request("tasks_request", "GET", "/app/tasks?q=Draft")["json"]["tasks"].size(), 1u);
  }
}

TEST_F(SampleService, ItsTimesFollowTheClockAndTheSampleKeepsItsAges) {
  start();
  t.sign_in();
  // Taken before the requests; the tolerance of 5 seconds below covers the time they need. With
  // `now` at 10000, the sample item may lie between 8795 and 8805.
  const std::time_t now = std::time(nullptr);
  // The newest sample item was stashed 20 minutes before the sample's moment.
  auto sample = request("stash_request", "GET", "/app/stash")["json"]["items"];
  ASSERT_FALSE(sample.empty());
  EXPECT_NEAR(static_cast<double>(seconds_of(sample[0]["created_at"])), static_cast<double>(now - 20 * 60), 5);
  // An item added now carries the present time, not the moment the sample data was built around.
  auto stashed = request("stash_request", "POST", "/app/stash", Value{{"url", "https://example.com/now"}});
  ASSERT_EQ(stashed["status"], 200) << stashed.dump();
  EXPECT_NEAR(static_cast<double>(seconds_of(stashed["json"]["item"]["created_at"])), static_cast<double>(now), 5);
}

TEST_F(SampleService, EachNewChatIsAConversationOfItsOwn) {
  start();
  t.sign_in();
  auto first = chat("What is left for the launch?");
  auto second = chat("Another question");
  const Value id = first.find("start")->second["conversationId"];
  EXPECT_NE(second.find("start")->second["conversationId"], id);
  EXPECT_EQ(first.find("done")->second["conversationId"], id);
  // The title of a new conversation is the text of its first message. The follow-up below sends no
  // title event.
  EXPECT_EQ(first.find("title")->second["title"], "What is left for the launch?");
  // A message in an open conversation stays in it.
  auto more = chat("And the date?", id);
  EXPECT_EQ(more.find("start")->second["conversationId"], id);
  EXPECT_EQ(more.count("title"), 0u);
  auto stored = request("quick_chat_request", "GET", "/app/quick-chat/conversations/" + id.get<std::string>());
  std::vector<std::string> said;
  for (const auto& m : stored["json"]["messages"]) said.push_back(m["content"]);
  // Messages are stored oldest first, each question followed by its reply, which is the question
  // behind "You said: ".
  EXPECT_EQ(said, (std::vector<std::string>{"What is left for the launch?", "You said: What is left for the launch?",
                                            "And the date?", "You said: And the date?"}));
  auto listed = request("quick_chat_request", "GET", "/app/quick-chat/conversations")["json"]["conversations"];
  EXPECT_EQ(listed[0]["id"], id) << "the latest exchange moves its conversation to the top";
  EXPECT_EQ(listed[1]["id"], second.find("start")->second["conversationId"]);
}

// The reply has 5010 characters, so 40 pieces must average more than 125 each. Pieces of a fixed
// 10 characters would need 501 steps of 40 ms, about 20 seconds, and outlast the 10 seconds chat()
// waits.
TEST_F(SampleService, ALongMessageIsAnsweredAtTheSampleReplysPace) {
  start();
  t.sign_in();
  const std::string text = "You said: " + std::string(5000, 'x');
  auto events = chat(std::string(5000, 'x'));
  std::string typed;
  size_t pieces = 0;
  // The range holds the deltas in order of arrival, so joining them must give the exact reply,
  // which the "done" event then repeats whole.
  for (auto [it, end] = events.equal_range("delta"); it != end; ++it, ++pieces)
    typed += it->second["text"].get<std::string>();
  EXPECT_EQ(typed, text);
  // A piece every 40 ms: at most 40 of them is under two seconds.
  EXPECT_LE(pieces, 40u);
  EXPECT_EQ(events.find("done")->second["reply"], text);
}

}  // namespace
}  // namespace nv::test
