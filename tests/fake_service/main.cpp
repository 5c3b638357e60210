// The fake service as its own program, for running the app by hand and for end-to-end tests.
// Prints "listening on <port>" once ready; --port picks a port file to write as well.
#include <csignal>
#include <fstream>
#include <iostream>

#include "fake_service.hpp"

int main(int argc, char** argv) {
  std::string port_file;
  bool seed = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port-file" && i + 1 < argc) port_file = argv[++i];
    else if (a == "--no-seed") seed = false;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  nv::test::FakeService svc(seed);
  if (!port_file.empty()) std::ofstream(port_file) << svc.port() << "\n";
  std::cout << "listening on " << svc.port() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
