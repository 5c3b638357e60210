/*
 * Starts a child process and leaves a detached thread to collect its exit status, while the caller
 * waits for that status for a limited time.
 */
#include "platform/linux/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/errno_text.hpp"

extern char** environ;

namespace nv::platform::linux_impl {

Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds grace) {
  if (argv.empty()) return Err("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0) return Err(errno_text(rc));
  struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
  };
  // Shared ownership keeps the mutex and condition variable alive for the waiter after the caller
  // has timed out.
  auto outcome = std::make_shared<Outcome>();
  // The waiter outlives this call when the program does: it alone reaps it.
  std::thread([pid, outcome] {
    int raw = 0;
    // Exit code 3 gives 3, death by SIGKILL (9) gives 137, and a failed waitpid gives 127.
    int status = waitpid(pid, &raw, 0) < 0 ? 127 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::lock_guard lock(outcome->mutex);
    outcome->status = status;
    outcome->ended.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  // The predicate also covers a child that ended before this wait began.
  outcome->ended.wait_for(lock, grace, [&] { return outcome->status.has_value(); });
  return outcome->status;
}

}  // namespace nv::platform::linux_impl
