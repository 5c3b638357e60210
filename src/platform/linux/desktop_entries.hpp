#pragma once
#include <string>

namespace nv::platform {

// One argument of a desktop entry's Exec line, quoted and escaped.
std::string exec_argument(const std::string& arg);

}  // namespace nv::platform
