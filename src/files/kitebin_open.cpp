#include "files/kitebin_open.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "backend/http.hpp"

namespace nv::files {

namespace {

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// The file is made only once a success reply has begun: a refused or failed request leaves
// an earlier copy alone.
struct Sink {
  CURL* handle = nullptr;
  const Context* ctx = nullptr;
  std::string cleaned_id;
  std::string cleaned_name;
  std::optional<std::filesystem::path> path;
  shell::UniqueFd fd;
  bool refused = false;
  std::optional<std::string> error;  // the whole error text

  bool open_once() {
    if (fd.valid()) return true;
    std::vector<std::string> parts;
    if (!cleaned_id.empty()) parts.push_back(cleaned_id);  // an empty id writes into the folder itself
    auto folder = shell::prepare_download_folder(*ctx, parts);
    if (!folder) {
      error = "Temp dir error: " + folder.error();
      return false;
    }
    auto file = shell::create_download_file(*folder, cleaned_name);
    if (!file) {
      error = "Write error: " + file.error();
      return false;
    }
    fd = std::move(*file);
    path = *folder / cleaned_name;
    return true;
  }

  bool write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "Write error: " + errno_text(errno);
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
};

size_t on_body(char* data, size_t size, size_t nmemb, void* userdata) {
  auto& sink = *static_cast<Sink*>(userdata);
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    sink.refused = true;
    return 0;  // the body of a refusal is not read
  }
  if (!sink.open_once() || !sink.write(data, size * nmemb)) return 0;
  return size * nmemb;
}

}  // namespace

Result<shell::OpenFileResult> open_kitebin_file(Context& ctx, const std::string& id, const std::string& filename) {
  auto token = ctx.state.token();
  if (!token) return Err("not_authenticated");
  auto client = backend::client(ctx, *token);
  if (!client) return Err("Network error: " + client.error());
  backend::HttpRequest request;
  request.url = backend::api_url(ctx, "/desktop/kitebin/files/" + backend::percent_encode(id) + "/download");
  request.timeout = ctx.settings.timeouts.download;

  auto prepared = backend::prepare(*client, request);
  CURL* h = prepared.handle.get();
  Sink sink;
  sink.handle = h;
  sink.ctx = &ctx;
  sink.cleaned_id = shell::sanitize_path_id(id);
  sink.cleaned_name = shell::sanitize_file_name(filename);
  std::vector<backend::Header> headers;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, backend::collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);

  std::optional<std::string> failure;
  if (status == 0) failure = "Network error: " + reason;
  else if (status < 200 || status > 299 || sink.refused) failure = "Download failed: HTTP " + std::to_string(status);
  else if (sink.error) failure = *sink.error;
  else if (rc != CURLE_OK) failure = "Read error: " + reason;
  else if (!sink.open_once()) failure = *sink.error;  // an empty body never reached the callback
  sink.fd.reset();
  if (failure) {
    // A file cut short is not the stored file: leave nothing that looks like it.
    if (sink.path) ::unlink(sink.path->c_str());
    return Err(*failure);
  }
  return shell::open_or_reveal_downloaded(ctx, *sink.path, sink.cleaned_name);
}

}  // namespace nv::files
