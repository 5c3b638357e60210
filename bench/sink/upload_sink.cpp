// A receiving server for upload benchmarks: it reads each request's head, takes the body the
// head declares and answers with an empty upload result. One thread per connection. By default it
// discards the body without copying it out of the kernel, faster than any sender it is compared
// with; with --read it reads the body into its own buffer, 64 KiB at a time, as an ordinary
// server does.
//   nv-upload-sink --port-file FILE [--read]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/ascii.hpp"

namespace {

bool send_all(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// `head`: the request head in lower case.
std::optional<unsigned long long> content_length(const std::string& head) {
  auto at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

bool read_in_user_space = false;

void serve(int fd) {
  std::string buffered;
  char chunk[16 * 1024];
  for (;;) {
    size_t end;
    while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return ::close(fd), void();
      buffered.append(chunk, static_cast<size_t>(n));
    }
    std::string head = nv::lower_ascii(std::string_view(buffered).substr(0, end + 2));
    auto length = content_length(head);
    if (!length) {
      send_all(fd, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return ::close(fd), void();
    }
    if (head.find("\r\nexpect: 100-continue") != std::string::npos && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
      return ::close(fd), void();
    unsigned long long left = *length;
    size_t have = std::min<unsigned long long>(left, buffered.size() - end - 4);
    left -= have;
    buffered.erase(0, end + 4 + have);
    static thread_local std::string body_buffer(64 * 1024, '\0');
    while (left > 0) {
      // MSG_TRUNC on TCP drops the bytes in the kernel: nothing is copied.
      ssize_t n = read_in_user_space
                      ? ::recv(fd, body_buffer.data(), std::min<unsigned long long>(left, body_buffer.size()), 0)
                      : ::recv(fd, nullptr, std::min<unsigned long long>(left, 64ull << 20), MSG_TRUNC);
      if (n <= 0) return ::close(fd), void();
      left -= static_cast<unsigned long long>(n);
    }
    const std::string body = R"({"files":[]})";
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body))
      return ::close(fd), void();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--port-file" && i + 1 < argc) port_file = argv[++i];
    else if (std::string(argv[i]) == "--read") read_in_user_space = true;
  }
  if (port_file.empty()) {
    std::fprintf(stderr, "usage: nv-upload-sink --port-file FILE [--read]\n");
    return 2;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("nv-upload-sink");
    return 1;
  }
  std::ofstream(port_file) << ntohs(addr.sin_port) << "\n";
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
