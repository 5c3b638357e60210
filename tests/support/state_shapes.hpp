#pragma once
// What can stand where the app keeps a state file, and a guard for reads that could block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace nv::test {

enum class Shape { Regular, Missing, LinkToRegular, Fifo, LinkToZero, Folder, Oversized };

inline std::string shape_name(Shape s) {
  const char* names[] = {"regular", "missing", "link", "fifo", "link_to_dev_zero", "folder", "oversized"};
  return names[static_cast<int>(s)];
}
inline void PrintTo(Shape s, std::ostream* os) { *os << shape_name(s); }
#define NV_SHAPE_NAMES [](const auto& info) { return ::nv::test::shape_name(info.param); }

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Puts `shape` at `file`; `text` is the content where there is one. Oversized: 8 MiB.
inline void make_shape(const std::filesystem::path& file, Shape shape, const std::string& text) {
  namespace fs = std::filesystem;
  fs::create_directories(file.parent_path());
  switch (shape) {
    case Shape::Regular: std::ofstream(file, std::ios::binary) << text; break;
    case Shape::Missing: break;
    case Shape::LinkToRegular:
      std::ofstream(file.string() + ".real", std::ios::binary) << text;
      fs::create_symlink(file.string() + ".real", file);
      break;
    case Shape::Fifo: ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); break;
    case Shape::LinkToZero: fs::create_symlink("/dev/zero", file); break;
    case Shape::Folder: fs::create_directories(file); break;
    case Shape::Oversized: {
      std::ofstream out(file, std::ios::binary);
      out << text;
      out << std::string(8 << 20, ' ');
      break;
    }
  }
}

// Runs `fn` on a thread of its own and answers its result, or nothing when it did not finish
// within `limit` (a read blocked on a FIFO, or reading /dev/zero forever). A FIFO at `fifo` is
// then opened for writing, which lets a blocked open go on, so the thread can end.
template <typename Fn>
auto within(std::chrono::milliseconds limit, Fn fn, const std::filesystem::path& fifo = {})
    -> std::optional<decltype(fn())> {
  using T = decltype(fn());
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  std::thread([done, fn] { done->set_value(fn()); }).detach();
  if (result.wait_for(limit) == std::future_status::ready) return result.get();
  if (!fifo.empty()) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Still running on what the test owns: nothing safe is left to do but end here.
    std::fprintf(stderr, "the call did not end within %lld ms, nor after a FIFO writer came\n",
                 static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  return std::nullopt;
}

}  // namespace nv::test
