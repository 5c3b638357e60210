#include "app/runtime.hpp"

#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/logging.hpp"

namespace nv {

namespace {
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log().error("task failed: {}", e.what());
  } catch (...) {
    log().error("task failed with an unknown error");
  }
}
}  // namespace

// Threads are started as work needs them: a worker only when a task finds none idle, up to the
// limit, and the timer thread with the first timer. A quiet app holds no threads here at all.
struct Runtime::Impl {
  explicit Impl(unsigned workers) : max_workers(workers == 0 ? 1 : workers) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(task));
    // More queued tasks than waiting workers to take them: one more worker, within the limit.
    if (tasks.size() > idle && !stopping && workers.size() < max_workers) workers.emplace_back([this] { work(); });
    cv.notify_one();
  }

  void work() {
    std::unique_lock lock(mu);
    for (;;) {
      while (tasks.empty() && !stopping) {
        ++idle;
        cv.wait(lock);
        --idle;
      }
      if (tasks.empty()) return;  // stopping, and nothing is left to do
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds goes before the next one starts
      lock.lock();
    }
  }

  asio::io_context& timer_context() {
    std::call_once(timers_started, [this] {
      guard.emplace(asio::make_work_guard(timers));
      timer_thread = std::thread([this] { timers.run(); });
    });
    return timers;
  }

  const unsigned max_workers;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> workers;
  unsigned idle = 0;
  bool stopping = false;

  std::once_flag timers_started;
  asio::io_context timers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread timer_thread;
  std::atomic<bool> stopped{false};
};

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>(workers)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  impl_->post([t = std::move(task)] { run_guarded(t); });
}

void Runtime::spawn_long(std::function<void()> task) {
  std::thread([t = std::move(task)] { run_guarded(t); }).detach();
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->timer_context(), delay);
  timer->async_wait([this, timer, t = std::move(task)](const std::error_code& ec) mutable {
    if (!ec) spawn(std::move(t));
  });
}

void Runtime::shutdown() {
  if (impl_->stopped.exchange(true)) return;
  // The timers first: one that fires now must not post into a pool that is draining.
  std::call_once(impl_->timers_started, [] {});
  impl_->guard.reset();
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    workers.swap(impl_->workers);
  }
  impl_->cv.notify_all();
  // Workers finish every queued task, those that tasks queue meanwhile included, then end.
  for (auto& w : workers) w.join();
}

}  // namespace nv
