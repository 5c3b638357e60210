/*
 * Carries out one JSON POST with libcurl and prepares the reply for callers and logs. post_json
 * collects headers and body through callbacks, capping the body of an error reply, and keeps the
 * status even when the body breaks off. The other functions work on that finished reply: they cut
 * excerpts, shorten text for logs or parse the body as JSON.
 */
#include "inbox/reply.hpp"

#include "app/logging.hpp"
#include "backend/network.hpp"
#include "base/utf8.hpp"
#include "inbox/text.hpp"

namespace nv::inbox {

namespace {
// State shared with the write callback. `capped` tells post_json that the transfer was stopped on
// purpose, which libcurl itself reports as a write error.
struct Collector {
  CURL* easy;
  backend::HttpResponse* reply;
  bool capped = false;
};

size_t collect_capped(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collector*>(user);
  size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &status);
  bool success = status >= 200 && status <= 299;
  // Success bodies are not limited here. For an error reply already holding 65,000 bytes, a chunk
  // of 1,000 passes the cap of 65,536, so 536 bytes are kept and the transfer stops.
  if (!success && c->reply->body.size() + len > kErrorBodyCap) {
    c->reply->body.append(data, kErrorBodyCap - c->reply->body.size());
    c->capped = true;
    return 0;  // stop reading: a stalled or endless error body must not hold the command
  }
  c->reply->body.append(data, len);
  return len;
}

std::string decoded_body(const backend::HttpResponse& reply) {
  if (reply.body_error) return {};  // a body that could not be read counts as empty
  return decode_charset(reply.body, charset_of(reply.header("content-type").value_or("")));
}
}  // namespace

Result<backend::HttpResponse> post_json(const backend::ClientConfig& client, const std::string& url, std::string body) {
  backend::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  backend::PreparedRequest p = backend::prepare(client, request);
  CURL* h = p.handle.get();
  backend::HttpResponse reply;
  // libcurl keeps plain pointers to the collector, errbuf and reply, so all of them must outlive
  // the perform call.
  Collector collector{h, &reply};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_capped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, backend::collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.headers);
  CURLcode rc = backend::perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  // Status 0 means no response arrived, and the call fails. With a status known, the reason goes
  // into body_error instead, so the caller can still act on the status. errbuf starts zeroed, so
  // an empty one selects libcurl's general text.
  if (rc != CURLE_OK && !collector.capped) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (reply.status == 0) return Err(reason);
    reply.body_error = reason;
  }
  return reply;
}

std::string reply_excerpt(const backend::HttpResponse& reply) {
  std::string text = decoded_body(reply);
  auto prefix = utf8_prefix(text, 160);
  if (prefix.text.empty()) return "empty response body";
  std::string out(prefix.text);
  if (prefix.truncated) out += "...";
  return out;
}

std::string body_for_log(const backend::HttpResponse& reply, size_t max_chars) {
  std::string text = decoded_body(reply);
  auto prefix = utf8_prefix(text, max_chars);
  std::string out = escape_log_text(prefix.text);
  if (prefix.truncated) out += "...";
  return out;
}

// With neither mark present, find_first_of gives npos and the whole text is kept; "/a?k=1#f"
// becomes "/a".
std::string url_for_log(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

// Does not look at the status, so callers test success() first. body_error comes before parsing
// because the body may be incomplete.
Result<Value> read_json_body(const backend::HttpResponse& reply) {
  if (reply.body_error) return Err("Parse error: " + *reply.body_error);
  auto v = parse_strict(reply.body);
  if (!v) return Err("Parse error: " + v.error());
  return v;
}

}  // namespace nv::inbox
