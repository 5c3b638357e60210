#include "inbox/event_stream.hpp"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

#include "backend/network.hpp"

namespace nv::inbox {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

StreamOptions stream_options(const Context& ctx, std::shared_ptr<SharedSet> cancels, bool idle_limit, bool retryable) {
  StreamOptions o;
  o.cancels = std::move(cancels);
  if (idle_limit) o.idle_limit = ctx.settings.timeouts.stream_idle;
  o.head_limit = ctx.settings.timeouts.stream_idle;
  o.poll = ctx.settings.timeouts.stream_poll;
  o.retryable = retryable;
  o.read_error_body = retryable;  // the quick-chat stream reads its error replies, the others do not
  o.error_body_time = ctx.settings.timeouts.client;
  o.backlog_bytes = ctx.settings.stream_backlog;
  return o;
}

Json error_object(const std::string& message, std::optional<bool> retryable) {
  Json o = Json::object();
  o["error"] = message;
  if (retryable) o["retryable"] = *retryable;
  return o;
}

namespace {

// The live streams, so a cancel command can wake the one it names out of its wait.
class LiveStreams {
 public:
  struct Entry {
    const SharedSet* cancels;
    std::string request_id;
    std::atomic<bool>* stop;
  };
  using Handle = std::list<Entry>::iterator;

  Handle add(Entry e) {
    std::lock_guard lock(mutex_);
    return entries_.insert(entries_.end(), std::move(e));
  }
  // Under the lock, so no cancel reaches a stream that is ending.
  void remove(Handle h) {
    std::lock_guard lock(mutex_);
    entries_.erase(h);
  }
  void wake(const SharedSet* cancels, const std::string& id) {
    bool found = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& e : entries_)
        if (e.cancels == cancels && e.request_id == id) {
          e.stop->store(true, std::memory_order_release);
          found = true;
        }
    }
    if (found) backend::wake_network();
  }

 private:
  std::mutex mutex_;
  std::list<Entry> entries_;
};

LiveStreams& live_streams() {
  static LiveStreams registry;
  return registry;
}

// One stream on the network thread: its callbacks and its checks run there; the command's task
// waits meanwhile and hears how the transfer ended.
class Session : public backend::TransferWatch {
 public:
  Session(const StreamTarget& target, const StreamOptions& options, CURL* easy)
      : target_(target), opt_(options), easy_(easy) {
    target_.stop = &stop_;
    target_.backlog = std::make_shared<Backlog>(options.backlog_bytes);
  }

  std::optional<Clock::time_point> check(Clock::time_point now) override {
    if (phase_ == Phase::Finished) return std::nullopt;
    if (cancel_may_apply() && opt_.cancels->take(target_.request_id)) {
      phase_ = Phase::Finished;  // cancelled: no event
      return std::nullopt;
    }
    if (paused_ && target_.backlog->may_go_on()) {
      paused_ = false;
      last_activity_ = now;                    // the page held it, not the service
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over what it kept, here and now
      if (phase_ == Phase::Finished) return std::nullopt;
    }
    auto next = now + opt_.poll;
    auto until = [&](Clock::time_point t) { next = std::min(next, t); };
    switch (phase_) {
      case Phase::Opening:
        if (!sent_at_ && request_sent()) sent_at_ = now;
        if (sent_at_ && now - *sent_at_ > opt_.head_limit) {
          emit_error("Network error: no reply from the service within " + std::to_string(opt_.head_limit.count()) +
                         " ms",
                     retryable(true));
          phase_ = Phase::Finished;
          return std::nullopt;
        }
        if (sent_at_) until(*sent_at_ + opt_.head_limit + milliseconds(1));
        break;
      case Phase::Reading:
        if (opt_.idle_limit && !paused_) {
          if (now - last_activity_ > *opt_.idle_limit) {
            emit_error("stream idle timeout", std::nullopt);
            phase_ = Phase::Finished;
            return std::nullopt;
          }
          until(last_activity_ + *opt_.idle_limit + milliseconds(1));
        }
        break;
      case Phase::ErrorBody:
        if (now >= error_deadline_) {
          finish_error_body(true);
          return std::nullopt;
        }
        until(error_deadline_);
        break;
      case Phase::Finished: break;
    }
    return next;
  }

  // How the transfer ended, told on the command's own task once the network thread let go of it.
  void on_done(CURLcode rc) {
    std::string reason = errbuf_[0] ? errbuf_ : curl_easy_strerror(rc);
    switch (phase_) {
      case Phase::Opening:
        if (rc != CURLE_OK) emit_error("Network error: " + reason, retryable(true));
        break;
      case Phase::Reading:
        if (rc != CURLE_OK) emit_error("Stream error: " + reason, retryable(true));
        break;  // a last block without its blank line is dropped
      case Phase::ErrorBody: finish_error_body(rc == CURLE_OK); break;
      case Phase::Finished: break;
    }
    phase_ = Phase::Finished;
    if (reached_body_) opt_.cancels->take(target_.request_id);
  }

  static size_t on_header(char* data, size_t size, size_t n, void* self) {
    return static_cast<Session*>(self)->header(std::string_view(data, size * n));
  }
  static size_t on_body(char* data, size_t size, size_t n, void* self) {
    return static_cast<Session*>(self)->body(std::string_view(data, size * n));
  }
  char* error_buffer() { return errbuf_; }
  std::atomic<bool>* stop_flag() { return &stop_; }

 private:
  enum class Phase { Opening, Reading, ErrorBody, Finished };

  bool request_sent() const {
    long sent = 0;
    return curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
  }

  // While the reply head is awaited a cancel counts once the request is out, so a server that
  // never answers cannot hold the command; after an error head, so a stalled body cannot either.
  bool cancel_may_apply() const {
    if (phase_ == Phase::Reading || phase_ == Phase::ErrorBody) return true;
    return phase_ == Phase::Opening && request_sent();
  }

  size_t header(std::string_view line) {
    if (line != "\r\n" && line != "\n") return line.size();
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return line.size();  // an interim head; the real one follows
    status_ = status;
    if (status < 400) {
      phase_ = Phase::Reading;
      reached_body_ = true;
      last_activity_ = Clock::now();
      return line.size();
    }
    if (opt_.read_error_body) {
      phase_ = Phase::ErrorBody;
      error_deadline_ = Clock::now() + opt_.error_body_time;
      return line.size();
    }
    emit_error("HTTP " + std::to_string(status), std::nullopt);
    phase_ = Phase::Finished;
    return 0;  // the body is not read
  }

  size_t body(std::string_view chunk) {
    switch (phase_) {
      case Phase::Reading: {
        if (opt_.cancels->take(target_.request_id)) {
          phase_ = Phase::Finished;
          return 0;
        }
        // The page is behind: libcurl keeps this chunk and the socket is not read until the
        // page has caught up.
        if (target_.backlog->should_pause()) {
          paused_ = true;
          return CURL_WRITEFUNC_PAUSE;
        }
        last_activity_ = Clock::now();
        buffer_.append(chunk);
        resume_ = parse_sse_blocks(buffer_, target_, resume_);
        // A cancel arrived while the chunk was cut up. Another stream of the family with the same
        // id may have taken it; then this one goes on.
        while (stop_.exchange(false)) {
          if (opt_.cancels->take(target_.request_id)) {
            phase_ = Phase::Finished;
            return 0;
          }
          resume_ = parse_sse_blocks(buffer_, target_, resume_);
        }
        if (buffer_.size() > opt_.max_pending_bytes) {
          emit_error("Stream error: an event exceeds " + std::to_string(opt_.max_pending_bytes) + " bytes",
                     retryable(true));
          phase_ = Phase::Finished;
          return 0;
        }
        return chunk.size();
      }
      case Phase::ErrorBody: {
        size_t room = opt_.error_body_cap - error_body_.size();
        error_body_.append(chunk.substr(0, room));
        if (error_body_.size() >= opt_.error_body_cap) {
          finish_error_body(true);
          return 0;
        }
        return chunk.size();
      }
      default: return 0;
    }
  }

  void finish_error_body(bool readable) {
    std::string message = "Request failed";
    if (readable) {
      Json body = parse_lenient_sorted(error_body_).value_or(nullptr);
      if (body.is_object()) {
        auto it = body.find("error");
        if (it != body.end() && it->is_string()) message = it->get<std::string>();
      }
    }
    emit_error(message, status_ >= 500);
    phase_ = Phase::Finished;
  }

  std::optional<bool> retryable(bool value) const { return opt_.retryable ? std::optional<bool>(value) : std::nullopt; }
  void emit_error(const std::string& message, std::optional<bool> retry) {
    emit_stream_event(target_, "error", error_object(message, opt_.retryable ? retry : std::nullopt));
  }

  StreamTarget target_;
  std::atomic<bool> stop_{false};
  const StreamOptions& opt_;
  CURL* easy_;
  char errbuf_[CURL_ERROR_SIZE] = {0};
  Phase phase_ = Phase::Opening;
  bool reached_body_ = false;
  bool paused_ = false;
  long status_ = 0;
  std::string buffer_;
  size_t resume_ = 0;
  std::string error_body_;
  std::optional<Clock::time_point> sent_at_;
  Clock::time_point last_activity_;
  Clock::time_point error_deadline_;
};

}  // namespace

void run_event_stream(const StreamTarget& target, backend::PreparedRequest request, const StreamOptions& options) {
  CURL* easy = request.handle.get();
  Session session(target, options, easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, session.error_buffer());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Session::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &session);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Session::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &session);

  auto entry = live_streams().add({options.cancels.get(), target.request_id, session.stop_flag()});
  CURLcode rc = backend::perform(easy, &session);
  live_streams().remove(entry);
  session.on_done(rc);
}

void wake_streams(const SharedSet* cancels, const std::string& request_id) { live_streams().wake(cancels, request_id); }

}  // namespace nv::inbox
