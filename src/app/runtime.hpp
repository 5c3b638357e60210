#pragma once
// The asynchronous runtime: a pool for commands, own threads for waits on the user (dialogs) so
// they never hold a worker, and timers. The pool starts its threads as tasks need them, up to
// `workers`. A pool task that waits on something outside (a request on the network) parks: its
// stack is kept and its thread runs other tasks meanwhile, so any number of tasks can wait at once.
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
  // Waits for the pool's queued tasks, ends the waits of its parked ones (each gets its
  // `abandon`) and waits for them too, and stops the timers (tests; the app never returns).
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One wait of a task. `begin` is handed the function that ends the wait; it runs once the task has
// left its thread (never beside it), and `wake` may be called from any thread, from inside `begin`
// too, once. `abandon` asks for an early end (the runtime shuts down): it must lead to `wake`.
struct Wait {
  std::function<void(std::function<void()> wake)> begin{};
  std::function<void()> abandon{};
};

// Waits until the wait is woken. A task of a runtime's pool parks meanwhile and carries on, on the
// thread it started on, so thread-locals and locks stay as they were; still, hold no lock across
// a wait: another task on that thread could need it. Any other thread just blocks.
void wait_for(const Wait& wait);

}  // namespace nv
