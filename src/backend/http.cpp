/*
 * Builds and sends the backend's HTTP requests through libcurl. A command takes the base URL from
 * the settings, picks a client record with its time-outs and headers, and passes it with an
 * HttpRequest to send. send has prepare turn both into a libcurl handle, attaches the collecting
 * callbacks and waits in perform until the network thread is done. prepare and collect_header also
 * serve callers that bring their own body callback, such as the file download.
 */
#include "backend/http.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "app/logging.hpp"
#include "backend/network.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace nv::backend {

// Stored names are already lower-cased by collect_header, so only the argument is converted. When
// a header was sent more than once, the first one is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string lower = lower_ascii(name);
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

namespace {
// The host of an absolute URL as libcurl will connect to it: lower-cased, without user info,
// port or IPv6 brackets; empty when libcurl cannot read the URL.
std::string url_host(std::string_view url) {
  CurlUrl parsed(curl_url());
  // The two flags keep the parser from rejecting a URL for an unknown scheme or a space, so its
  // host can still be read.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return {};
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return {};
  // libcurl allocated this text, and the owner frees it on every way out from here.
  CurlText owned(raw);
  std::string host = raw;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return lower_ascii(host);
}

// Reads the host digit by digit, with the end of the text closing the last part like a dot. A
// value of -1 means no digit seen yet, so "127..0.1" is refused, and "127.0.1" fails for having
// three parts.
bool is_ipv4_loopback(const std::string& host) {
  // Four decimal parts, the first 127: "127.example.com" is not loopback.
  int parts = 0, value = -1, first = -1;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      if (value < 0 || value > 255) return false;
      if (parts == 0) first = value;
      ++parts;
      value = -1;
    } else if (std::isdigit(static_cast<unsigned char>(host[i]))) {
      value = (value < 0 ? 0 : value * 10) + (host[i] - '0');
      // Stopping as soon as a part passes 255 also keeps a long run of digits from overflowing the
      // int.
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 4 && first == 127;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "localhost." || host == "::1" || is_ipv4_loopback(host);
}

// Invalid UTF-8 in a variable counts as the variable not being set.
std::optional<std::string> utf8_env(const Settings& settings, const char* name) {
  auto v = settings.env(name);
  if (v && !is_valid_utf8(*v)) return std::nullopt;
  return v;
}
}  // namespace

// A URL that libcurl cannot parse has an empty host and counts as not loopback.
bool is_loopback_url(std::string_view url) {
  auto host = url_host(url);
  return !host.empty() && is_loopback_host(host);
}

std::string configured_base_url(const Settings& settings, const ContextConfig& config) {
  std::string base;
  // Being set is what counts, not having text: an empty first variable still hides the second,
  // while one with invalid UTF-8 falls through to it.
  if (auto v = utf8_env(settings, "DESKTOP_QM_BASE_URL")) base = *v;
  else if (auto w = utf8_env(settings, "QM_BASE_URL")) base = *w;
  else base = config.default_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string qm_base_url(const Settings& settings, const ContextConfig& config) {
  std::string base = configured_base_url(settings, config);
  if (starts_with_ignoring_case(base, "http://")) {
    auto host = url_host(base);
    if (!is_loopback_host(host)) {
      // Tokens would cross the network in the clear; said once per run. The host only: a
      // URL's user info could be a secret.
      static std::once_flag warned;
      // The flag is shared by the whole process, so only the first such host is named, even if the
      // setting later changes.
      std::call_once(warned, [&] {
        log().warn("The backend base URL is plain http to {}: session tokens travel unencrypted",
                   escape_log_text(host));
      });
    }
  }
  return base;
}

// The base has lost its trailing slashes, so the path must bring its own leading "/".
std::string api_url(const Context& ctx, std::string_view path) {
  return qm_base_url(ctx.settings, ctx.config) + std::string(path);
}

Result<std::string> path_segment(std::string_view name, const std::string& id) {
  if (id.empty() || id == "." || id == "..")
    return Err("Invalid " + std::string(name) + ": \"" + id + "\" cannot be used as an id");
  // A slash inside the id is encoded too: "a/b" becomes "a%2Fb" and stays one segment.
  return percent_encode(id);
}

std::string percent_encode(std::string_view value) {
  if (value.empty()) return {};  // a length of 0 would have libcurl measure the text itself
  ensure_curl_initialised();
  CurlText escaped(curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

bool is_header_safe(std::string_view value) {
  // A tab is allowed inside a header value; every other control byte is not.
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

namespace {
std::vector<Header> json_headers() { return {{"Content-Type", "application/json"}, {"Accept", "application/json"}}; }

// Shared by the three token clients. The token is checked before it is joined into the header, and
// an absent timeout leaves the whole request without a limit.
Result<ClientConfig> authed(std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds connect,
                            const std::string& token) {
  if (!is_header_safe(token)) return Err("the session token holds a control character and cannot be sent");
  ClientConfig c;
  c.timeout = timeout;
  c.connect_timeout = connect;
  c.default_headers = json_headers();
  c.default_headers.emplace_back("Authorization", "Bearer " + token);
  return c;
}
}  // namespace

Result<ClientConfig> client(const Context& ctx, const std::string& token) {
  auto& t = ctx.settings.timeouts;
  return authed(t.client, kNoConnectTimeout, token);
}

Result<ClientConfig> client_long(const Context& ctx, const std::string& token) {
  auto& t = ctx.settings.timeouts;
  return authed(t.client_long, kNoConnectTimeout, token);
}

// A stream may stay open for as long as it likes, so only the connecting is bounded.
Result<ClientConfig> client_stream(const Context& ctx, const std::string& token) {
  return authed(std::nullopt, ctx.settings.timeouts.stream_connect, token);
}

// Carries no token and no default headers; a JSON body gets its content type from set_json_body.
ClientConfig plain_json_client(const Context& ctx) {
  ClientConfig c;
  c.timeout = ctx.settings.timeouts.client;
  c.connect_timeout = kNoConnectTimeout;
  return c;
}

std::optional<std::string> session_token(const Context& ctx) { return ctx.state.token(); }

// Call this after adding the request's own headers: a Content-Type added later would not be seen
// here, and two would be sent.
void set_json_body(HttpRequest& request, const Json& body) {
  request.body = dump(body);
  bool has_type = std::any_of(request.headers.begin(), request.headers.end(),
                              [](const Header& h) { return equals_ignoring_case(h.first, "Content-Type"); });
  if (!has_type) request.headers.emplace_back("Content-Type", "application/json");
}

// Global setup has to come before other libcurl use. Threads that arrive during the first call
// wait for it to finish.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect_header(char* data, size_t size, size_t nitems, void* userdata) {
  auto* headers = static_cast<std::vector<Header>*>(userdata);
  std::string_view line(data, size * nitems);
  // libcurl passes the lines of every reply head, so without this the headers of an interim reply
  // would mix with the final ones.
  if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new reply head (after 1xx)
  auto colon = line.find(':');
  // A line without a colon, such as the blank one that ends the head, is not stored.
  // "Content-Type: text/html\r\n" becomes "content-type" and "text/html".
  if (colon != std::string_view::npos) {
    std::string name = lower_ascii(line.substr(0, colon));
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    headers->emplace_back(std::move(name), std::string(value));
  }
  return size * nitems;
}

// The result must outlive the transfer, because the handle points at the header list and body text
// kept beside it.
PreparedRequest prepare(const ClientConfig& client, const HttpRequest& request) {
  ensure_curl_initialised();
  PreparedRequest p;
  p.handle.reset(curl_easy_init());
  CURL* h = p.handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back to the caller as a plain 3xx reply.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Every request runs on the one network thread's multi handle, which would otherwise keep
  // connections for the next: no connection is shared between commands.
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  if (client.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
  // The request's own limit wins over the client's; with neither, no total limit is set.
  auto total = request.timeout ? request.timeout : client.timeout;
  if (total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
  if (request.path_as_is) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);

  curl_slist* list = nullptr;
  auto add = [&](const std::string& k, const std::string& v) {
    list = curl_slist_append(list, (k + ": " + v).c_str());
  };
  // A request's own header replaces the client's header of the same name.
  for (const auto& header : client.default_headers) {
    bool overridden = std::any_of(request.headers.begin(), request.headers.end(),
                                  [&](const Header& h2) { return equals_ignoring_case(h2.first, header.first); });
    if (!overridden) add(header.first, header.second);
  }
  for (const auto& [k, v] : request.headers) add(k, v);
  list = curl_slist_append(list, "Expect:");  // no 100-continue wait on large bodies
  // A POST, PUT or PATCH without a body still says "Content-Length: 0": some servers wait for
  // a body or refuse the request otherwise.
  bool empty_body = !request.body && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH");
  // The type may come from the client's headers or the request's, so the finished list is
  // searched.
  bool has_type = false;
  for (const curl_slist* item = list; item; item = item->next)
    if (starts_with_ignoring_case(item->data, "Content-Type:")) has_type = true;
  // libcurl would call our body form data when nobody names its type.
  if ((request.body || empty_body) && !has_type) list = curl_slist_append(list, "Content-Type:");
  p.headers.reset(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || empty_body) {
    if (request.body) p.body = *request.body;
    // libcurl keeps this pointer and does not copy the text, so the body must stay unchanged until
    // the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.body.size()));
    // Setting POSTFIELDS turned the request into a POST, so a GET with a body needs its method
    // named again.
    if (request.method == "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  }
  return p;
}

namespace {
// Any count other than the full one would make libcurl end the transfer.
size_t collect_body(char* data, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * nmemb);
  return size * nmemb;
}
}  // namespace

Result<HttpResponse> send(const ClientConfig& client, const HttpRequest& request) {
  PreparedRequest p = prepare(client, request);
  CURL* h = p.handle.get();
  HttpResponse resp;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp.headers);
  CURLcode rc = perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // Status 0 means no reply head arrived. Otherwise the reply is returned with what was read: a
    // 200 cut off midway still has success() true, so callers that need the whole body must look
    // at body_error as well.
    if (resp.status == 0) return Err(reason);
    resp.body_error = reason;
  }
  return resp;
}

}  // namespace nv::backend
