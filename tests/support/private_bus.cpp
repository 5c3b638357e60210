/*
 * Runs a separate dbus-daemon, so that programs started through it use that bus. The constructor
 * writes a temporary configuration, spawns the daemon and reads its address from a pipe; run() and
 * the notification server pass that address on in DBUS_SESSION_BUS_ADDRESS. The destructor stops
 * the notification server before the bus it is connected to.
 */
#include "support/private_bus.hpp"

#include "support/spawn.hpp"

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

PrivateBus::PrivateBus() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // No service folders: nothing is started on demand, so a test sees only what it started.
  char config[] = "/tmp/nv-bus-XXXXXX.conf";
  // The 5 is the length of ".conf", which mkstemps keeps while it replaces the six X's before it.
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
  daemon_ = spawn_process({"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile", "--print-address=1"},
                          env, fds[1]);
  // With the parent's write end still open, fgets below would block forever if the daemon exited
  // without printing, because the pipe would never reach end of file.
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
  stop_process(dunst_);
  stop_process(daemon_);
  if (!config_.empty()) unlink(config_.c_str());
}

std::string PrivateBus::run(const std::vector<std::string>& argv) const {
  return run_process(argv, env_with("DBUS_SESSION_BUS_ADDRESS", address_));
}

bool PrivateBus::start_notification_server() {
  dunst_ = spawn_process({"dunst"}, env_with("DBUS_SESSION_BUS_ADDRESS", address_), -1);
  if (dunst_ < 0) return false;
  // Spawning returns before the server owns its name, so the bus is asked up to 100 times with 20
  // ms pauses: about 2 s, plus the time the queries take. After a timeout the process stays in
  // dunst_ for the destructor to stop.
  for (int i = 0; i < 100; ++i) {
    auto out = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"});
    if (out.find("true") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace nv::test
