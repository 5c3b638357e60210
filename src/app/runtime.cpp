#include "app/runtime.hpp"

#include <asio.hpp>

#include <atomic>
#include <thread>

#include "app/logging.hpp"

namespace nv {

struct Runtime::Impl {
  explicit Impl(unsigned workers) : pool(workers), guard(asio::make_work_guard(timers)) {
    timer_thread = std::thread([this] { timers.run(); });
  }
  asio::thread_pool pool;
  asio::io_context timers;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::thread timer_thread;
  std::atomic<bool> stopped{false};
};

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>(workers)) {}

Runtime::~Runtime() { shutdown(); }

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

void Runtime::spawn(std::function<void()> task) {
  asio::post(impl_->pool, [t = std::move(task)] { run_guarded(t); });
}

void Runtime::spawn_long(std::function<void()> task) {
  std::thread([t = std::move(task)] { run_guarded(t); }).detach();
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->timers, delay);
  timer->async_wait([this, timer, t = std::move(task)](const std::error_code& ec) mutable {
    if (!ec) spawn(std::move(t));
  });
}

void Runtime::shutdown() {
  if (impl_->stopped.exchange(true)) return;
  impl_->guard.reset();
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
  impl_->pool.join();
}

}  // namespace nv
