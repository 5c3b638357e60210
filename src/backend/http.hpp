#pragma once
// The one request layer every backend command uses (libcurl). A client is a plain record of
// time-outs and default headers, built per command and dropped with it: no shared connections.
#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"
#include "base/owned.hpp"

namespace nv::backend {

using Header = std::pair<std::string, std::string>;

// A connect time-out of zero: none of the client's own (the total time-out still bounds it).
inline constexpr std::chrono::milliseconds kNoConnectTimeout{0};

struct ClientConfig {
  std::optional<std::chrono::milliseconds> timeout;  // total; absent: none
  std::chrono::milliseconds connect_timeout{15'000};
  std::vector<Header> default_headers;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's total time-out
  bool path_as_is = false;                           // send the path exactly, "/../" included
};

struct HttpResponse {
  long status = 0;
  std::vector<Header> headers;  // names lower-cased
  std::string body;
  // Set when the reply head arrived but reading the body failed (time-out, cut connection).
  std::optional<std::string> body_error;

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const;
};

// Backend base URL: DESKTOP_QM_BASE_URL, else QM_BASE_URL, else the built-in one; trailing "/"
// removed; a variable set but empty gives "". Warns once when requests would go over plain http
// to a host that is not this machine.
std::string qm_base_url(const Settings& settings, const ContextConfig& config);
// The same URL without the check, for showing it: reading a plain-http URL's host takes libcurl's
// parser, and with it the whole network stack, which the page's first question should not load.
std::string configured_base_url(const Settings& settings, const ContextConfig& config);
std::string api_url(const Context& ctx, std::string_view path);

// Whether libcurl would connect to this machine for `url` (localhost, 127.x.x.x or ::1), read
// the way libcurl reads it: "http://127.0.0.1:1@example.com/" goes to example.com.
bool is_loopback_url(std::string_view url);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes %XX (upper-case).
std::string percent_encode(std::string_view value);

// An id percent-encoded as one path segment. "." and ".." are kept by the encoding and would be
// read as a directory step, and an empty id leaves "//", which a server that merges slashes reads
// as another endpoint: these are refused; `name` is the argument's key for the error.
Result<std::string> path_segment(std::string_view name, const std::string& id);

// A token may not carry control bytes other than the tab: libcurl would send a CR/LF as a
// second header.
bool is_header_safe(std::string_view value);

// The four clients. Those with a token fail when the token is not header-safe; the command
// then reports that error as its send failure ("Network error: {}"), and nothing is sent.
Result<ClientConfig> client(const Context& ctx, const std::string& token);
Result<ClientConfig> client_long(const Context& ctx, const std::string& token);
Result<ClientConfig> client_stream(const Context& ctx, const std::string& token);
ClientConfig plain_json_client(const Context& ctx);

// The session token, or nothing.
std::optional<std::string> session_token(const Context& ctx);

// The body as compact JSON (a `Json` keeps its keys sorted) with its content type, unless the
// request already names one.
void set_json_body(HttpRequest& request, const Json& body);

// Sends and reads the whole reply. An error result means no reply head arrived (the caller
// writes "Network error: {}"); a body that failed after the head is in `body_error`.
Result<HttpResponse> send(const ClientConfig& client, const HttpRequest& request);

// ---- building blocks for streams, uploads and downloads ----

using CurlHandle = Owned<CURL, curl_easy_cleanup>;
using CurlHeaders = Owned<curl_slist, curl_slist_free_all>;
using CurlMime = Owned<curl_mime, curl_mime_free>;
using CurlUrl = Owned<CURLU, curl_url_cleanup>;
using CurlText = Owned<char, curl_free>;  // a string libcurl made

void ensure_curl_initialised();

// A handle prepared with the client's and request's options (method, url, headers, time-outs,
// no redirects, TLS verified); the caller adds its own body and write callbacks.
struct PreparedRequest {
  CurlHandle handle;
  CurlHeaders headers;
  std::string body;  // kept alive for CURLOPT_POSTFIELDS
};
PreparedRequest prepare(const ClientConfig& client, const HttpRequest& request);

// Collects reply headers (lower-cased names) and the status line.
size_t collect_header(char* data, size_t size, size_t nitems, void* userdata /* std::vector<Header>* */);

}  // namespace nv::backend
