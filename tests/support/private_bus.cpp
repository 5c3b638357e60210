#include "support/private_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nv::test {

namespace {

std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> env_with_bus(const std::string& address) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.emplace_back(*e);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  return env;
}

// Starts argv with its output into `out_fd` (or /dev/null when -1).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = c_args(argv);
  auto envp = c_args(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateBus::PrivateBus() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // No service folders: nothing is started on demand, so a test sees only what it started.
  char config[] = "/tmp/nv-bus-XXXXXX.conf";
  int cfd = mkstemps(config, 5);
  if (cfd < 0) throw std::runtime_error("cannot write the bus configuration");
  const std::string text =
      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  if (write(cfd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(cfd);
    throw std::runtime_error("cannot write the bus configuration");
  }
  close(cfd);
  config_ = config;
  daemon_ = spawn({"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile", "--print-address=1"}, env,
                  fds[1]);
  close(fds[1]);
  if (daemon_ < 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start dbus-daemon");
  }
  FILE* in = fdopen(fds[0], "r");
  char line[1024] = {};
  if (!fgets(line, sizeof line, in)) {
    fclose(in);
    throw std::runtime_error("dbus-daemon printed no address");
  }
  fclose(in);
  address_ = line;
  while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
}

PrivateBus::~PrivateBus() {
  stop(dunst_);
  stop(daemon_);
  if (!config_.empty()) unlink(config_.c_str());
}

std::string PrivateBus::run(const std::vector<std::string>& argv) const {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = spawn(argv, env_with_bus(address_), fds[1]);
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

bool PrivateBus::start_notification_server() {
  dunst_ = spawn({"dunst"}, env_with_bus(address_), -1);
  if (dunst_ < 0) return false;
  for (int i = 0; i < 100; ++i) {
    auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"});
    if (out.find("true") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace nv::test
