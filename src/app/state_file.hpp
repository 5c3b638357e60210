#pragma once
// The small state files the app keeps (the watched folders, the update check's time): read
// without ever blocking or growing without bound, written so that a failed write leaves the
// earlier file whole.
#include <cstddef>
#include <filesystem>
#include <string>

#include "app/result.hpp"

namespace nv {

struct StateFileText {
  enum class Status {
    Read,     // `text` holds the whole file
    Missing,  // no file (or no folder) there
    Refused,  // there, but not a regular file or larger than the limit; never read
    Failed,   // a regular file that could not be read (no permission, an I/O error)
  };
  Status status = Status::Missing;
  std::string text;
  std::string reason;  // Refused and Failed: why
};

// Opens without blocking (a FIFO in the file's place answers at once) and reads at most
// `limit` bytes, only from a regular file: a link to /dev/zero is refused, not read forever.
StateFileText read_state_file(const std::filesystem::path& file, size_t limit);

// Moves a refused entry (a FIFO, a device link, an oversized file) to "<name>.bak" without
// reading it, so the next save does not destroy what the user had there. The new name, or the
// error text.
Result<std::filesystem::path> set_aside_state_file(const std::filesystem::path& file);

// Writes `text` to a temporary file beside `file`, syncs it and renames it into place, creating
// the folder when missing. On failure the earlier file is left as it was; the error names the
// step and the system's reason ("No space left on device (os error 28)").
Result<void> write_state_file(const std::filesystem::path& file, std::string_view text);

}  // namespace nv
