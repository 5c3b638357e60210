#pragma once
// The asynchronous runtime: a pool for short commands, own threads for long-lived work
// (streams, dialogs waiting on the user) so they never starve the pool, and timers. The pool
// starts its threads as tasks need them, up to `workers`.
#include <chrono>
#include <functional>
#include <memory>

namespace nv {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_long(std::function<void()> task);
  void after(std::chrono::milliseconds delay, std::function<void()> task);
  // Waits for the pool's queued tasks and stops the timers (tests; the app never returns).
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nv
