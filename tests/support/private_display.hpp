#pragma once
// An X server (Xvfb) of the test's own: key presses sent to it reach no other test.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nv::test {

class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  // Runs a program on this display (xdotool) and answers its standard output.
  std::string run(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
  pid_t server_ = -1;
};

}  // namespace nv::test
