/*
 * Converts the watched-folder list to JSON and back, and keeps it in one state file. Loading goes
 * from file to text to array to entries, and one bad entry rejects the whole list. Each load
 * failure ends in an empty list, so a caller cannot tell it from a file that was never there.
 * Saving, by contrast, reports its failures to the caller.
 */
#include "files/watched_folder.hpp"

#include <system_error>

#include "app/logging.hpp"
#include "app/state_file.hpp"

namespace nv::files {

namespace fs = std::filesystem;

Result<WatchedFolder> read_watched_folder(const Value& v) {
  WatchedFolder f;
  // The array form goes by position: ["/a", true] gives path "/a" and recursive true, while one or
  // three elements are an error.
  if (v.is_array()) {
    if (v.size() != 2)
      return Err("invalid length " + std::to_string(v.size()) + ", expected struct WatchedFolder with 2 elements");
    auto p = TRY(read_string(v[0]));
    auto r = TRY(read_bool(v[1]));
    return WatchedFolder{p, r};
  }
  // In the object form keys other than the two read here are ignored.
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected struct WatchedFolder");
  auto pit = v.find("path");
  if (pit == v.end()) return Err("missing field `path`");
  auto p = TRY(read_string(*pit));
  auto rit = v.find("recursive");
  if (rit == v.end()) return Err("missing field `recursive`");
  auto r = TRY(read_bool(*rit));
  f.path = p;
  f.recursive = r;
  return f;
}

std::optional<fs::path> watched_folders_persist_path(const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".quellmarch" / "watched_folders.json";
}

namespace {
// An empty array gives an empty list, not nullopt, so a user who removed the last folder does not
// trigger the backup in the loader.
std::optional<std::vector<WatchedFolder>> parse_list(const std::string& text) {
  auto parsed = parse_strict(text);  // only whitespace may follow the array
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<WatchedFolder> out;
  for (const auto& e : *parsed) {
    auto f = read_watched_folder(e);
    if (!f) return std::nullopt;
    out.push_back(std::move(*f));
  }
  return out;
}
}  // namespace

std::vector<WatchedFolder> load_watched_folders(const std::optional<fs::path>& file) {
  if (!file) return {};
  auto read = read_state_file(*file, kWatchedFoldersLimit);
  using Status = StateFileText::Status;
  // No text was obtained to judge here, so the file stays where it is and no backup is made.
  if (read.status == Status::Missing || read.status == Status::Failed) return {};
  if (read.status == Status::Refused) {
    auto moved = set_aside_state_file(*file);
    if (moved)
      log().warn("Saved watched folders could not be read ({}); moved them aside to {}", read.reason, moved->string());
    else
      log().warn("Saved watched folders could not be read ({}), and could not be moved aside: {}", read.reason,
                 moved.error());
    return {};
  }
  auto list = parse_list(read.text);
  if (list) return *list;
  // Keep the unreadable file aside: the next save would otherwise replace it for good.
  fs::path backup = file->string() + ".bak";
  // With an error code the copy reports failure instead of throwing, so a failed backup costs a
  // warning and not the start. An earlier backup is overwritten.
  std::error_code ec;
  fs::copy_file(*file, backup, fs::copy_options::overwrite_existing, ec);
  if (ec) log().warn("Saved watched folders could not be read, and no backup could be made: {}", ec.message());
  else log().warn("Saved watched folders could not be read; kept a copy at {}", backup.string());
  return {};
}

Result<void> save_watched_folders(const std::optional<fs::path>& file, const std::vector<WatchedFolder>& list) {
  // Reported as success, so without a home folder watching still works, but only for this run.
  if (!file) return {};
  Value arr = list;
  // The limit applies to the JSON text, not to the number of folders: 4 << 20 is 4,194,304 bytes,
  // and a text of exactly that size still passes.
  std::string text = dump(arr);
  // What could not be read back at the next start is not saved either.
  if (text.size() > kWatchedFoldersLimit)
    return Err("Failed to persist watched folders: the list is longer than " + std::to_string(kWatchedFoldersLimit) +
               " bytes");
  if (auto written = write_state_file(*file, text); !written)
    return Err("Failed to persist watched folders: " + written.error());
  return {};
}

}  // namespace nv::files
