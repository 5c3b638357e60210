#include "inbox/event_stream.hpp"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

namespace nv::inbox {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

StreamOptions stream_options(const Context& ctx, std::shared_ptr<SharedSet> cancels, bool idle_limit, bool retryable) {
  StreamOptions o;
  o.cancels = std::move(cancels);
  if (idle_limit) o.idle_limit = ctx.settings.timeouts.stream_idle;
  o.poll = ctx.settings.timeouts.stream_poll;
  o.retryable = retryable;
  o.read_error_body = retryable;  // the quick-chat stream reads its error replies, the others do not
  o.error_body_time = ctx.settings.timeouts.client;
  return o;
}

Json error_object(const std::string& message, std::optional<bool> retryable) {
  Json o = Json::object();
  o["error"] = message;
  if (retryable) o["retryable"] = *retryable;
  return o;
}

namespace {

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The live streams, so a cancel command can wake the one it names out of its wait.
class LiveStreams {
 public:
  struct Entry {
    const SharedSet* cancels;
    std::string request_id;
    CURLM* multi;
    std::atomic<bool>* stop;
  };
  using Handle = std::list<Entry>::iterator;

  Handle add(Entry e) {
    std::lock_guard lock(mutex_);
    return entries_.insert(entries_.end(), std::move(e));
  }
  // Under the lock, so no wake-up reaches a multi handle that is being cleaned up.
  void remove(Handle h) {
    std::lock_guard lock(mutex_);
    entries_.erase(h);
  }
  void wake(const SharedSet* cancels, const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e.cancels == cancels && e.request_id == id) {
        e.stop->store(true, std::memory_order_release);
        curl_multi_wakeup(e.multi);
      }
  }

 private:
  std::mutex mutex_;
  std::list<Entry> entries_;
};

LiveStreams& live_streams() {
  static LiveStreams registry;
  return registry;
}

class Session {
 public:
  Session(const StreamTarget& target, const StreamOptions& options, CURL* easy)
      : target_(target), opt_(options), easy_(easy) {
    target_.stop = &stop_;
  }

  void run(CURLM* multi) {
    while (phase_ != Phase::Finished) {
      if (cancel_may_apply() && opt_.cancels->take(target_.request_id)) {
        phase_ = Phase::Finished;  // cancelled: no event
        break;
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_time().count()), nullptr);
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE) on_done(msg->data.result);
      check_deadlines();
    }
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

  // While the reply head is awaited a cancel counts once the request is out, so a server that
  // never answers cannot hold the command; after an error head, so a stalled body cannot either.
  bool cancel_may_apply() const {
    if (phase_ == Phase::Reading || phase_ == Phase::ErrorBody) return true;
    long sent = 0;
    return phase_ == Phase::Opening && curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
  }

  milliseconds wait_time() const {
    auto wait = opt_.poll;
    auto now = Clock::now();
    auto until = [&](Clock::time_point t) {
      auto left = std::chrono::duration_cast<milliseconds>(t - now) + milliseconds(1);
      wait = std::clamp(left, milliseconds(0), wait);
    };
    if (phase_ == Phase::Reading && opt_.idle_limit) until(last_activity_ + *opt_.idle_limit);
    if (phase_ == Phase::ErrorBody) until(error_deadline_);
    return wait;
  }

  void check_deadlines() {
    auto now = Clock::now();
    if (phase_ == Phase::Reading && opt_.idle_limit && now - last_activity_ > *opt_.idle_limit) {
      emit_error("stream idle timeout", std::nullopt);
      phase_ = Phase::Finished;
    } else if (phase_ == Phase::ErrorBody && now >= error_deadline_) {
      finish_error_body(true);
    }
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
      default:
        return 0;
    }
  }

  void on_done(CURLcode rc) {
    std::string reason = errbuf_[0] ? errbuf_ : curl_easy_strerror(rc);
    switch (phase_) {
      case Phase::Opening:
        if (rc != CURLE_OK) emit_error("Network error: " + reason, retryable(true));
        break;
      case Phase::Reading:
        if (rc != CURLE_OK) emit_error("Stream error: " + reason, retryable(true));
        break;  // a last block without its blank line is dropped
      case Phase::ErrorBody:
        finish_error_body(rc == CURLE_OK);
        break;
      case Phase::Finished:
        break;
    }
    phase_ = Phase::Finished;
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
  long status_ = 0;
  std::string buffer_;
  size_t resume_ = 0;
  std::string error_body_;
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

  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  curl_multi_add_handle(multi.get(), easy);
  auto entry = live_streams().add({options.cancels.get(), target.request_id, multi.get(), session.stop_flag()});
  session.run(multi.get());
  live_streams().remove(entry);
  curl_multi_remove_handle(multi.get(), easy);
}

void wake_streams(const SharedSet* cancels, const std::string& request_id) {
  live_streams().wake(cancels, request_id);
}

}  // namespace nv::inbox
