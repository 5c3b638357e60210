// Turns the platform's change notices into one `folder-watcher-file-detected` per new file,
// once the file is finished: closed after its last write, or moved in whole, and quiet for
// the settle time. A copy that takes longer than the settle time is not reported half-written.
#include "files/folder_watcher.hpp"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/context.hpp"
#include "app/logging.hpp"
#include "base/utf8.hpp"
#include "files/watch_state.hpp"
#include "platform/file_watcher.hpp"

namespace nv::files {

namespace {

using Clock = std::chrono::steady_clock;
using platform::FileNotice;
using platform::FileNoticeKind;

constexpr auto kRepeatGuard = std::chrono::seconds(1);
// What was reported, so that a look again after lost notices does not report it twice.
constexpr auto kReportedKept = std::chrono::minutes(10);
constexpr size_t kReportedMost = 100'000;
// A file still open for writing with no write for this long is given up (a stalled copy).
constexpr auto kGiveUpWhenIdle = std::chrono::minutes(10);

std::string last_component(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `real` is the folder itself or lies below it.
bool lies_within(const std::string& real, const std::string& root) {
  if (root == "/") return true;
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
}

struct Snapshot {
  off_t size = 0;
  int64_t mtime_ns = 0;
  ino_t ino = 0;
  dev_t dev = 0;
  bool operator==(const Snapshot&) const = default;
};

std::optional<Snapshot> regular_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Snapshot{st.st_size, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_ino, st.st_dev};
}

// What the notices have said about a file since it was taken up.
struct Progress {
  Clock::time_point last_activity;
  bool writing = false;   // written to since it was last closed
  bool closed = false;    // closed after writing at least once
  bool moved_in = false;  // arrived whole by a rename
  bool lost = false;      // notices about it may have been lost: only its size holding still tells
};

class Detector : public std::enable_shared_from_this<Detector> {
 public:
  Detector(AppHandle& app, Runtime& runtime, std::shared_ptr<SharedSet> in_flight, std::chrono::milliseconds settle)
      : app_(app), runtime_(runtime), in_flight_(std::move(in_flight)), settle_(settle) {}

  void handle(const FileNotice& n) {
    switch (n.kind) {
      case FileNoticeKind::Error: log().warn("[folder-watcher] {}", escape_log_text(n.error)); return;
      case FileNoticeKind::Written:
      case FileNoticeKind::Closed: note_activity(n); return;
      case FileNoticeKind::Lost:
        log().warn("[folder-watcher] {}", escape_log_text(n.error));
        notices_lost();
        return;
      case FileNoticeKind::Created:
      case FileNoticeKind::MovedIn:
      case FileNoticeKind::Found: take_up(n); return;
    }
  }

  void stop_watching() { watching_ = false; }

 private:
  void note_activity(const FileNotice& n) {
    std::string key = to_valid_utf8(n.path);
    std::lock_guard lock(progress_mu_);
    auto it = progress_.find(key);
    if (it == progress_.end()) return;
    it->second.last_activity = Clock::now();
    if (n.kind == FileNoticeKind::Written) {
      it->second.writing = true;
    } else {
      it->second.writing = false;
      it->second.closed = true;
    }
  }

  // The files under way may have missed their last notices (a close, say): from now on only
  // their size holding still says they are finished.
  void notices_lost() {
    std::lock_guard lock(progress_mu_);
    for (auto& [key, p] : progress_) p.lost = true;
  }

  // A file that a look again found and that was reported already (the same file, not one made
  // again under its name) is not new.
  bool reported_already(const std::string& key, const std::string& path) {
    auto snap = regular_file(path);
    std::lock_guard lock(reported_mu_);
    auto it = reported_.find(key);
    return snap && it != reported_.end() && it->second.ino == snap->ino && it->second.dev == snap->dev;
  }

  void remember_reported(const std::string& key, const Snapshot& snap) {
    auto now = Clock::now();
    std::lock_guard lock(reported_mu_);
    while (!reported_order_.empty() &&
           (now - reported_order_.front().first >= kReportedKept || reported_order_.size() >= kReportedMost)) {
      auto it = reported_.find(reported_order_.front().second);
      if (it != reported_.end() && it->second.at == reported_order_.front().first) reported_.erase(it);
      reported_order_.pop_front();
    }
    reported_[key] = {snap.ino, snap.dev, now};
    reported_order_.emplace_back(now, key);
  }

  void take_up(const FileNotice& n) {
    struct stat lst {};
    if (lstat(n.path.c_str(), &lst) != 0) return;
    if (S_ISLNK(lst.st_mode)) {
      // A link is taken up only when it leads to a file inside a watched folder; one into
      // ~/.ssh dropped into the folder must not upload the key.
      char real[PATH_MAX];
      if (!realpath(n.path.c_str(), real)) return;
      bool inside = false;
      for (const auto& root : n.roots) inside = inside || lies_within(real, root);
      if (!inside || !regular_file(n.path)) return;
    } else if (!S_ISREG(lst.st_mode)) {
      return;
    }
    std::string raw_name = last_component(n.path);
    std::string name = to_valid_utf8(raw_name) == raw_name ? raw_name : std::string();
    if (is_skipped_name(name)) return;
    std::string key = to_valid_utf8(n.path);
    std::string reported = name.empty() ? "file" : name;
    const bool found = n.kind == FileNoticeKind::Found;
    if (found && reported_already(key, n.path)) return;

    auto now = Clock::now();
    {
      std::lock_guard lock(recent_mu_);
      // Entries are never refreshed, so insertion order is age order.
      while (!recent_order_.empty() && now - recent_order_.front().first >= kRepeatGuard) {
        recent_.erase(recent_order_.front().second);
        recent_order_.pop_front();
      }
      if (!recent_.emplace(key, now).second) return;
      recent_order_.emplace_back(now, key);
    }
    if (!in_flight_->insert(key)) return;
    log().info("[folder-watcher] detected new file: {}", escape_log_text(key));
    {
      std::lock_guard lock(progress_mu_);
      progress_[key] = Progress{now, false, false, n.kind == FileNoticeKind::MovedIn, found};
    }
    schedule(settle_, {n.path, key, reported}, std::nullopt);
  }

  struct Pending {
    std::string path;  // as the file system knows it
    std::string key;   // as text, for the page and the sets
    std::string name;
  };

  void schedule(std::chrono::milliseconds delay, Pending f, std::optional<Snapshot> prev) {
    runtime_.after(delay, [self = shared_from_this(), f = std::move(f), prev] { self->settle(f, prev); });
  }

  // One look at a file in flight: report it, drop it, or look again later.
  void settle(const Pending& f, std::optional<Snapshot> prev) {
    const std::string& key = f.key;
    Progress p;
    {
      std::lock_guard lock(progress_mu_);
      auto it = progress_.find(key);
      if (it != progress_.end()) p = it->second;
    }
    auto now = Clock::now();
    if (auto quiet = now - p.last_activity; quiet < settle_) {
      schedule(std::chrono::ceil<std::chrono::milliseconds>(settle_ - quiet), f, prev);
      return;
    }
    auto snap = regular_file(f.path);
    if (!snap) return finish(f, false);
    if (prev && *prev != *snap) return schedule(settle_, f, snap);  // written without notices
    // Without notices (watcher dropped) only the size can tell; with them, a file written to
    // and not closed, or still empty and never closed, has a writer.
    bool informed = watching_.load() && !p.lost;
    bool writer = informed && (p.writing || (!p.closed && !p.moved_in && snap->size == 0));
    if (writer) {
      if (now - p.last_activity >= kGiveUpWhenIdle) {
        log().info("[folder-watcher] gave up waiting for {} to be finished", escape_log_text(key));
        return finish(f, false);
      }
      return schedule(settle_, f, snap);
    }
    // Nothing said the file was finished (a hard link, lost notices): its size must hold still.
    if (!prev && !(informed && (p.closed || p.moved_in))) return schedule(settle_, f, snap);
    if (snap->size > 0) remember_reported(key, *snap);
    finish(f, snap->size > 0);
  }

  void finish(const Pending& f, bool report) {
    {
      std::lock_guard lock(progress_mu_);
      progress_.erase(f.key);
    }
    in_flight_->take(f.key);
    if (!report) return;
    Value payload = Value::object();
    payload["filename"] = f.name;
    payload["path"] = f.key;
    app_.emit(kFileDetectedEvent, payload);
  }

  AppHandle& app_;
  Runtime& runtime_;
  std::shared_ptr<SharedSet> in_flight_;
  std::chrono::milliseconds settle_;
  std::atomic<bool> watching_{true};

  std::mutex recent_mu_;
  std::unordered_map<std::string, Clock::time_point> recent_;
  std::deque<std::pair<Clock::time_point, std::string>> recent_order_;

  std::mutex progress_mu_;
  std::unordered_map<std::string, Progress> progress_;

  struct Reported {
    ino_t ino;
    dev_t dev;
    Clock::time_point at;
  };
  std::mutex reported_mu_;
  std::unordered_map<std::string, Reported> reported_;
  std::deque<std::pair<Clock::time_point, std::string>> reported_order_;
};

class FsWatcher final : public FolderWatcher {
 public:
  FsWatcher(std::unique_ptr<platform::FileWatcher> inner, std::shared_ptr<Detector> detector)
      : inner_(std::move(inner)), detector_(std::move(detector)) {}
  ~FsWatcher() override {
    inner_.reset();  // no notice arrives after this
    detector_->stop_watching();
  }
  Result<void> watch(const std::string& path, bool recursive) override { return inner_->watch(path, recursive); }
  Result<void> unwatch(const std::string& path) override { return inner_->unwatch(path); }
  void wait_idle() override { inner_->wait_idle(); }

 private:
  std::unique_ptr<platform::FileWatcher> inner_;
  std::shared_ptr<Detector> detector_;
};

}  // namespace

bool is_skipped_name(const std::string& name) {
  if (!name.empty() && name[0] == '.') return true;
  std::string lower;
  icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  static constexpr std::array<std::string_view, 7> kPartial = {".tmp",      ".crdownload", ".part", ".partial",
                                                               ".download", ".swp",        ".swx"};
  for (auto suffix : kPartial)
    if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

Result<std::unique_ptr<FolderWatcher>> build_fs_watcher(Context& ctx, platform::FileWatcherOptions options) {
  auto* watchers = ctx.platform.file_watchers;
  if (!watchers) return Err("Failed to create watcher: no file-event service on this system");
  auto detector = std::make_shared<Detector>(ctx.app, ctx.runtime, watch_state(ctx).in_flight,
                                             ctx.settings.timeouts.watcher_settle);
  auto inner = watchers->create([detector](const FileNotice& n) { detector->handle(n); }, options);
  if (!inner) return Err("Failed to create watcher: " + inner.error());
  return std::unique_ptr<FolderWatcher>(new FsWatcher(std::move(*inner), detector));
}

}  // namespace nv::files
