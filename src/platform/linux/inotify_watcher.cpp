// The file watcher on inotify. inotify watches single folders, so recursion is ours: every
// folder of a recursive tree gets its own watch, and a folder created or moved in gets its
// watch and is listed at once, so files made right after the mkdir are not missed.
//
// Every spelling of a folder ("/a", "/a/", a link to it) is an entry; the kernel gives one
// watch per folder, and each folder keeps a count per entry that covers it: the watch goes
// only when the last entry covering it does.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/owned.hpp"
#include "base/unique_fd.hpp"
#include "platform/linux/inotify_watcher.hpp"

namespace nv::platform::linux_impl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CLOSE_WRITE | IN_EXCL_UNLINK;
// Folders inside a tree are never followed through links: a link may lead anywhere.
constexpr uint32_t kSubfolderMask = kMask | IN_DONT_FOLLOW | IN_ONLYDIR;
constexpr auto kBackgroundSlice = std::chrono::milliseconds(20);
constexpr size_t kReadBuffer = 256 * 1024;
constexpr size_t kHandSlice = 256;  // notices handed out between two reads of the kernel's queue

std::string join(const std::string& dir, const std::string& name) {
  if (name.empty()) return dir;
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool is_hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool changed_since(int dfd, const char* name, const std::optional<timespec>& since);

std::string watch_limit_text() {
  std::string limit = "unknown";
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  if (in) in >> limit;
  return "the limit on watched folders is reached (fs.inotify.max_user_watches = " + limit +
         "); raise it to watch this folder";
}

// Why a folder could not be watched, as the watch's error reads it: the reason alone, or what to
// do when the kernel's limit is the reason.
std::string watch_error_text(int err) {
  if (err == ENOSPC) return watch_limit_text();
  return std::strerror(err);
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(UniqueFd fd, UniqueFd wake, FileNoticeHandler handler, FileWatcherOptions options)
      : fd_(std::move(fd)), wake_(std::move(wake)), handler_(std::move(handler)), options_(options) {
    clock_gettime(CLOCK_REALTIME, &drained_at_);
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    poke();
    thread_.join();
  }

  Result<void> watch(const std::string& path, bool recursive) override {
    std::unique_lock lock(mu_);
    if (entries_.count(path)) return {};
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return Err(watch_error_text(errno));
    if (at_limit()) return Err(watch_limit_text());
    int wd = inotify_add_watch(fd_.get(), path.c_str(), kMask);
    if (wd < 0) return Err(watch_error_text(errno));
    Entry& e = entries_[path];
    e = Entry{path, real, recursive, next_seq_++};
    dirs_[wd].refs[path] = "";
    struct stat st {};
    if (!recursive || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};

    // Walk as much of the tree as the budget allows here, so a failure (the watch limit above
    // all) reaches the caller; a huge tree goes on in the background.
    std::deque<Job> jobs{{path, "", false}};
    auto deadline = Clock::now() + options_.walk_budget;
    std::vector<FileNotice> unused;
    while (!jobs.empty() && Clock::now() < deadline) {
      Job job = std::move(jobs.front());
      jobs.pop_front();
      if (auto r = walk(job, jobs, unused); !r) {
        drop_entry(path);
        return r;
      }
    }
    if (!jobs.empty()) {
      for (auto& j : jobs) queue_.push_back(std::move(j));
      lock.unlock();
      poke();
    }
    return {};
  }

  Result<void> unwatch(const std::string& path) override {
    std::lock_guard lock(mu_);
    if (!entries_.count(path)) return Err("not watched: " + path);
    drop_entry(path);
    return {};
  }

  void wait_idle() override {
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [this] { return (queue_.empty() && !walking_ && !handing_) || stop_; });
  }

 private:
  struct Entry {
    std::string spelling;
    std::string real;
    bool recursive = false;
    uint64_t seq = 0;
  };
  struct Dir {
    std::map<std::string, std::string> refs;  // entry spelling -> the folder's path below it
  };
  struct Job {
    std::string entry;
    std::string rel;
    bool report;  // a folder new to the tree: its files are new as well
    // When set, only files changed since then are new (the look after lost notices).
    std::optional<timespec> since = std::nullopt;
  };

  bool at_limit() const { return options_.watch_limit && dirs_.size() >= options_.watch_limit; }

  void poke() {
    uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
  }

  // The folder's path under the earliest entry that still covers it.
  std::string dir_path(const Dir& d) const {
    const Entry* best = nullptr;
    const std::string* rel = nullptr;
    for (const auto& [spelling, r] : d.refs) {
      auto it = entries_.find(spelling);
      if (it == entries_.end()) continue;
      if (!best || it->second.seq < best->seq) {
        best = &it->second;
        rel = &r;
      }
    }
    return best ? join(best->spelling, *rel) : std::string();
  }

  std::vector<std::string> roots_of(const Dir& d) const {
    std::vector<std::string> out;
    for (const auto& [spelling, r] : d.refs)
      if (auto it = entries_.find(spelling); it != entries_.end()) out.push_back(it->second.real);
    return out;
  }

  void release(int wd) {
    inotify_rm_watch(fd_.get(), wd);
    dirs_.erase(wd);
  }

  void drop_entry(const std::string& spelling) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      it->second.refs.erase(spelling);
      if (it->second.refs.empty()) {
        inotify_rm_watch(fd_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(queue_, [&](const Job& j) { return j.entry == spelling; });
    entries_.erase(spelling);
  }

  // An entry's folder at `rel` and everything below it leave the entry (moved away).
  void drop_subtree(const std::string& spelling, const std::string& rel) {
    std::string prefix = rel + "/";
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      auto ref = it->second.refs.find(spelling);
      if (ref != it->second.refs.end() && (ref->second == rel || ref->second.rfind(prefix, 0) == 0)) {
        it->second.refs.erase(ref);
        if (it->second.refs.empty()) {
          inotify_rm_watch(fd_.get(), it->first);
          it = dirs_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }

  // Adds the watch of a folder inside an entry's tree. Only the watch limit is an error worth
  // reporting: a folder that vanished or cannot be read is simply not part of the tree.
  Result<bool> add_subfolder(const Entry& e, const std::string& rel) {
    std::string path = join(e.spelling, rel);
    if (at_limit()) return Err(watch_limit_text());
    int wd = inotify_add_watch(fd_.get(), path.c_str(), kSubfolderMask);
    if (wd < 0) {
      if (errno == ENOSPC || errno == ENOMEM) return Err(watch_error_text(errno));
      return false;
    }
    dirs_[wd].refs[e.spelling] = rel;
    return true;
  }

  // Lists one folder of a tree: subfolders get their watch and are queued; files are
  // reported when the folder is new to the tree.
  Result<void> walk(const Job& job, std::deque<Job>& jobs, std::vector<FileNotice>& out) {
    auto eit = entries_.find(job.entry);
    if (eit == entries_.end()) return {};
    const Entry& e = eit->second;
    std::string path = join(e.spelling, job.rel);
    UniqueFd opened(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (job.rel.empty() ? 0 : O_NOFOLLOW)));
    if (!opened.valid()) return {};
    Owned<DIR, closedir> dir(fdopendir(opened.get()));
    if (!dir) return {};
    const int dfd = opened.release();  // the listing owns it now
    std::vector<std::string> roots;
    while (dirent* d = readdir(dir.get())) {
      std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      std::string rel = join(job.rel, name);
      if (type == DT_DIR) {
        if (is_hidden(name) || !e.recursive) continue;
        if (TRY(add_subfolder(e, rel))) jobs.push_back({job.entry, rel, job.report, job.since});
      } else if (job.report && changed_since(dfd, d->d_name, job.since)) {
        if (roots.empty()) roots.push_back(e.real);
        out.push_back({job.since ? FileNoticeKind::Found : FileNoticeKind::Created, join(path, name), roots, {}});
      }
    }
    return {};
  }

  void on_event(const inotify_event& ev, std::vector<FileNotice>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      // Notices were lost: look again at every watched folder for what changed meanwhile.
      out.push_back({FileNoticeKind::Lost, {}, {}, "too many changes at once; looking again for new files"});
      // The queue was empty when last drained, so what was lost is newer.
      timespec since = drained_at_;
      since.tv_sec -= 1;  // file times are coarse
      for (const auto& [spelling, e] : entries_) queue_.push_back({spelling, "", true, since});
      return;
    }
    auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;
    if (ev.mask & IN_IGNORED) {  // the folder is gone, or its watch was removed
      dirs_.erase(it);
      return;
    }
    std::string name = ev.len ? std::string(ev.name) : std::string();
    const Dir& dir = it->second;
    std::string path = join(dir_path(dir), name);

    if (ev.mask & IN_ISDIR) {
      if (name.empty()) return;
      if (ev.mask & IN_MOVED_FROM) {
        // A hidden folder was never watched: what it brings when renamed visible is new.
        if (!is_hidden(name)) moved_dirs_.insert(ev.cookie);
        auto refs = dir.refs;
        for (const auto& [spelling, rel] : refs) drop_subtree(spelling, join(rel, name));
        return;
      }
      if (!(ev.mask & (IN_CREATE | IN_MOVED_TO)) || is_hidden(name)) return;
      // A folder moved within the watched trees brings no new files; one from elsewhere does.
      bool report = !((ev.mask & IN_MOVED_TO) && moved_dirs_.erase(ev.cookie));
      auto refs = dir.refs;
      for (const auto& [spelling, rel] : refs) {
        auto eit = entries_.find(spelling);
        if (eit == entries_.end() || !eit->second.recursive) continue;
        std::string sub = join(rel, name);
        auto added = add_subfolder(eit->second, sub);
        if (!added) {
          out.push_back(
              {FileNoticeKind::Error, {}, {}, "could not watch " + join(spelling, sub) + ": " + added.error()});
          continue;
        }
        if (*added) queue_.push_back({spelling, sub, report});
      }
      return;
    }

    FileNoticeKind kind;
    if (ev.mask & IN_CREATE) kind = FileNoticeKind::Created;
    else if (ev.mask & IN_MOVED_TO) kind = FileNoticeKind::MovedIn;
    else if (ev.mask & IN_CLOSE_WRITE) kind = FileNoticeKind::Closed;
    else if (ev.mask & IN_MODIFY) kind = FileNoticeKind::Written;
    else return;
    FileNotice n{kind, std::move(path), {}, {}};
    if (kind == FileNoticeKind::Created || kind == FileNoticeKind::MovedIn) n.roots = roots_of(dir);
    out.push_back(std::move(n));
  }

  void read_events(std::vector<FileNotice>& out) {
    char* buf = read_buffer_.get();
    for (;;) {
      ssize_t n = read(fd_.get(), buf, kReadBuffer);
      if (n < 0 && errno == EAGAIN) clock_gettime(CLOCK_REALTIME, &drained_at_);
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        on_event(*ev, out);
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }

  void run() {
    // Notices read but not yet handed out: they wait here, not in the kernel's queue, whose
    // overflow would lose them.
    std::vector<FileNotice> notices;
    size_t handed = 0;
    for (;;) {
      bool pending;
      {
        std::lock_guard lock(mu_);
        if (stop_) break;
        pending = !queue_.empty() || handed < notices.size();
      }
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (poll(fds, 2, pending ? 0 : -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        uint64_t v;
        (void)!read(wake_.get(), &v, sizeof v);
      }
      if (handed == notices.size()) {
        notices.clear();
        handed = 0;
      }
      {
        std::lock_guard lock(mu_);
        if (stop_) break;
        if (fds[0].revents & POLLIN) read_events(notices);
        // Walk queued folders for a short slice, then look at new events again.
        auto until = Clock::now() + kBackgroundSlice;
        walking_ = !queue_.empty();
        while (!queue_.empty() && Clock::now() < until) {
          Job job = std::move(queue_.front());
          queue_.pop_front();
          std::deque<Job> more;
          if (auto r = walk(job, more, notices); !r) {
            notices.push_back(
                {FileNoticeKind::Error, {}, {}, "could not watch all of " + job.entry + ": " + r.error()});
            std::erase_if(queue_, [&](const Job& j) { return j.entry == job.entry; });
            continue;
          }
          for (auto& m : more) queue_.push_front(std::move(m));  // depth first keeps the queue short
        }
        if (moved_dirs_.size() > 1024) moved_dirs_.clear();
      }
      // A slice at a time, so the kernel's queue is read again soon even while a burst is handled.
      for (size_t end = std::min(notices.size(), handed + kHandSlice); handed < end; ++handed)
        handler_(notices[handed]);
      {
        std::lock_guard lock(mu_);
        walking_ = false;
        handing_ = handed < notices.size();
        if (queue_.empty() && !handing_) idle_cv_.notify_all();
      }
    }
    std::lock_guard lock(mu_);
    idle_cv_.notify_all();
  }

  UniqueFd fd_;
  UniqueFd wake_;
  FileNoticeHandler handler_;
  FileWatcherOptions options_;
  std::thread thread_;
  // The watcher's own (new[] aligns it for inotify_event): as a thread_local it would be
  // reserved by every thread of the process, GTK's and WebKit's included.
  std::unique_ptr<char[]> read_buffer_{new char[kReadBuffer]};

  std::mutex mu_;
  std::condition_variable idle_cv_;
  bool stop_ = false;
  bool walking_ = false;
  bool handing_ = false;  // notices read but not all handed out yet
  uint64_t next_seq_ = 0;
  std::map<std::string, Entry> entries_;
  std::unordered_map<int, Dir> dirs_;
  std::deque<Job> queue_;
  std::unordered_set<uint32_t> moved_dirs_;
  timespec drained_at_{};  // when the kernel's queue was last read empty
};

bool changed_since(int dfd, const char* name, const std::optional<timespec>& since) {
  if (!since) return true;
  struct stat st {};
  if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return st.st_ctim.tv_sec > since->tv_sec ||
         (st.st_ctim.tv_sec == since->tv_sec && st.st_ctim.tv_nsec >= since->tv_nsec);
}

}  // namespace

Result<std::unique_ptr<FileWatcher>> InotifyWatchers::create(FileNoticeHandler handler, FileWatcherOptions options) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return Err(std::string("inotify: ") + std::strerror(errno));
  UniqueFd wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) return Err(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<FileWatcher>(new InotifyWatcher(std::move(fd), std::move(wake), std::move(handler), options));
}

}  // namespace nv::platform::linux_impl
