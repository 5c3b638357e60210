/*
 * Starts helper programs through posix_spawnp and ends or awaits them. run_process builds on
 * spawn_process, adding a pipe for standard output and a wait for the exit. Callers of
 * spawn_process own the returned pid, or get -1 on failure.
 */
#include "support/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nv::test {

namespace {
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  // The pointers borrow from argv, whose strings must stay alive and unchanged while the result is
  // used.
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}
}  // namespace

std::vector<std::string> env_with(const std::string& name, const std::string& value) {
  std::vector<std::string> env;
  const std::string prefix = name + "=";
  // The prefix includes "=", so setting DISPLAY drops DISPLAY=:0 but keeps DISPLAY_X=1.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
  env.push_back(prefix + value);
  return env;
}

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd, int fd3) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  auto args = c_args(argv);
  auto envp = c_args(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = spawn_process(argv, env, fds[1]);
  // With this copy of the write end open, the read loop would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // Waiting comes after draining, since a child blocked on a full pipe would never exit.
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace nv::test
