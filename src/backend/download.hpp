#pragma once
// A GET whose body is streamed into a file as it arrives, never held whole in memory. The file
// is opened only once a success reply has begun, so a refused request touches nothing.
#include <functional>
#include <optional>
#include <string>

#include "app/result.hpp"
#include "backend/http.hpp"

namespace nv::backend {

struct DownloadFailure {
  enum class Kind {
    Network,  // no reply head: the request was not sent or timed out
    Status,   // a reply outside 200 to 299; the body was not read
    Read,     // the body broke off after the head
    Open,     // the file could not be opened; `detail` is the whole error text
    Write,    // writing the file failed with `error_number`
  };
  Kind kind;
  long status = 0;
  std::string detail;
  int error_number = 0;
};

// Opens the destination and answers its file descriptor (which the caller keeps and closes),
// or the error text that ends the download.
using OpenSink = std::function<Result<int>()>;

// Streams the reply body of `request` into the file that `open_sink` gives; nullopt on success.
std::optional<DownloadFailure> download_to_file(const ClientConfig& client, const HttpRequest& request,
                                                const OpenSink& open_sink);

}  // namespace nv::backend
