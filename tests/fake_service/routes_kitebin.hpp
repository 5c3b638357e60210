#pragma once
// What the fake drop box made of an upload: the upload route's requests are recorded with this
// summary as their body (the parts' bytes are read as a stream, never kept whole when large).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service.hpp"

namespace nv::test {

inline constexpr uint64_t kKeptUploadBytes = 16u << 20;

struct UploadedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  uint64_t size = 0;
  std::optional<std::string> bytes;  // when at most kKeptUploadBytes
};

struct UploadSummary {
  std::optional<uint64_t> content_length;  // as the request declared it
  bool chunked = false;
  bool multipart = false;
  bool complete = false;  // the whole declared body arrived and the form closed properly
  std::vector<UploadedPart> parts;
};

UploadSummary read_upload_summary(const RecordedRequest& upload);

}  // namespace nv::test
