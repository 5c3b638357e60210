#pragma once
#include <cstring>
#include <string>

namespace nv {

// A system error as the page reads it: "No such file or directory (os error 2)".
inline std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace nv
