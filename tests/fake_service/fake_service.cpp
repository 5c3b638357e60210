#include "fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "sample_data.hpp"
#include "store.hpp"

namespace nv::test {

namespace {
std::vector<std::pair<std::string, RouteModule>>& modules() {
  static std::vector<std::pair<std::string, RouteModule>> m;
  return m;
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Sleeps in small steps so a stopping server is not held up.
RecordedRequest head_of(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  for (const auto& [k, v] : req.params) r.query[k] = v;
  return r;
}

std::string regex_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool sleep_unless(const std::atomic<bool>& stop, std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    if (stop) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(5ms, d));
  }
  return !stop;
}
}  // namespace

RouteModuleRegistrar::RouteModuleRegistrar(const char* name, RouteModule module) {
  modules().emplace_back(name, module);
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return std::nullopt;
}

FakeService::FakeService(bool seed) : server_(std::make_unique<httplib::Server>()), store_(std::make_unique<Store>()) {
  auto& s = *server_;
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  s.set_keep_alive_max_count(1000);
  s.set_payload_max_length(std::numeric_limits<size_t>::max());
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r = head_of(req);
    r.body = req.body;
    record(r);
    handle(r, &res);
  };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Delete(".*", handler);
  s.Patch(".*", handler);
  s.Options(".*", handler);

  // Bound first, so route modules know the service's own address (for links and logos it serves).
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service could not bind a port");
  if (seed) store_->data = sample_records();
  // What a test asks the service itself: a list as "METHOD target" lines, and forgetting it.
  auto listing = [this](const std::string& path, auto list, auto forget) {
    route("GET", path, [this, list](const RecordedRequest&) {
      std::string lines;
      for (const auto& r : (this->*list)()) lines += r.method + " " + r.target + "\n";
      return Reply::text(200, lines);
    });
    route("DELETE", path, [this, forget](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      forget();
      return Reply::json(200, R"({"ok":true})");
    });
  };
  listing("/_fake/unrouted", &FakeService::unrouted, [this] { unrouted_.clear(); });
  listing("/_fake/writes", &FakeService::writes, [this] { writes_from_ = requests_.size(); });
  for (const auto& [name, module] : modules()) module(*this, seed);

  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(1ms);
}

FakeService::~FakeService() {
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeService::route(const std::string& method, const std::string& pattern, RouteHandler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{method, split_path(pattern), std::move(handler)});
}

void FakeService::read_bodies(const std::string& method, const std::string& path, BodyReader read) {
  auto handler = [this, read](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& content) {
    RecordedRequest r = head_of(req);
    r.body = read(r, content);
    record(r);
    handle(r, &res);
  };
  auto pattern = regex_escape(path);
  if (method == "POST") server_->Post(pattern, handler);
  else if (method == "PUT") server_->Put(pattern, handler);
  else if (method == "PATCH") server_->Patch(pattern, handler);
  else if (method == "DELETE") server_->Delete(pattern, handler);
  else throw std::logic_error("no request body to read for " + method);
}

void FakeService::record(const RecordedRequest& req) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }
  cv_.notify_all();
}

void FakeService::script(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].push_back(std::move(reply));
}

void FakeService::script_always(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  always_[{method, path}] = std::move(reply);
}

void FakeService::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  always_.clear();
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  unrouted_.clear();
  writes_from_ = 0;
}

namespace {
// The service's reads that go by POST (the pollers'), its usage reports and session refreshes
// change nothing the user made.
bool changes_nothing(const RecordedRequest& r) {
  static const std::set<std::string> kNoChange{"/bridge/inbox/list", "/bridge/inbox/events",
                                               "/bridge/desktop/notifications/poll", "/app/analytics/track",
                                               "/app/auth/desktop/refresh"};
  return r.method == "GET" || r.method == "HEAD" || r.method == "OPTIONS" || kNoChange.count(r.path) > 0 ||
         r.path.rfind("/_fake/", 0) == 0;
}
}  // namespace

std::vector<RecordedRequest> FakeService::writes() const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (size_t i = writes_from_; i < requests_.size(); ++i)
    if (!changes_nothing(requests_[i])) out.push_back(requests_[i]);
  return out;
}

std::vector<RecordedRequest> FakeService::unrouted() const {
  std::lock_guard lock(mutex_);
  return unrouted_;
}

bool FakeService::wait_for_requests(const std::string& path, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [&](const RecordedRequest& r) { return r.path == path; })) >= count;
  });
}

std::optional<Reply> FakeService::next_script(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find({method, path});
  if (it != scripts_.end() && !it->second.empty()) {
    Reply r = std::move(it->second.front());
    it->second.pop_front();
    return r;
  }
  auto always = always_.find({method, path});
  if (always != always_.end()) return always->second;
  return std::nullopt;
}

void FakeService::handle(const RecordedRequest& req, void* raw_res) {
  auto& res = *static_cast<httplib::Response*>(raw_res);
  std::optional<Reply> reply = next_script(req.method, req.path);
  if (!reply) {
    std::vector<Route> routes;
    {
      std::lock_guard lock(mutex_);
      routes = routes_;
    }
    auto segs = split_path(req.path);
    // The most specific route wins (fewest "*"), so "/app/tasks/export" beats "/app/tasks/*"
    // whichever module registered first; among equals, the later one.
    const Route* best = nullptr;
    size_t best_wildcards = 0;
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != req.method || it->segments.size() != segs.size()) continue;
      bool match = true;
      size_t wildcards = 0;
      for (size_t i = 0; i < segs.size() && match; ++i) {
        if (it->segments[i] == "*") ++wildcards;
        match = it->segments[i] == "*" ? !segs[i].empty() : it->segments[i] == segs[i];
      }
      if (match && (!best || wildcards < best_wildcards)) {
        best = &*it;
        best_wildcards = wildcards;
      }
    }
    if (best) reply = best->handler(req);
  }
  if (!reply) {
    {
      std::lock_guard lock(mutex_);
      unrouted_.push_back(req);
    }
    reply = Reply::json(404, R"({"error":"not found"})");
  }

  if (reply->delay_head.count() > 0 && !sleep_unless(stopping_, reply->delay_head)) return;
  res.status = reply->status;
  for (const auto& [k, v] : reply->headers) res.set_header(k, v);

  if (!reply->stream.empty() || reply->hold_open) {
    auto pieces = reply->stream;
    bool hold = reply->hold_open;
    res.set_chunked_content_provider(reply->content_type, [this, pieces, hold](size_t, httplib::DataSink& sink) {
      for (const auto& p : pieces) {
        if (p.delay.count() > 0 && !sleep_unless(stopping_, p.delay)) return false;
        if (!sink.is_writable()) return false;
        if (!p.raw.empty() && !sink.write(p.raw.data(), p.raw.size())) return false;
      }
      while (hold && !stopping_ && sink.is_writable()) std::this_thread::sleep_for(10ms);
      sink.done();
      return true;
    });
    return;
  }

  if (reply->cut != Reply::Cut::None) {
    auto body = reply->body;
    auto cut = std::min(reply->cut_after, body.size());
    bool stall = reply->cut == Reply::Cut::StallMidBody;
    res.set_content_provider(body.size(), reply->content_type,
                             [this, body, cut, stall](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset < cut) {
                                 sink.write(body.data() + offset, cut - offset);
                                 return true;
                               }
                               if (stall)
                                 while (!stopping_ && sink.is_writable()) std::this_thread::sleep_for(10ms);
                               return false;  // the connection closes with the body unfinished
                             });
    return;
  }
  res.set_content(reply->body, reply->content_type);
}

}  // namespace nv::test
