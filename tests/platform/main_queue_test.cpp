// The main-loop queue: tasks and events come out in the order they went in, from any thread, and
// events that wait in a row reach the sink as one run.
#include "platform/linux/gui/main_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nv::test {
namespace {

using platform::linux_impl::MainQueue;
using platform::linux_impl::PageEvent;

// What reached the main thread: "t:<name>" for a task, "e:<name>" for an event, and the size
// of each run of events given to the sink.
struct Log {
  std::vector<std::string> seen;
  std::vector<size_t> runs;
};

void attach(MainQueue& queue, Log& log) {
  queue.set_event_sink([&log](std::vector<PageEvent>& events) {
    log.runs.push_back(events.size());
    for (auto& e : events) log.seen.push_back("e:" + e.name);
  });
}

void task(MainQueue& queue, Log& log, const std::string& name) {
  queue.post([&log, name] { log.seen.push_back("t:" + name); });
}

void event(MainQueue& queue, const std::string& name) { queue.post_events({{name, "{}"}}); }

// Runs the default main context until `done` holds or a few seconds pass.
template <typename Done>
void run_until(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, EventsInARowGoTogetherAndNothingOvertakesThem) {
  MainQueue queue;
  Log log;
  attach(queue, log);
  event(queue, "1");
  queue.post_events({{"2", "{}"}, {"3", "{}"}});
  task(queue, log, "answer");
  event(queue, "4");
  task(queue, log, "other");
  event(queue, "5");
  event(queue, "6");
  run_until([&] { return log.seen.size() == 8; });

  EXPECT_EQ(log.seen, (std::vector<std::string>{"e:1", "e:2", "e:3", "t:answer", "e:4", "t:other", "e:5", "e:6"}));
  EXPECT_EQ(log.runs, (std::vector<size_t>{3, 1, 2}));
}

TEST(MainQueue, KeepsEachThreadsOrderAndLosesNothing) {
  MainQueue queue;
  Log log;
  attach(queue, log);
  constexpr int kEach = 2000;
  auto producer = [&](const std::string& who) {
    for (int i = 0; i < kEach; ++i) {
      if (i % 3 == 0) task(queue, log, who + std::to_string(i));
      else event(queue, who + std::to_string(i));
    }
  };
  std::thread a(producer, "a"), b(producer, "b");
  run_until([&] { return log.seen.size() == 2 * kEach; });
  a.join();
  b.join();
  run_until([&] { return log.seen.size() == 2 * kEach; });

  ASSERT_EQ(log.seen.size(), 2u * kEach);
  for (const std::string who : {"a", "b"}) {
    int next = 0;
    for (const auto& s : log.seen) {
      if (s.compare(2, 1, who) != 0) continue;
      EXPECT_EQ(s.substr(3), std::to_string(next)) << "out of order after " << who << next;
      EXPECT_EQ(s[0], next % 3 == 0 ? 't' : 'e');
      ++next;
    }
    EXPECT_EQ(next, kEach);
  }
}

}  // namespace
}  // namespace nv::test
