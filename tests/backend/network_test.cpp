// Waiting on the network holds no thread: requests of every kind that the service leaves
// unanswered wait side by side, and every other command answers at once.
#include <gtest/gtest.h>

#include <fstream>

#include "inbox/streams.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using Clock = std::chrono::steady_clock;

Value proxy(const std::string& method, const std::string& path) {
  return Value{{"args", {{"method", method}, {"path", path}}}};
}

// A service that took the request and says nothing for longer than any test runs.
Reply silent() {
  Reply r = Reply::json(200, "{}");
  r.delay_head = std::chrono::minutes(5);
  return r;
}

struct Stalled {
  std::string method;
  std::string path;
  std::string command;
  Value args;
  size_t count;
};

TEST(Network, FiftyStalledRequestsLeaveEveryOtherCommandAnsweringAtOnce) {
  TestContext t;
  t.sign_in();
  // Long enough for the test, short enough that a build where they hold threads ends.
  t.settings.timeouts.client = t.settings.timeouts.client_long = t.settings.timeouts.download = 6s;
  const std::string upload = (t.temp.path() / "note.txt").string();
  std::ofstream(upload) << "hello";
  const std::vector<Stalled> stalls{
      {"GET", "/app/tasks/slow", "tasks_request", proxy("GET", "/app/tasks/slow"), 25},
      {"POST", "/app/quick-chat/slow", "quick_chat_request", proxy("POST", "/app/quick-chat/slow"), 10},
      {"GET", "/app/tasks/stream", "tasks_stream", Value{{"requestId", "s"}}, 8},
      {"GET", "/desktop/kitebin/files/f1/download", "open_kitebin_file", Value{{"id", "f1"}, {"filename", "f.txt"}}, 4},
      {"POST", "/desktop/kitebin/upload", "upload_to_kitebin", Value{{"paths", {upload}}}, 3},
  };
  // In waves that the fake service's short accept queue (5) takes without dropping connections;
  // each wave is at the service before the next starts, so all fifty wait at once.
  std::vector<std::future<Result<Value>>> waiting;
  for (const auto& s : stalls) {
    t.service->script_always(s.method, s.path, silent());
    for (size_t sent = 0; sent < s.count;) {
      for (size_t wave = 0; wave < 4 && sent < s.count; ++wave, ++sent) waiting.push_back(t.start(s.command, s.args));
      ASSERT_TRUE(t.service->wait_for_requests(s.path, sent, 5s)) << s.command << ": " << sent;
    }
  }
  ASSERT_EQ(waiting.size(), 50u);

  t.service->script_always("GET", "/app/tasks", Reply::json(200, R"({"tasks":[]})"));
  t.service->script_always("GET", "/desktop/agents", Reply::json(200, R"({"ok":true,"agents":[]})"));
  for (int round = 0; round < 3; ++round) {
    for (auto [command, args] :
         {std::pair{"tasks_request", proxy("GET", "/app/tasks")}, std::pair{"list_team_agents", Value::object()},
          std::pair{"list_kitebin_files", Value::object()}, std::pair{"get_app_info", Value::object()}}) {
      auto start = Clock::now();
      auto r = t.call(command, args);
      auto took = Clock::now() - start;
      EXPECT_TRUE(r.ok()) << command << ": " << r.error();
      EXPECT_LT(took, 100ms) << command << " took "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
  }
  for (auto& f : waiting) EXPECT_NE(f.wait_for(0s), std::future_status::ready) << "a stalled request ended early";
}

}  // namespace
}  // namespace nv::test
