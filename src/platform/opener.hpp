#pragma once
// Hands files and addresses to the user's desktop: open with the default handler (started, not
// awaited), or show a file in the file manager (which says whether anything showed it).
#include <string>

#include "app/result.hpp"

namespace nv::platform {

enum class Revealed {
  InFileManager,  // a file manager answered and shows the file
  FolderOpened,   // none did; the file's folder was handed to the default handler, which took it
};

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open(const std::string& path_or_url) = 0;
  // Fails when nothing could show the file, with the reason.
  virtual Result<Revealed> reveal(const std::string& path) = 0;
};

}  // namespace nv::platform
