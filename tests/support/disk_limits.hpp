#pragma once
// What a full disk and a killed app do to files, without root: a limit on the size of files
// this process writes (writes past it fail with EFBIG, as ENOSPC does on a full disk), and this
// test program run again as a child process that a test can kill mid-write.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nv::test {

// While it lives, no file of this process grows past `bytes` (the soft RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write fails instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long old_soft_;
  void (*old_handler_)(int);
};

// Starts this test program again with only the tests that `filter` selects and `env` (NAME=value
// entries) added to the environment; its output goes to this one's.
pid_t start_child_test(const std::string& filter, const std::vector<std::string>& env);

// Kills a child with SIGKILL, as a crash or the kernel's out-of-memory killer does, and reaps it.
void kill_child(pid_t pid);

}  // namespace nv::test
