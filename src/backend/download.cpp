/*
 * Streams a reply body into a file descriptor that the caller's OpenSink supplies.
 * download_to_file points libcurl at on_body and waits in perform, while the network thread calls
 * on_body for each piece that arrives. The two share one Transfer, where on_body notes why it
 * stopped, and download_to_file turns those notes, the status and libcurl's result into one
 * DownloadFailure or nullopt.
 */
#include "backend/download.hpp"

#include <unistd.h>

#include <cerrno>

#include "backend/network.hpp"

namespace nv::backend {

namespace {
struct Transfer {
  CURL* handle = nullptr;
  const OpenSink* open_sink = nullptr;
  int fd = -1;
  bool refused_status = false;
  std::optional<std::string> open_error;
  int write_error = 0;

  // Later calls find fd set and return at once, so the sink is asked for one file per download.
  // The descriptor is not closed here, since it belongs to the caller.
  bool open_once() {
    if (fd >= 0) return true;
    auto opened = (*open_sink)();
    if (!opened) {
      open_error = opened.error();
      return false;
    }
    fd = *opened;
    return true;
  }
};

// 0, or the errno of the failed write.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the loop moves on by 4 and offers
    // the other 6.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Returning 0 for a piece that holds data makes libcurl end the transfer with a write error. The
// real reason is therefore left in the Transfer first.
size_t on_body(char* data, size_t size, size_t nmemb, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    t.refused_status = true;
    return 0;  // stop: the body of a refusal is not read
  }
  if (!t.open_once()) return 0;
  t.write_error = write_all(t.fd, data, size * nmemb);
  return t.write_error ? 0 : size * nmemb;
}
}  // namespace

std::optional<DownloadFailure> download_to_file(const ClientConfig& client, const HttpRequest& request,
                                                const OpenSink& open_sink) {
  PreparedRequest p = prepare(client, request);
  CURL* h = p.handle.get();
  Transfer t;
  t.handle = h;
  t.open_sink = &open_sink;
  std::vector<Header> headers;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  CURLcode rc = perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);

  // The order matters: a refusal, a failed open and a failed write all reach rc as the same
  // libcurl write error, so rc is looked at last. With a full disk, status is 200 and write_error
  // is ENOSPC, which gives Write and not Read.
  if (status == 0) return DownloadFailure{DownloadFailure::Kind::Network, 0, reason};
  if (status < 200 || status > 299 || t.refused_status)
    return DownloadFailure{DownloadFailure::Kind::Status, status, {}};
  if (t.open_error) return DownloadFailure{DownloadFailure::Kind::Open, status, *t.open_error};
  if (t.write_error) return DownloadFailure{DownloadFailure::Kind::Write, status, {}, t.write_error};
  if (rc != CURLE_OK) return DownloadFailure{DownloadFailure::Kind::Read, status, reason};
  // An empty body never reached the write callback: the file is still to be made.
  if (!t.open_once()) return DownloadFailure{DownloadFailure::Kind::Open, status, *t.open_error};
  return std::nullopt;
}

}  // namespace nv::backend
