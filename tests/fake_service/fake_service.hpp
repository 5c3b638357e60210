#pragma once
// A real HTTP server on loopback standing in for the hosted service. It records every request
// and answers from scripted replies first, then from the routes the subsystems register.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
class ContentReader;
}  // namespace httplib

namespace nv::test {

using Header = std::pair<std::string, std::string>;
using namespace std::chrono_literals;

struct RecordedRequest {
  std::string method;
  std::string target;  // raw request target, as sent
  std::string path;    // decoded path, without the query
  std::vector<Header> headers;
  std::string body;
  std::map<std::string, std::string> query;  // decoded

  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

struct SseEvent {
  std::string raw;                     // the exact bytes to send (e.g. "event: x\ndata: {}\n\n")
  std::chrono::milliseconds delay{0};  // before these bytes
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<Header> headers;
  std::chrono::milliseconds delay_head{0};  // wait before sending anything

  enum class Cut { None, StallMidBody, CloseMidBody };
  Cut cut = Cut::None;
  size_t cut_after = 0;  // bytes of `body` sent before the stall or close

  // A streamed body (chunked): each piece after its delay; `hold_open` keeps the stream open
  // (silent) until the client goes away or the server stops.
  std::vector<SseEvent> stream;
  bool hold_open = false;

  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply text(int status, std::string body, std::string type = "text/plain") {
    Reply r = json(status, std::move(body));
    r.content_type = std::move(type);
    return r;
  }
  static Reply events(std::vector<SseEvent> events, bool hold_open = false) {
    Reply r;
    r.content_type = "text/event-stream";
    r.stream = std::move(events);
    r.hold_open = hold_open;
    return r;
  }
};

using RouteHandler = std::function<Reply(const RecordedRequest&)>;
// Reads a request's body piece by piece through the server's content reader; what it returns
// is recorded as the request's body.
using BodyReader = std::function<std::string(const RecordedRequest& head, const httplib::ContentReader& content)>;

struct FakeServiceOptions {
  bool seed = false;  // the sample account's data
  int port = 0;       // 0: any free port
  // Where the service keeps its state (sessions, the sample account's changes) from one run to
  // the next; empty: nothing outlives the process.
  std::filesystem::path state_dir;
  // Time stamps follow the clock: the sample data keeps its ages relative to now. Otherwise the
  // service lives at the moment the sample data was written for (kSampleNow).
  bool real_clock = false;
};

class FakeService {
 public:
  // Installs every route module registered with FAKE_SERVICE_ROUTES; `seed` loads sample data.
  explicit FakeService(bool seed = false);
  // Throws std::runtime_error when the port cannot be had or the state folder cannot be used.
  explicit FakeService(const FakeServiceOptions& options);
  ~FakeService();
  FakeService(const FakeService&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A route of the service; `pattern` is a path where "*" matches one segment.
  void route(const std::string& method, const std::string& pattern, RouteHandler handler);
  // Bodies of requests to this exact path are read by `read` instead of being kept whole, so
  // uploads of any size fit; the request is then answered like any other. Only while route
  // modules are being installed.
  void read_bodies(const std::string& method, const std::string& path, BodyReader read);
  // Replies played before the routes, once each, in order, for this method and exact path.
  void script(const std::string& method, const std::string& path, Reply reply);
  // A reply played for every matching request until cleared.
  void script_always(const std::string& method, const std::string& path, Reply reply);
  void clear_scripts();

  std::vector<RecordedRequest> requests() const;
  // Requests that met neither a script nor a route (answered 404): what a client asked of the
  // service that it does not serve. GET /_fake/unrouted lists them as "METHOD target" lines,
  // DELETE /_fake/unrouted forgets them.
  std::vector<RecordedRequest> unrouted() const;
  // Requests that change something of the account (not reads, also those that go by POST, nor
  // usage reports or session refreshes) since the last DELETE /_fake/writes: GET /_fake/writes
  // lists them as "METHOD target" lines, so a test can tell that looking at something wrote nothing.
  std::vector<RecordedRequest> writes() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  void clear_requests();
  // Waits until `count` requests to `path` have arrived.
  bool wait_for_requests(const std::string& path, size_t count, std::chrono::milliseconds limit = 5s) const;

  // Shared state the route modules keep (the token the sign-in routes gave out, the data).
  struct Store;
  Store& store() { return *store_; }
  bool stopping() const { return stopping_; }

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  void handle(const RecordedRequest& req, void* res);
  // The kept parts of the state, to and from the state folder's file.
  void keep_shared_state();
  bool restore_state();
  void save_state();
  void shift_sample_times();
  void record(const RecordedRequest& req);
  std::optional<Reply> next_script(const std::string& method, const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::vector<RecordedRequest> unrouted_;
  size_t writes_from_ = 0;
  std::vector<Route> routes_;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripts_;
  std::map<std::pair<std::string, std::string>, Reply> always_;
  std::unique_ptr<Store> store_;
  FakeServiceOptions options_;
  std::mutex save_mutex_;
};

// Route modules register themselves; each subsystem's file adds its routes here.
using RouteModule = void (*)(FakeService& svc, bool seed);
struct RouteModuleRegistrar {
  RouteModuleRegistrar(const char* name, RouteModule module);
};
#define FAKE_SERVICE_ROUTES(name, fn) static ::nv::test::RouteModuleRegistrar fake_routes_##name(#name, fn)

}  // namespace nv::test
