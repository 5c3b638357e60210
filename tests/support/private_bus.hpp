#pragma once
// A D-Bus session bus of the test's own, so tests that own names or click notifications do
// not meet the tests running beside them. Optionally with its own notification server.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nv::test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Starts dunst on this bus (on the session's display) and waits until it serves.
  bool start_notification_server();
  // Runs a program with this bus as the session bus; answers its standard output.
  std::string run(const std::vector<std::string>& argv) const;

 private:
  std::string address_;
  std::string config_;
  pid_t daemon_ = -1;
  pid_t dunst_ = -1;
};

}  // namespace nv::test
