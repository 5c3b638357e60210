// The fake service as its own program, for running the app by hand and for end-to-end tests.
// Prints "listening on <port>" once ready.
//   --port-file FILE  writes the port there as well
//   --port N          listens on that port (else any free one)
//   --state-dir DIR   keeps sessions and the sample account's changes there from run to run
//   --no-seed         starts without the sample account
// Time stamps follow the clock: the sample data keeps its ages relative to the moment it starts.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "fake_service.hpp"

int main(int argc, char** argv) {
  std::string port_file;
  nv::test::FakeServiceOptions options;
  options.seed = true;
  options.real_clock = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port-file" && i + 1 < argc) port_file = argv[++i];
    else if (a == "--port" && i + 1 < argc) options.port = std::atoi(argv[++i]);
    else if (a == "--state-dir" && i + 1 < argc) options.state_dir = argv[++i];
    else if (a == "--no-seed") options.seed = false;
    else {
      std::cerr << "nv-fake-service: unknown argument " << a << "\n";
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::unique_ptr<nv::test::FakeService> svc;
  try {
    svc = std::make_unique<nv::test::FakeService>(options);
  } catch (const std::exception& e) {
    std::cerr << "nv-fake-service: " << e.what() << "\n";
    return 3;
  }
  if (!port_file.empty()) std::ofstream(port_file) << svc->port() << "\n";
  std::cout << "listening on " << svc->port() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
