#include "app/runtime.hpp"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/logging.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define NV_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NV_ASAN_FIBERS 1
#endif
#endif
#ifdef NV_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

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

// A task's own stack, so that it can wait without its thread. Reserved whole, backed by memory
// only where the task reaches; the page below it faults instead of overwriting something else.
class Stack {
 public:
  static constexpr size_t kSize = 1 << 20;

  Stack() {
    guard_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, kSize + guard_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mprotect(p, guard_, PROT_NONE);
    base_ = static_cast<char*>(p);
  }
  ~Stack() { munmap(base_, kSize + guard_); }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  char* bottom() const { return base_ + guard_; }
  size_t size() const { return kSize; }

 private:
  char* base_ = nullptr;
  size_t guard_ = 0;
};

// What AddressSanitizer must be told when a thread changes stacks, or it reads the switch as a
// stack overflow and mistakes live locals for freed ones.
struct StackSwitch {
#ifdef NV_ASAN_FIBERS
  void* fake_stack = nullptr;
  void start(void** save, const void* bottom, size_t size) { __sanitizer_start_switch_fiber(save, bottom, size); }
  void finish(void* saved, const void** from_bottom, size_t* from_size) {
    __sanitizer_finish_switch_fiber(saved, from_bottom, from_size);
  }
#else
  void* fake_stack = nullptr;
  void start(void**, const void*, size_t) {}
  void finish(void*, const void**, size_t*) {}
#endif
};

struct Fiber;

// A thread of the pool. A fiber that waits is resumed by the worker it started on. An idle worker
// waits on its own condition, so that a resumed fiber wakes its worker and no other.
struct Worker {
  std::deque<Fiber*> resumed;  // woken, to go on
  size_t parked = 0;           // fibers of this worker that wait
  bool idle = false;           // on the pool's list of idle workers
  std::condition_variable cv;
  std::thread thread;
};

struct Fiber {
  explicit Fiber(std::unique_ptr<Stack> s) : stack(std::move(s)) {}

  std::unique_ptr<Stack> stack;
  ucontext_t context{};
  ucontext_t* return_to = nullptr;  // the worker's own context while the fiber runs
  std::function<void()> task;
  Worker* owner = nullptr;
  const Wait* wait = nullptr;  // set while it leaves to wait
  // Two ends to a wait: `begin` has returned, and the wake has come. The second resumes it.
  std::atomic<int> ends{0};
  bool finished = false;
  StackSwitch asan;
  const void* worker_bottom = nullptr;
  size_t worker_size = 0;
};

thread_local Fiber* current_fiber = nullptr;

// swapcontext made of its two halves. AddressSanitizer intercepts swapcontext itself: it clears the
// marks of the whole stack it switches to and says on the first switch that it may be wrong. It
// is told of every switch here (StackSwitch) instead, and the program's output stays its own.
[[gnu::noinline]] void switch_context(ucontext_t* save, const ucontext_t* to) {
  volatile bool resumed = false;
  getcontext(save);  // returns again when `save` is switched to
  if (resumed) return;
  resumed = true;
  setcontext(to);
}

void fiber_main(unsigned high, unsigned low) {
  auto* f = reinterpret_cast<Fiber*>((static_cast<uintptr_t>(high) << 32) | low);
  f->asan.finish(nullptr, &f->worker_bottom, &f->worker_size);
  run_guarded(f->task);
  f->task = nullptr;  // what the task holds goes before the next one starts
  f->finished = true;
  f->asan.start(nullptr, f->worker_bottom, f->worker_size);  // this stack is done with
  setcontext(f->return_to);
}

// On the fiber: back to its worker, and on from here once woken.
void leave(Fiber& f, const Wait& wait) {
  f.wait = &wait;
  f.ends.store(2, std::memory_order_relaxed);
  f.asan.start(&f.asan.fake_stack, f.worker_bottom, f.worker_size);
  switch_context(&f.context, f.return_to);
  f.asan.finish(f.asan.fake_stack, &f.worker_bottom, &f.worker_size);
  f.wait = nullptr;
}

// Holds a parked fiber in its wait (one more end to it), unless its wait has already ended.
bool hold_in_wait(Fiber& f) {
  int n = f.ends.load(std::memory_order_acquire);
  while (n > 0 && !f.ends.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
  return n > 0;
}

}  // namespace

// Threads are started as work needs them: a worker only when a task finds none idle, up to the
// limit, and the timer thread with the first timer. A quiet app holds no threads here at all.
// A task runs on a stack of its own (a fiber); when it waits, it leaves it and its worker takes
// the next task, and it is resumed later by the same worker.
struct Runtime::Impl {
  explicit Impl(unsigned workers) : max_workers(workers == 0 ? 1 : workers) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(task));
    if (!idle_workers.empty()) return wake(*idle_workers.back());
    // No worker idle to take it: one more, within the limit.
    if (!stopping && workers.size() < max_workers) {
      auto& w = workers.emplace_back(std::make_unique<Worker>());
      Worker* self = w.get();
      self->thread = std::thread([this, self] { work(*self); });
    }
  }

  // Under the lock: off the idle list, and on.
  void wake(Worker& w) {
    if (!w.idle) return;
    w.idle = false;
    std::erase(idle_workers, &w);
    w.cv.notify_one();
  }

  void work(Worker& w) {
    std::unique_lock lock(mu);
    for (;;) {
      Fiber* fiber = nullptr;
      std::function<void()> task;
      for (;;) {
        if (!w.resumed.empty()) {
          fiber = w.resumed.front();
          w.resumed.pop_front();
          break;
        }
        if (!tasks.empty()) {
          task = std::move(tasks.front());
          tasks.pop_front();
          break;
        }
        if (stopping && w.parked == 0) return;  // nothing of this worker is left to do
        w.idle = true;
        idle_workers.push_back(&w);
        w.cv.wait(lock, [&] { return !w.idle; });
      }
      std::unique_ptr<Stack> stack;
      if (!fiber && !spare_stacks.empty()) {
        stack = std::move(spare_stacks.back());
        spare_stacks.pop_back();
      }
      lock.unlock();
      if (!fiber) fiber = new_fiber(std::move(task), std::move(stack), w);
      run(*fiber);
      if (fiber->finished) {
        stack = std::move(fiber->stack);
        delete fiber;
        lock.lock();
        // A few stacks are kept for the next tasks: their memory is already there.
        if (spare_stacks.size() < max_workers) spare_stacks.push_back(std::move(stack));
        continue;
      }
      lock.lock();
      // It left to wait: the wait begins now that nothing runs on its stack.
      ++w.parked;
      parked.push_back(fiber);
      const Wait* wait = fiber->wait;
      bool abandon_now = stopping;
      lock.unlock();
      wait->begin([this, fiber] { end_of_wait(fiber); });
      if (abandon_now && wait->abandon) wait->abandon();
      end_of_wait(fiber);
      lock.lock();
    }
  }

  static Fiber* new_fiber(std::function<void()> task, std::unique_ptr<Stack> stack, Worker& owner) {
    auto* f = new Fiber(stack ? std::move(stack) : std::make_unique<Stack>());
    f->task = std::move(task);
    f->owner = &owner;
    getcontext(&f->context);
    f->context.uc_stack.ss_sp = f->stack->bottom();
    f->context.uc_stack.ss_size = f->stack->size();
    f->context.uc_link = nullptr;
    auto address = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->context, reinterpret_cast<void (*)()>(&fiber_main), 2, static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xffffffffu));
    return f;
  }

  // Into the fiber until it finishes or leaves to wait.
  void run(Fiber& f) {
    ucontext_t here{};
    f.return_to = &here;
    current_fiber = &f;
    StackSwitch worker;
    worker.start(&worker.fake_stack, f.stack->bottom(), f.stack->size());
    switch_context(&here, &f.context);
    worker.finish(worker.fake_stack, nullptr, nullptr);
    current_fiber = nullptr;
  }

  void end_of_wait(Fiber* f) {
    if (f->ends.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(mu);
    --f->owner->parked;
    std::erase(parked, f);
    f->owner->resumed.push_back(f);
    wake(*f->owner);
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
  std::deque<std::function<void()>> tasks;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<Worker*> idle_workers;
  std::vector<Fiber*> parked;  // every fiber that waits, for the shutdown
  std::vector<std::unique_ptr<Stack>> spare_stacks;
  bool stopping = false;

  std::once_flag timers_started;
  asio::io_context timers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread timer_thread;
  std::atomic<bool> stopped{false};
};

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>(workers)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { impl_->post(std::move(task)); }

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
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<Fiber*> waiting;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    workers.swap(impl_->workers);
    // Held in their waits, so that none goes on (and drops its wait) while it is abandoned.
    for (Fiber* f : impl_->parked)
      if (hold_in_wait(*f)) waiting.push_back(f);
    while (!impl_->idle_workers.empty()) impl_->wake(*impl_->idle_workers.back());
  }
  for (Fiber* f : waiting) {
    if (f->wait->abandon) f->wait->abandon();
    impl_->end_of_wait(f);
  }
  // Workers finish every queued task, those that tasks queue meanwhile included, and resume
  // their parked ones, then end.
  for (auto& w : workers) w->thread.join();
}

void wait_for(const Wait& wait) {
  if (Fiber* f = current_fiber) {
    leave(*f, wait);
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  wait.begin([&] {
    std::lock_guard lock(mu);
    woken = true;
    cv.notify_one();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return woken; });
}

}  // namespace nv
