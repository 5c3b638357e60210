#include "shell/replacing_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "app/logging.hpp"
#include "app/state_file.hpp"
#include "base/errno_text.hpp"
#include "base/owned.hpp"
#include "base/utf8.hpp"

namespace nv::shell {

namespace fs = std::filesystem;

namespace {

constexpr size_t kNameKept = 200;  // of the destination's name, so the temporary's fits 255 bytes
constexpr size_t kHexDigits = 16;
constexpr std::string_view kSuffix = ".part";

std::string random_hex() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  char text[kHexDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(gen()));
  return text;
}

bool is_hex(std::string_view s) {
  if (s.size() != kHexDigits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The 16 digits of a temporary's name.
std::string_view digits_of(std::string_view name) {
  return name.substr(name.size() - kSuffix.size() - kHexDigits, kHexDigits);
}

// Removes `path` when it is a regular file of ours that nobody is writing: the writer holds
// a lock on it for as long as it exists under this name.
bool remove_if_left_over(int dir, const char* name) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return ::unlinkat(dir, name, 0) == 0;
}

size_t sweep(int dir_fd, int depth) {
  Owned<DIR, ::closedir> dir(::fdopendir(dir_fd));
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  const int fd = ::dirfd(dir.get());
  size_t removed = 0;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_temporary_name(name)) {
      removed += remove_if_left_over(fd, e->d_name);
      continue;
    }
    if (depth <= 0) continue;
    int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) removed += sweep(sub, depth - 1);
  }
  return removed;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  if (name.size() < 2 + kHexDigits + kSuffix.size() || name[0] != '.') return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  return name[name.size() - kSuffix.size() - kHexDigits - 1] == '.' && is_hex(digits_of(name));
}

ReplacingFile::ReplacingFile(fs::path dest, fs::path journal, mode_t mode)
    : dest_(std::move(dest)), journal_(std::move(journal)), mode_(mode) {}

ReplacingFile::~ReplacingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  forget();
}

void ReplacingFile::forget() {
  if (!note_.empty()) ::unlink(note_.c_str());
  note_.clear();
}

int ReplacingFile::open() {
  const std::string kept(utf8_cut_bytes(dest_.filename().string(), kNameKept));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string digits = random_hex();
    fs::path candidate = dest_.parent_path() / ("." + kept + "." + digits + std::string(kSuffix));
    // Noted before it exists, so that no kill leaves a temporary the clean-up cannot find.
    if (!journal_.empty() && note_.empty()) {
      fs::path note = journal_ / digits;
      auto noted = write_state_file(note, candidate.string());
      if (noted) note_ = note;
      else log().warn("The temporary file {} could not be noted for clean-up: {}", candidate.string(), noted.error());
    }
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_));
    if (!fd.valid()) {
      int err = errno;
      forget();
      if (err == EEXIST) continue;
      return err;
    }
    // Nobody else has the new file open yet, so the lock is ours at once.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    fd_ = std::move(fd);
    temp_ = std::move(candidate);
    return 0;
  }
  return EEXIST;
}

int ReplacingFile::commit() {
  struct stat existing {};
  if (::stat(dest_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd_.get(), existing.st_mode & 07777);
  if (::fsync(fd_.get()) != 0) return errno;
  // Renamed while still open and locked: the clean-up never takes it for a left-over.
  if (::rename(temp_.c_str(), dest_.c_str()) != 0) return errno;
  temp_.clear();
  forget();
  fd_.reset();  // what it holds is synced and in place: closing can lose nothing now
  return 0;
}

size_t remove_left_over_temporaries(const fs::path& folder, int depth) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? 0 : sweep(fd, depth);
}

fs::path journal_folder(const Settings& settings) {
  if (settings.state_dir.empty()) return {};
  return settings.state_dir / "writes-under-way";
}

size_t remove_journaled_temporaries(const fs::path& journal) {
  std::error_code ec;
  size_t removed = 0;
  for (fs::directory_iterator it(journal, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path note = it->path();
    const std::string digits = note.filename().string();
    if (!is_hex(digits)) continue;
    auto read = read_state_file(note, 4096);
    if (read.status != StateFileText::Status::Read) continue;
    const fs::path temp(read.text);
    const std::string name = temp.filename().string();
    // Only the temporary this note was made for: a note cannot name any other file.
    if (temp.is_absolute() && is_temporary_name(name) && digits_of(name) == digits) {
      int dir = ::open(temp.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        UniqueFd owned(dir);
        struct stat st {};
        bool gone = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        if (!gone && !remove_if_left_over(dir, name.c_str())) continue;  // still being written
        removed += !gone;
      }
    }
    ::unlink(note.c_str());
  }
  return removed;
}

}  // namespace nv::shell
