#include "platform/linux/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/errno_text.hpp"

extern char** environ;

namespace nv::platform::linux_impl {

namespace {
Result<pid_t> spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return Err(errno_text(rc));
  return pid;
}

void reap_later(pid_t pid) {
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
}  // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  reap_later(TRY(spawn(argv)));
  return {};
}

Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  pid_t pid = TRY(spawn(argv));
  auto until = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    if (got < 0 && errno != EINTR) return std::optional<int>();  // reaped elsewhere: nothing to learn
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(pause);
  }
  reap_later(pid);
  return std::optional<int>();
}

}  // namespace nv::platform::linux_impl
