#include "support/private_display.hpp"

#include <unistd.h>

#include <stdexcept>

#include "support/spawn.hpp"

extern char** environ;

namespace nv::test {

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Xvfb picks a free display number and writes it to descriptor 3 once it accepts clients;
  // -noreset: by default it resets when its last client leaves, and refuses clients meanwhile.
  server_ = spawn_process({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
                          env, -1, fds[1]);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (server_ < 0 || number.empty()) throw std::runtime_error("cannot start Xvfb");
  name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() { stop_process(server_); }

std::string PrivateDisplay::run(const std::vector<std::string>& argv) const {
  return run_process(argv, env_with("DISPLAY", name_));
}

}  // namespace nv::test
