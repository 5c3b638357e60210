// The runtime's pool and timers: threads only as work needs them, never more than the limit,
// nothing lost at shutdown, and a failing task does not take the pool down. A task that waits
// gives its thread back and goes on, on that same thread, when woken.
#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nv {
namespace {

using namespace std::chrono_literals;

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits until `pred` holds, up to a few seconds; false if it never did.
template <typename Pred>
bool wait_until(std::mutex& mu, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(mu);
  return cv.wait_for(lock, 5s, pred);
}

// Raised by a task, awaited by the test.
struct Flag {
  std::mutex mu;
  std::condition_variable cv;
  bool raised = false;
  void raise() {
    std::lock_guard lock(mu);
    raised = true;
    cv.notify_all();
  }
  bool wait() {
    return wait_until(mu, cv, [this] { return raised; });
  }
};

TEST(Runtime, StartsNoThreadUntilWorkArrives) {
  size_t before = thread_count();
  Runtime runtime(8);
  EXPECT_LE(thread_count(), before);

  Flag ran;
  runtime.spawn([&] { ran.raise(); });
  EXPECT_TRUE(ran.wait());
}

TEST(Runtime, RunsTasksSideBySideUpToItsLimit) {
  Runtime runtime(2);
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, running = 0, most = 0, done = 0;
  bool met = true;
  // The first two only finish once both run at the same time: one worker alone would hang.
  for (int i = 0; i < 6; ++i) {
    runtime.spawn([&, i] {
      std::unique_lock lock(mu);
      ++started;
      most = std::max(most, ++running);
      cv.notify_all();
      if (i < 2) met = cv.wait_for(lock, 5s, [&] { return started >= 2; }) && met;
      lock.unlock();
      std::this_thread::sleep_for(5ms);
      lock.lock();
      --running;
      ++done;
      cv.notify_all();
    });
  }
  ASSERT_TRUE(wait_until(mu, cv, [&] { return done == 6; }));
  EXPECT_TRUE(met);
  EXPECT_EQ(most, 2);
}

TEST(Runtime, AFailingTaskLeavesThePoolWorking) {
  Runtime runtime(1);
  Flag ran;
  runtime.spawn([] { throw std::runtime_error("boom"); });
  runtime.spawn([] { throw 42; });
  runtime.spawn([&] { ran.raise(); });
  EXPECT_TRUE(ran.wait());
}

TEST(Runtime, ShutdownFinishesQueuedTasksAndThoseTheyQueue) {
  std::atomic<int> ran{0};
  Runtime runtime(1);
  runtime.spawn([&] {
    std::this_thread::sleep_for(10ms);
    runtime.spawn([&] { ++ran; });
    ++ran;
  });
  runtime.spawn([&] { ++ran; });
  runtime.shutdown();
  EXPECT_EQ(ran.load(), 3);
}

// What wakes parked tasks: the waits begun so far, each woken once by the test.
struct Wakes {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> wakes;
  Wait wait() {
    return Wait{.begin = [this](std::function<void()> wake) {
      std::lock_guard lock(mu);
      wakes.push_back(std::move(wake));
      cv.notify_all();
    }};
  }
  bool begun(size_t n) {
    return wait_until(mu, cv, [&] { return wakes.size() >= n; });
  }
  void wake_all() {
    std::vector<std::function<void()>> all;
    {
      std::lock_guard lock(mu);
      all.swap(wakes);
    }
    for (auto& w : all) w();
  }
};

TEST(Runtime, WaitingTasksHoldNoThreadAndGoOnWhereTheyStarted) {
  Runtime runtime(2);
  Wakes wakes;
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  bool same_thread = true;
  // Far more waiting tasks than threads: each leaves its thread while it waits.
  for (int i = 0; i < 40; ++i)
    runtime.spawn([&] {
      auto before = std::this_thread::get_id();
      int on_stack = 7;  // kept across the wait
      wait_for(wakes.wait());
      std::lock_guard lock(mu);
      same_thread = same_thread && std::this_thread::get_id() == before && on_stack == 7;
      ++done;
      cv.notify_all();
    });
  ASSERT_TRUE(wakes.begun(40));
  Flag other;
  runtime.spawn([&] { other.raise(); });
  EXPECT_TRUE(other.wait()) << "a task queued behind the waiting ones runs";
  wakes.wake_all();
  ASSERT_TRUE(wait_until(mu, cv, [&] { return done == 40; }));
  EXPECT_TRUE(same_thread);
}

TEST(Runtime, AWakeFromInsideTheWaitsBeginningIsNotLost) {
  Runtime runtime(1);
  Flag ran;
  runtime.spawn([&] {
    for (int i = 0; i < 100; ++i) wait_for(Wait{.begin = [](std::function<void()> wake) { wake(); }});
    ran.raise();
  });
  EXPECT_TRUE(ran.wait());
}

TEST(Runtime, AWaitOutsideThePoolBlocksItsThreadUntilWoken) {
  std::atomic<bool> woken{false};
  std::thread waker;
  wait_for(Wait{.begin = [&](std::function<void()> wake) {
    waker = std::thread([&, wake = std::move(wake)] {
      std::this_thread::sleep_for(20ms);
      woken = true;
      wake();
    });
  }});
  EXPECT_TRUE(woken.load());
  waker.join();
}

TEST(Runtime, ShutdownAbandonsWaitingTasksAndWaitsForTheirEnd) {
  std::atomic<int> abandoned{0}, finished{0};
  Wakes wakes;
  {
    Runtime runtime(2);
    for (int i = 0; i < 10; ++i)
      runtime.spawn([&] {
        Wait w = wakes.wait();
        w.abandon = [&] {
          ++abandoned;
          wakes.wake_all();
        };
        wait_for(w);
        ++finished;
      });
    ASSERT_TRUE(wakes.begun(10));
    runtime.shutdown();
    EXPECT_EQ(finished.load(), 10) << "shutdown returned before its tasks ended";
  }
  EXPECT_GE(abandoned.load(), 1);
}

TEST(Runtime, TimersRunTheirTaskAfterTheDelay) {
  Runtime runtime(1);
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point fired{};
  auto set = std::chrono::steady_clock::now();
  runtime.after(30ms, [&] {
    std::lock_guard lock(mu);
    fired = std::chrono::steady_clock::now();
    cv.notify_all();
  });
  ASSERT_TRUE(wait_until(mu, cv, [&] { return fired != std::chrono::steady_clock::time_point{}; }));
  EXPECT_GE(fired - set, 30ms);
}

TEST(Runtime, TimersStillWaitingAtShutdownNeverRun) {
  std::atomic<bool> ran{false};
  {
    Runtime runtime(1);
    runtime.after(10s, [&] { ran = true; });
    runtime.shutdown();
  }
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace nv
