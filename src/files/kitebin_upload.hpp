#pragma once
// Uploads to the drop box: one streamed multipart request per file, strictly in sequence, with
// a "started" and a "completed" or "failed" progress event for every path.
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/result.hpp"
#include "backend/http.hpp"
#include "files/kitebin_records.hpp"

namespace nv::files {

inline constexpr uint64_t kMaxUploadBytes = 524'288'000;  // "500 MB"
inline constexpr long kUploadBuffer = 512 * 1024;         // curl's send buffer for the form
inline constexpr const char* kUploadProgressEvent = "kitebin-upload-progress";

// Fails only without a session; every other failure belongs to one file.
Result<KitebinUploadResult> upload_to_kitebin(Context& ctx, const std::vector<std::string>& paths);

// One open file sent as the form's only part, "files". `length` is the length the part
// declares; the file must give exactly that many bytes, no fewer and no more.
struct UploadSource {
  int fd = -1;
  uint64_t length = 0;
  std::string file_name;
  std::string content_type;
};

// Sends the form to the upload endpoint. An error means no usable exchange: nothing came back
// before the time-out, the connection failed, or the file changed size while it was read.
Result<backend::HttpResponse> send_upload(const Context& ctx, const std::string& token, const UploadSource& source);

}  // namespace nv::files
