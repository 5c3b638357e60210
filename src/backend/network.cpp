#include "backend/network.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "backend/http.hpp"

namespace nv::backend {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  TransferWatch* watch = nullptr;
  std::function<void(CURLcode)> done;
};

// The network thread and its multi handle, started with the first request and kept for the life
// of the process (never destroyed: a request may still be under way while the process ends).
class Network {
 public:
  static Network& get() {
    static std::once_flag once;
    std::call_once(once, [] {
      ensure_curl_initialised();
      started.store(new Network(), std::memory_order_release);
    });
    return *started.load(std::memory_order_acquire);
  }
  // The network thread if it runs, else nothing: a cancel before the first request needs none.
  static Network* running() { return started.load(std::memory_order_acquire); }

  // From any thread. `t` stays where it is until its `done` has been called.
  void add(Transfer* t) {
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(t);
    }
    curl_multi_wakeup(multi_);
  }

  // From any thread: ends the transfer of this id, if it still runs.
  void abort(uint64_t id) {
    {
      std::lock_guard lock(mu_);
      aborts_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

  void wake() { curl_multi_wakeup(multi_); }

  uint64_t next_id() { return ++last_id_; }

 private:
  Network() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("libcurl could not make a multi handle");
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      std::vector<Transfer*> incoming;
      std::vector<uint64_t> aborts;
      {
        std::lock_guard lock(mu_);
        incoming.swap(incoming_);
        aborts.swap(aborts_);
      }
      for (Transfer* t : incoming) start(t);
      for (uint64_t id : aborts)
        if (auto it = active_.find(id); it != active_.end()) finish(it->second, CURLE_ABORTED_BY_CALLBACK);

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t) finish(t, msg->data.result);
      }

      auto now = Clock::now();
      auto next = now + std::chrono::seconds(1);
      watched_.clear();
      for (auto& [id, t] : active_)
        if (t->watch) watched_.push_back(t);
      for (Transfer* t : watched_) {
        auto again = t->watch->check(now);
        if (!again) finish(t, CURLE_ABORTED_BY_CALLBACK);
        else next = std::min(next, *again);
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000)), nullptr);
    }
  }

  void start(Transfer* t) {
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
    if (CURLMcode rc = curl_multi_add_handle(multi_, t->easy); rc != CURLM_OK) {
      log().error("a request could not start: {}", curl_multi_strerror(rc));
      auto done = std::move(t->done);
      done(CURLE_FAILED_INIT);
      return;
    }
    active_.emplace(t->id, t);
  }

  // The transfer leaves the thread before its owner hears of it: once told, the owner may go on
  // and drop it.
  void finish(Transfer* t, CURLcode result) {
    curl_multi_remove_handle(multi_, t->easy);
    active_.erase(t->id);
    auto done = std::move(t->done);
    done(result);
  }

  static inline std::atomic<Network*> started{nullptr};
  CURLM* multi_;
  std::mutex mu_;
  std::vector<Transfer*> incoming_;
  std::vector<uint64_t> aborts_;
  std::atomic<uint64_t> last_id_{0};
  // The network thread's own.
  std::unordered_map<uint64_t, Transfer*> active_;
  std::vector<Transfer*> watched_;
};

}  // namespace

CURLcode perform(CURL* easy, TransferWatch* watch) {
  Network& network = Network::get();
  Transfer transfer;
  transfer.id = network.next_id();
  transfer.easy = easy;
  transfer.watch = watch;
  CURLcode result = CURLE_OK;
  wait_for(Wait{
      .begin =
          [&](std::function<void()> wake) {
            transfer.done = [&result, wake = std::move(wake)](CURLcode rc) {
              result = rc;
              wake();
            };
            network.add(&transfer);
          },
      .abandon = [&network, id = transfer.id] { network.abort(id); },
  });
  return result;
}

void wake_network() {
  if (Network* network = Network::running()) network->wake();
}

void warm_network() { Network::get(); }

}  // namespace nv::backend
