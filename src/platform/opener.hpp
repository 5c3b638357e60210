#pragma once
// Hands files and addresses to the user's desktop: open with the default handler, or show a
// file in the file manager. Started, not awaited.
#include <string>

#include "app/result.hpp"

namespace nv::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open(const std::string& path_or_url) = 0;
  virtual Result<void> reveal(const std::string& path) = 0;
};

}  // namespace nv::platform
