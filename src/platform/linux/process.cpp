#include "platform/linux/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/errno_text.hpp"

extern char** environ;

namespace nv::platform::linux_impl {

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return Err(errno_text(rc));
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace nv::platform::linux_impl
