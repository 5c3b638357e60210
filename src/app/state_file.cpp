#include "app/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

namespace nv {

namespace fs = std::filesystem;

StateFileText read_state_file(const fs::path& file, size_t limit) {
  using Status = StateFileText::Status;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for good.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {Status::Missing, {}, {}};
    return {Status::Failed, {}, errno_text(err)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {Status::Failed, {}, errno_text(errno)};
  if (!S_ISREG(st.st_mode)) return {Status::Refused, {}, "not a regular file"};
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > limit) return {Status::Refused, {}, too_large};

  // The size can change under us: read one byte past the limit to notice.
  std::string text(limit + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Status::Failed, {}, errno_text(errno)};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return {Status::Refused, {}, too_large};
  text.resize(got);
  return {Status::Read, std::move(text), {}};
}

Result<fs::path> set_aside_state_file(const fs::path& file) {
  fs::path backup = file.string() + ".bak";
  if (::rename(file.c_str(), backup.c_str()) != 0) return Err(errno_text(errno));
  return backup;
}

namespace {
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}
}  // namespace

Result<void> write_state_file(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Err("cannot create the folder " + file.parent_path().string() + ": " + errno_text(ec.value()));

  // One writer at a time (the main thread), so one temporary name does; whatever holds that
  // name (a file left by a kill, a FIFO) is removed first, never opened.
  fs::path temp = file.string() + ".tmp";
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
    return Err("cannot replace " + temp.string() + ": " + errno_text(errno));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return Err("cannot create " + temp.string() + ": " + errno_text(errno));
  int err = write_all(fd.get(), text);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (!fd.close() && !err) err = errno;
  if (!err && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return Err("cannot write " + file.string() + ": " + errno_text(err));
  }
  return {};
}

}  // namespace nv
