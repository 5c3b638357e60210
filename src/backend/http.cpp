#include "backend/http.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <strings.h>

#include "app/logging.hpp"

namespace nv::backend {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

namespace {
bool is_loopback_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  auto host = url.substr(scheme_end + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1) == "[::1]";
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.rfind("127.", 0) == 0;
}
}  // namespace

std::string qm_base_url(const Settings& settings, const ContextConfig& config) {
  std::string base;
  if (auto v = settings.env("DESKTOP_QM_BASE_URL")) base = *v;
  else if (auto w = settings.env("QM_BASE_URL")) base = *w;
  else base = config.default_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.rfind("http://", 0) == 0 && !is_loopback_host(base)) {
    static std::once_flag warned;
    std::call_once(warned, [&] { log().warn("backend base URL is plain http to a remote host: {}", base); });
  }
  return base;
}

std::string api_url(const Context& ctx, std::string_view path) {
  return qm_base_url(ctx.settings, ctx.config) + std::string(path);
}

std::string percent_encode(std::string_view value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool is_header_safe(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

namespace {
std::vector<Header> json_headers() { return {{"Content-Type", "application/json"}, {"Accept", "application/json"}}; }

Result<ClientConfig> authed(std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds connect,
                            const std::string& token) {
  if (!is_header_safe(token)) return Err("Invalid session token: it contains control characters");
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
  return authed(t.client, t.client, token);
}

Result<ClientConfig> client_long(const Context& ctx, const std::string& token) {
  auto& t = ctx.settings.timeouts;
  return authed(t.client_long, t.client_long, token);
}

Result<ClientConfig> client_stream(const Context& ctx, const std::string& token) {
  return authed(std::nullopt, ctx.settings.timeouts.stream_connect, token);
}

ClientConfig plain_json_client(const Context& ctx) {
  ClientConfig c;
  c.timeout = ctx.settings.timeouts.client;
  c.connect_timeout = ctx.settings.timeouts.client;
  return c;
}

std::optional<std::string> session_token(const Context& ctx) { return ctx.state.token(); }

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect_header(char* data, size_t size, size_t nitems, void* userdata) {
  auto* headers = static_cast<std::vector<Header>*>(userdata);
  std::string_view line(data, size * nitems);
  if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new reply head (after 1xx)
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    headers->emplace_back(std::move(name), std::string(value));
  }
  return size * nitems;
}

PreparedRequest prepare(const ClientConfig& client, const HttpRequest& request) {
  ensure_curl_initialised();
  PreparedRequest p;
  p.handle.reset(curl_easy_init());
  CURL* h = p.handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
  auto total = request.timeout ? request.timeout : client.timeout;
  if (total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
  if (request.path_as_is) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);

  curl_slist* list = nullptr;
  auto add = [&](const std::string& k, const std::string& v) {
    list = curl_slist_append(list, (k + ": " + v).c_str());
  };
  // A request's own header replaces the client's header of the same name.
  for (const auto& [k, v] : client.default_headers) {
    bool overridden = std::any_of(request.headers.begin(), request.headers.end(), [&](const Header& h2) {
      return strcasecmp(h2.first.c_str(), k.c_str()) == 0;
    });
    if (!overridden) add(k, v);
  }
  for (const auto& [k, v] : request.headers) add(k, v);
  list = curl_slist_append(list, "Expect:");  // no 100-continue wait on large bodies
  p.headers.reset(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    p.body = *request.body;
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.body.size()));
    if (request.method == "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  }
  return p;
}

namespace {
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
  CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (resp.status == 0) return Err(reason);
    resp.body_error = reason;
  }
  return resp;
}

}  // namespace nv::backend
