#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace nv::files {

struct WatchedFolder {
  std::string path;
  bool recursive = false;
  bool operator==(const WatchedFolder&) const = default;
};

NV_JSON_WRITER(WatchedFolder, path, recursive)
// Both keys are required; an array [path, recursive] is accepted as well.
Result<WatchedFolder> read_watched_folder(const Value& v);

// ~/.quellmarch/watched_folders.json, or nothing without a home folder.
std::optional<std::filesystem::path> watched_folders_persist_path(const std::optional<std::filesystem::path>& home);

// Far more than any list a user builds folder by folder; a file larger than this is not ours.
inline constexpr size_t kWatchedFoldersLimit = 4 << 20;

// The saved list, taken whole or not at all. A file that exists but does not read is kept
// aside as "<name>.bak" (with a warning) so the next save cannot destroy it: copied when it is
// a regular file, moved when it is anything else (a FIFO, a device, an oversized file).
std::vector<WatchedFolder> load_watched_folders(const std::optional<std::filesystem::path>& file);

// Writes through a temporary file and a rename; on failure the file keeps the earlier list
// and the error says why ("Failed to persist watched folders: ..."). Without a home folder
// there is nothing to write.
Result<void> save_watched_folders(const std::optional<std::filesystem::path>& file,
                                  const std::vector<WatchedFolder>& list);

}  // namespace nv::files
