#pragma once
// A file written under a temporary name beside its destination and renamed into place once
// whole: a refused, broken or killed write leaves an earlier file as it was. The temporary is
// locked while it is written, so a clean-up at the next start removes only what was left over
// (by a kill, a crash, a power cut), never the temporary of a write still under way.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "base/unique_fd.hpp"

namespace nv::shell {

class ReplacingFile {
 public:
  // `journal`: a folder where the temporary's path is noted while it exists, for destinations
  // outside the app's own folders (an export), so the clean-up can find it; empty for none.
  // `mode`: of a new file, before the file-creation mask.
  explicit ReplacingFile(std::filesystem::path dest, std::filesystem::path journal = {}, mode_t mode = 0666);
  ~ReplacingFile();  // an uncommitted temporary is removed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary; 0, or the errno of the failure.
  int open();
  int fd() const { return fd_.get(); }
  // Syncs it, gives it an existing destination's mode and renames it into place; 0 or errno.
  int commit();

 private:
  void forget();

  std::filesystem::path dest_;
  std::filesystem::path journal_;
  mode_t mode_;
  std::filesystem::path temp_;
  std::filesystem::path note_;
  UniqueFd fd_;
};

// ".<name, cut to 200 bytes>.<16 hex digits>.part": hidden, and short enough for any name.
bool is_temporary_name(std::string_view name);

// Removes the left-over temporaries in `folder` and in the folders below it, `depth` levels
// down (links are not followed). Answers how many went.
size_t remove_left_over_temporaries(const std::filesystem::path& folder, int depth);

// Where temporaries outside the app's own folders are noted; empty without a state folder.
std::filesystem::path journal_folder(const Settings& settings);

// Removes the left-over temporaries noted in `journal` and their notes.
size_t remove_journaled_temporaries(const std::filesystem::path& journal);

}  // namespace nv::shell
