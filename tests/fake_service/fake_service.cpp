#include "fake_service.hpp"
#include "base/ascii.hpp"

#include <httplib.h>

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "route_kit.hpp"
#include "sample_data.hpp"
#include "store.hpp"

namespace nv::test {

namespace {
// The list is built on the first call, so a RouteModuleRegistrar constructed during static
// initialisation finds it ready whichever source file is initialised first.
std::vector<std::pair<std::string, RouteModule>>& modules() {
  static std::vector<std::pair<std::string, RouteModule>> m;
  return m;
}

// Empty segments are kept: "/app/tasks" gives "", "app", "tasks", and "/app/tasks/" gives a
// fourth, empty one. handle() compares segment counts, so a trailing slash makes a different path.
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

// A time stamp as the service writes them, "2026-12-21T12:00:00Z" (a fraction of a second
// allowed), as seconds since the epoch.
std::optional<std::int64_t> parse_time(const std::string& s) {
  // The shortest accepted stamp has 20 characters, and testing the size first keeps the fixed
  // positions after it within the string.
  if (s.size() < 20 || s.back() != 'Z' || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  if (s.size() > 20) {
    if (s[19] != '.' || s.size() == 21) return std::nullopt;
    for (size_t i = 20; i + 1 < s.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  }
  // Years count from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm reads the
  // fields as UTC whatever the machine's time zone. Only digits were checked, not ranges, and
  // timegm carries an excess over, so month 13 becomes January of the next year.
  std::tm tm{};
  tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(s.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(s.substr(8, 2));
  tm.tm_hour = std::stoi(s.substr(11, 2));
  tm.tm_min = std::stoi(s.substr(14, 2));
  tm.tm_sec = std::stoi(s.substr(17, 2));
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string format_time(std::int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::int64_t clock_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Moves every time stamp in `j` by `offset` seconds; a fraction of a second stays as it was.
void shift_times(nlohmann::json& j, std::int64_t offset) {
  if (j.is_string()) {
    const auto& text = j.get_ref<const std::string&>();
    if (auto t = parse_time(text)) {
      std::string moved = format_time(*t + offset);
      // Puts the fraction back before the final Z. A stamp ending in ":00.250Z" has 24 characters,
      // so substr(19, 4) is ".250"; one without a fraction has 20 and yields an empty string. text
      // refers into j, so j must not be assigned before this.
      moved.insert(moved.size() - 1, text.substr(19, text.size() - 20));
      j = std::move(moved);
    }
  } else if (j.is_structured()) {
    // On an object this visits the values, so keys that look like time stamps stay as they are.
    for (auto& v : j) shift_times(v, offset);
  }
}

// Returns true when the whole delay passed and false as soon as a stop is seen, checked about
// every 5 ms. Callers give up on the reply when they get false.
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

// Header names compare without regard to case, as HTTP requires. If a name was sent more than
// once, the first one recorded is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto want = lower_ascii(name);
  for (const auto& [k, v] : headers)
    if (lower_ascii(k) == want) return v;
  return std::nullopt;
}

std::string FakeService::Store::now() const { return now_plus(0); }

// Without real_clock, time stands still at kSampleNow, so replies carry the same stamps on each
// run. kSampleNow must be in a form parse_time() accepts, since the result is dereferenced
// unchecked.
std::string FakeService::Store::now_plus(std::int64_t seconds) const {
  return format_time((real_clock ? clock_now() : *parse_time(kSampleNow)) + seconds);
}

// Moves a single stamp by the offset that shift_sample_times() uses, so the two agree to within
// the passing of the clock. Text that is not a time stamp comes back unchanged.
std::string FakeService::Store::sample_time(const std::string& stamp) const {
  nlohmann::json j = stamp;
  if (real_clock) shift_times(j, clock_now() - *parse_time(kSampleNow));
  return j.get<std::string>();
}

FakeService::FakeService(bool seed)
    : FakeService([seed] {
        FakeServiceOptions options;
        options.seed = seed;
        return options;
      }()) {}

FakeService::FakeService(const FakeServiceOptions& options)
    : server_(std::make_unique<httplib::Server>()), store_(std::make_unique<Store>()), options_(options) {
  const bool seed = options.seed;
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  auto& s = *server_;
  // A streamed, delayed or stalled reply occupies its worker until it ends, so the pool has to be
  // large enough for the held connections and the ordinary requests beside them.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  s.set_keep_alive_max_count(1000);
  s.set_payload_max_length(std::numeric_limits<size_t>::max());
  // Recording comes before handling, so a test waiting in wait_for_requests() is woken even when
  // the reply is delayed or held open. The patterns below accept any path, and the real matching
  // is done in handle().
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
  // Without httplib's SO_REUSEPORT, so a second service on a port in use fails instead of
  // sharing its connections with the first.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (options.port > 0) {
    if (!s.bind_to_port("127.0.0.1", options.port))
      throw std::runtime_error("port " + std::to_string(options.port) + " on 127.0.0.1 is already in use");
    port_ = options.port;
  } else {
    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service could not bind a port");
  }
  store_->real_clock = options.real_clock;
  if (seed) store_->data = sample_records();
  // What a test asks the service itself: a list as "METHOD target" lines, and forgetting it.
  auto listing = [this](const std::string& path, auto list, auto forget) {
    route("GET", path, [this, list](const RecordedRequest&) {
      std::string lines;
      for (const auto& r : (this->*list)()) lines += r.method + " " + r.target + "\n";
      return Reply::text(200, lines);
    });
    // forget() runs with mutex_ already held, so it must touch the fields directly and not call a
    // method that locks mutex_ itself.
    route("DELETE", path, [this, forget](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      forget();
      return Reply::json(200, R"({"ok":true})");
    });
  };
  listing("/_fake/unrouted", &FakeService::unrouted, [this] { unrouted_.clear(); });
  // Forgetting writes moves a mark and leaves requests_ whole for requests(). With 12 requests
  // recorded, the DELETE itself becomes the 13th before its handler runs, so the mark is set to 13
  // and writes() starts with the next request.
  listing("/_fake/writes", &FakeService::writes, [this] { writes_from_ = requests_.size(); });
  for (const auto& [name, module] : modules()) module(*this, seed);
  // restore_state() and shift_sample_times() reach just what has been registered in kept, so the
  // modules and the shared state must both be registered before them.
  keep_shared_state();
  if (!options.state_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.state_dir, ec);
    if (ec) throw std::runtime_error("cannot use the state folder " + options.state_dir.string() + ": " + ec.message());
  }
  // Restored stamps are left alone: they belong to an earlier run, and shifting them by the
  // sample's offset would push them into the future.
  if (!restore_state() && seed && options.real_clock) shift_sample_times();

  // Started last, so no request is handled before routes and data are in place. The loop below
  // then holds the constructor until the server accepts requests.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(1ms);
}

FakeService::~FakeService() {
  // Set before the server is stopped, because delayed, held and stalled replies watch this flag.
  // Without it their workers could keep running, and the join would wait for them.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// The store's own collections; the route modules keep theirs themselves.
void FakeService::keep_shared_state() {
  auto& st = *store_;
  st.keep(
      "store",
      [&st] {
        nlohmann::json out;
        {
          // This lock is released before data_mutex and library_mutex are taken, and those two are
          // taken in the same order here and in the restore callback. Keep that order, since two
          // threads taking them in opposite orders could deadlock.
          std::lock_guard lock(st.mutex);
          out["valid_tokens"] = st.valid_tokens;
          nlohmann::json docs = nlohmann::json::object();
          // Docs are kept as JSON text and parsed here, so they are saved as nested values. That
          // also lets shift_times() find the stamps inside them, which it could not do in one long
          // string.
          for (const auto& [name, text] : st.docs) docs[name] = nlohmann::json::parse(text);
          out["docs"] = docs;
          nlohmann::json files = nlohmann::json::array();
          // File contents can be arbitrary bytes, which a JSON string cannot carry, hence the
          // base64.
          for (const auto& f : st.kitebin_files)
            files.push_back({{"id", f.id},
                             {"filename", f.filename},
                             {"mime_type", f.mime_type},
                             {"created_at", f.created_at},
                             {"project_id", f.project_id},
                             {"project_name", f.project_name},
                             {"size", f.size},
                             {"bytes", kit::to_base64(f.bytes)},
                             {"bytes_kept", f.bytes_kept},
                             {"is_public", f.is_public},
                             {"share_url", f.share_url},
                             {"shared_at", f.shared_at}});
          out["kitebin_files"] = files;
          out["kitebin_next_id"] = st.kitebin_next_id;
        }
        std::lock_guard data(st.data_mutex);
        std::lock_guard library(st.library_mutex);
        out["data"] = st.data;
        out["data"].erase("projects");  // a copy of the projects' own, made afresh on each use
        out["next_record"] = st.next_record;
        out["projects"] = st.projects;
        out["stash_items"] = st.stash_items;
        return out;
      },
      [&st](const nlohmann::json& in) {
        {
          std::lock_guard lock(st.mutex);
          // at() throws on a missing key and get() on a wrong type, by which time earlier fields
          // may already have changed. restore_state() catches that and calls this again with the
          // state it saved beforehand.
          st.valid_tokens = in.at("valid_tokens").get<std::set<std::string>>();
          st.docs.clear();
          for (const auto& [name, doc] : in.at("docs").items()) st.docs[name] = doc.dump();
          st.kitebin_files.clear();
          for (const auto& f : in.at("kitebin_files")) {
            FakeService::Store::KitebinFile k;
            k.id = f.at("id");
            k.filename = f.at("filename");
            k.mime_type = f.at("mime_type");
            k.created_at = f.at("created_at");
            k.project_id = f.at("project_id");
            k.project_name = f.at("project_name");
            k.size = f.at("size");
            k.bytes = kit::from_base64(f.at("bytes"));
            k.bytes_kept = f.at("bytes_kept");
            k.is_public = f.at("is_public");
            k.share_url = f.at("share_url");
            k.shared_at = f.at("shared_at");
            st.kitebin_files.push_back(std::move(k));
          }
          st.kitebin_next_id = in.at("kitebin_next_id");
        }
        std::lock_guard data(st.data_mutex);
        std::lock_guard library(st.library_mutex);
        st.data = in.at("data");
        st.next_record = in.at("next_record");
        st.projects = in.at("projects");
        st.stash_items = in.at("stash_items");
      });
}

namespace {
std::filesystem::path state_file(const std::filesystem::path& dir) { return dir / "state.json"; }
}  // namespace

// Puts back what the state folder holds; false when it holds nothing usable, so the service
// starts from its sample data.
bool FakeService::restore_state() {
  if (options_.state_dir.empty()) return false;
  std::ifstream in(state_file(options_.state_dir), std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // With exceptions turned off, malformed text gives a discarded value, which the next test treats
  // like a file of the wrong shape.
  auto saved = nlohmann::json::parse(text, nullptr, false);
  if (saved.is_discarded() || !saved.is_object() || !saved.contains("parts") || !saved["parts"].is_object()) {
    std::fprintf(stderr, "fake service: %s cannot be read; starting from the sample data\n",
                 state_file(options_.state_dir).c_str());
    return false;
  }
  for (const auto& [name, part] : store_->kept) {
    auto it = saved["parts"].find(name);
    if (it == saved["parts"].end()) continue;
    // A part that cannot be read whole goes back to what it was: none is left half restored.
    const auto sample = part.save();
    try {
      part.restore(*it);
    } catch (const std::exception& e) {
      part.restore(sample);
      std::fprintf(stderr, "fake service: the saved %s cannot be used (%s); it starts from the sample data\n",
                   name.c_str(), e.what());
    }
  }
  return true;
}

// Written whole to a new file that replaces the old one, so a service stopped mid-write leaves
// the last complete state.
void FakeService::save_state() {
  if (options_.state_dir.empty()) return;
  // Held from gathering the parts to the rename. Workers can save at the same time, and without it
  // they would write the same ".new" file, or an older snapshot could replace a newer one.
  std::lock_guard lock(save_mutex_);
  nlohmann::json parts = nlohmann::json::object();
  for (const auto& [name, part] : store_->kept) parts[name] = part.save();
  const auto file = state_file(options_.state_dir);
  const auto temp = std::filesystem::path(file.string() + ".new");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // Invalid UTF-8 in a string is replaced instead of making dump() throw. The enclosing block
    // closes the stream, and so flushes it, before the rename.
    out << nlohmann::json{{"parts", parts}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!out) {
      std::fprintf(stderr, "fake service: cannot write %s\n", temp.c_str());
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::fprintf(stderr, "fake service: cannot replace %s: %s\n", file.c_str(), ec.message().c_str());
}

// The sample's time stamps, moved so that each is as far behind now as it was behind kSampleNow.
void FakeService::shift_sample_times() {
  const std::int64_t offset = clock_now() - *parse_time(kSampleNow);
  for (const auto& [name, part] : store_->kept) {
    // Going through save and restore also moves the stamps the route modules keep for themselves,
    // whose types are not known here.
    auto j = part.save();
    shift_times(j, offset);
    part.restore(j);
  }
}

void FakeService::route(const std::string& method, const std::string& pattern, RouteHandler handler) {
  std::lock_guard lock(mutex_);
  // The pattern is split once, here. A "*" segment stands for exactly one non-empty segment of a
  // request's path.
  routes_.push_back(Route{method, split_path(pattern), std::move(handler)});
}

void FakeService::read_bodies(const std::string& method, const std::string& path, BodyReader read) {
  // For paths whose body is to be consumed by read() instead of being loaded whole by httplib,
  // which tries such handlers before the ordinary ones. The request is then recorded and handled
  // as usual, so it still needs a route or script. path is escaped and matches literally: a dot in
  // it does not stand for any character.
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

// Queues a reply that is used once; several for the same method and path are given out in the
// order they were added. The path must match exactly, without wildcards or a query string.
void FakeService::script(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].push_back(std::move(reply));
}

// Sets the reply used whenever the queue from script() is empty for this method and path. A second
// call replaces the first.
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
  // The mark is an index into requests_ and must go back with it. Left at 13 after the list was
  // emptied, it would hide the next 13 requests from writes().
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

// Counts what is already recorded as well as what arrives during the wait, so it returns at once
// if there are enough. To wait for new requests, clear the old ones first or raise the count.
// Returns false when the limit passes.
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
      // The routes are copied so that the handler runs without mutex_, which the "/_fake/"
      // handlers lock themselves. best points into this copy, so it must be used before the block
      // ends.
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
  // What a request may have changed is on disk before the client hears of it.
  const bool reads = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
  if (!reads && req.path.rfind("/_fake/", 0) != 0) save_state();

  if (reply->delay_head.count() > 0 && !sleep_unless(stopping_, reply->delay_head)) return;
  res.status = reply->status;
  for (const auto& [k, v] : reply->headers) res.set_header(k, v);

  if (!reply->stream.empty() || reply->hold_open) {
    // The provider runs after handle() has returned, so it captures copies instead of the local
    // reply. A piece with no bytes serves as a pause. With hold set, the stream stays open after
    // the last piece until the client leaves or the service stops.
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
    // The full body size is announced but only the first cut bytes are sent. With a body of 100
    // and cut_after 40, the first call writes 40 bytes, and the next, at offset 40, returns false
    // and ends the connection. When stalling, that call first waits until the client gives up or
    // the service stops.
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
