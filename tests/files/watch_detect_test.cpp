// The folder watcher on real inotify: what is reported, what is skipped, and when.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "app/logging.hpp"
#include "support/log_lines.hpp"
#include "watch_fixture.hpp"

namespace nv::test {
namespace {

// What the test makes at a case's path. LinkInside points to a file below the watched folder,
// LinkOutside to one beside it.
enum class Make { File, Empty, LinkInside, LinkOutside, Dir };

struct NameCase {
  const char* label;
  const char* rel;  // below the watched folder
  Make make;
  bool reported;
  const char* filename = nullptr;  // the reported name, when not the last component
};

class WatcherNames : public WatchFixture {};

// Makes all the cases under one watch, waits for as many reports as the table expects, then looks
// up each path. A skipped case must have no report and a reported one exactly one.
TEST_F(WatcherNames, ReportsNewFilesAndSkipsHiddenPartialAndOutsideLinks) {
  const std::vector<NameCase> cases = {
      {"plain", "Report.PDF", Make::File, true},
      {"double suffix", "archive.tar.gz", Make::File, true},
      {"subfolder file", "sub/inner.txt", Make::File, true},
      {"link to a file inside", "inside-link", Make::LinkInside, true},
      {"name that is not UTF-8", "\xff\xfe.bin", Make::File, true, "file"},
      {"chrome download", "clip.MOV.crdownload", Make::File, false},
      {"vim swap", "notes.TXT.swp", Make::File, false},
      {"vim swap x", "notes.swx", Make::File, false},
      {"part", "data.part", Make::File, false},
      {"partial upper case", "video.PARTIAL", Make::File, false},
      {"safari download", "setup.download", Make::File, false},
      {"tmp", "x.tmp", Make::File, false},
      {"hidden", ".DS_Store", Make::File, false},
      {"hidden folder made before", ".git/config", Make::File, false},
      {"hidden folder made after", ".ssh/id_rsa", Make::File, false},
      {"below a hidden folder", ".cache/deep/file.txt", Make::File, false},
      {"link to a file outside", "outside-link", Make::LinkOutside, false},
      {"empty", "empty.txt", Make::Empty, false},
      {"a folder", "newdir", Make::Dir, false},
  };
  // Made before the watch, so the first walk meets a hidden and a plain folder. ".ssh" and
  // ".cache" are made in the loop, so they reach the watcher as new folders instead.
  fs::create_directories(dir() / ".git");
  fs::create_directories(dir() / "sub");
  fs::path outside = t.temp.path() / "secret.key";
  write_file(outside, "secret");
  write_file(dir() / "sub" / "target.txt", "inside");  // there before the watch: not new

  ASSERT_TRUE(watch(dir().string()));
  for (const auto& c : cases) {
    fs::path p = dir() / c.rel;
    // Makes the folders on the way too, for example ".cache" and ".cache/deep". Folders that are
    // there already are left as they are.
    fs::create_directories(p.parent_path());
    switch (c.make) {
      case Make::File: write_file(p); break;
      case Make::Empty: write_file(p, ""); break;
      case Make::LinkInside: fs::create_symlink(dir() / "sub" / "target.txt", p); break;
      case Make::LinkOutside: fs::create_symlink(outside, p); break;
      case Make::Dir: fs::create_directory(p); break;
    }
  }
  size_t expected = 0;
  // Each true adds one, which gives 5 for this table.
  for (const auto& c : cases) expected += c.reported;
  wait_for_reports(expected);

  auto got = reported();
  std::map<std::string, std::string> names;
  for (const auto& [_, payload] : t.app.events_named(files::kFileDetectedEvent)) {
    names[payload["path"].get<std::string>()] = payload["filename"].get<std::string>();
    EXPECT_EQ(payload.begin().key(), "filename") << "filename comes first";
  }
  for (const auto& c : cases) {
    // Joined as text, the way the watcher is expected to report it: the watched path as given, a
    // slash, then the rest.
    std::string key = dir().string() + "/" + c.rel;
    // The two bytes that are not UTF-8 are each reported as the replacement character U+FFFD, EF
    // BF BD in UTF-8. The filename for this case is the plain word "file".
    if (c.make == Make::File && std::string(c.rel).find('\xff') != std::string::npos)
      key = dir().string() + "/\xEF\xBF\xBD\xEF\xBF\xBD.bin";
    // A path without a report counts as 0, and a second report for the same path fails as well.
    EXPECT_EQ(got.count(key) ? got[key] : 0, c.reported ? 1 : 0) << c.label;
    if (c.reported) {
      EXPECT_EQ(names[key], c.filename ? c.filename : fs::path(c.rel).filename().string()) << c.label;
    }
  }
  // Catches reports for paths outside the table, such as "sub/target.txt", which the loop above
  // does not look up.
  EXPECT_EQ(report_count(), expected);
}

// A leading dot or the last suffix decides, in upper or lower case. "x.tmp.pdf" is kept because
// its last suffix is "pdf", and "tmp" is kept because it has no dot and so no suffix.
TEST(WatcherNameRules, SkippedNames) {
  struct Row {
    const char* name;
    bool skipped;
  };
  for (auto [name, skipped] :
       {Row{"Report.PDF", false}, Row{"archive.tar.gz", false}, Row{"", false}, Row{"clip.MOV.CRDOWNLOAD", true},
        Row{"a.Tmp", true}, Row{".x", true}, Row{"tmp", false}, Row{"x.tmp.pdf", false}, Row{"ÜBER.PART", true}})
    EXPECT_EQ(files::is_skipped_name(name), skipped) << name;
}

class WatcherRecursion : public WatchFixture {};

// The same watch goes through four ways a folder can turn up: made in place, moved in from
// outside, renamed from hidden to visible, and renamed within the tree.
TEST_F(WatcherRecursion, NewSubfoldersAreWatchedAtOnce) {
  ASSERT_TRUE(watch(dir().string(), true));
  // Files made right after the folders: before the watcher could have added their watches.
  fs::create_directories(dir() / "a" / "b" / "c");
  write_file(dir() / "a" / "b" / "c" / "deep.txt");
  fs::create_directory(dir() / "quick");
  write_file(dir() / "quick" / "first.txt");
  // A tree moved in from elsewhere brings its files.
  fs::path elsewhere = t.temp.path() / "elsewhere";
  fs::create_directories(elsewhere / "inner");
  write_file(elsewhere / "inner" / "moved.txt");
  // Inotify tells of the moved folder only, not of the files in it, so "moved.txt" is found only
  // if the watcher looks through the new tree.
  fs::rename(elsewhere, dir() / "arrived");
  wait_for_reports(3);
  auto got = reported();
  EXPECT_EQ(got[(dir() / "a/b/c/deep.txt").string()], 1);
  EXPECT_EQ(got[(dir() / "quick/first.txt").string()], 1);
  EXPECT_EQ(got[(dir() / "arrived/inner/moved.txt").string()], 1);
  EXPECT_EQ(report_count(), 3u) << "folders themselves are not reported";

  // A hidden staging folder renamed visible brings its files.
  t.app.clear_events();
  fs::create_directory(dir() / ".staging");
  // Gives no report under its hidden folder. The report expected below carries the path after the
  // rename.
  write_file(dir() / ".staging" / "unpacked.txt");
  fs::rename(dir() / ".staging", dir() / "unpacked");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{(dir() / "unpacked/unpacked.txt").string(), 1}}));

  // Renaming a folder inside the tree brings nothing new, but it stays watched.
  t.app.clear_events();
  fs::rename(dir() / "quick", dir() / "renamed");
  // Gives the watcher time to take in the new name, so that the next file is reported under
  // "renamed" and not under "quick".
  std::this_thread::sleep_for(100ms);
  write_file(dir() / "renamed" / "after.txt");
  wait_for_reports(1);
  // "first.txt" came along with the rename but was reported before, so only the file written
  // afterwards may show up.
  EXPECT_EQ(reported(), (std::map<std::string, int>{{(dir() / "renamed/after.txt").string(), 1}}));
}

TEST_F(WatcherRecursion, NonRecursiveWatchSeesOnlyItsOwnEntries) {
  fs::create_directory(dir() / "sub");
  ASSERT_TRUE(watch(dir().string(), false));
  // Written before "top.txt", so when that one's report is in, a wrong report for this file has
  // had at least as long to arrive.
  write_file(dir() / "sub" / "below.txt");
  write_file(dir() / "top.txt");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{(dir() / "top.txt").string(), 1}}));
}

TEST_F(WatcherRecursion, LinkedFoldersAreNotFollowed) {
  fs::path outside = t.temp.path() / "outside";
  fs::create_directory(outside);
  // One link is there before the watch and one is made after it, so both the first walk and the
  // handling of new entries are tested.
  fs::create_directory_symlink(outside, dir() / "portal");
  ASSERT_TRUE(watch(dir().string(), true));
  fs::create_directory_symlink(outside, dir() / "portal2");
  // Written by its real path. A watcher that followed either link would report it as
  // "portal/private.txt" or "portal2/private.txt".
  write_file(outside / "private.txt");
  write_file(dir() / "own.txt");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{(dir() / "own.txt").string(), 1}}));
}

class WatcherTiming : public WatchFixture {};

TEST_F(WatcherTiming, RepeatsWithinASecondGiveOneReport) {
  ASSERT_TRUE(watch(dir().string()));
  // Taken before the first write, so the 1200 ms below are counted from the first creation and not
  // from the end of the first sleep.
  auto start = std::chrono::steady_clock::now();
  fs::path f = dir() / "again.txt";
  write_file(f, "one");
  std::this_thread::sleep_for(300ms);
  // Removing the file first makes the next write a real creation, not a change to a file already
  // there.
  fs::remove(f);
  write_file(f, "two");  // a second creation 0.3 s after the first
  // Sleeps only for what is left, about 900 ms. On a slow machine the rest may be negative, and
  // sleep_for then returns at once.
  std::this_thread::sleep_for(start + 1200ms - std::chrono::steady_clock::now());
  EXPECT_EQ(report_count(), 1u);
  fs::remove(f);
  write_file(f, "three");  // 1.2 s after the first: taken up again
  wait_for_reports(2);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{f.string(), 2}}));
}

TEST_F(WatcherTiming, EmptyAndVanishedFilesGiveNothing) {
  // Longer than the 50 ms before the removal, so "gone.txt" has vanished before its settle time is
  // over.
  t.settings.timeouts.watcher_settle = 300ms;
  ASSERT_TRUE(watch(dir().string()));
  write_file(dir() / "empty.txt", "");
  write_file(dir() / "gone.txt", "soon gone");
  std::this_thread::sleep_for(50ms);
  fs::remove(dir() / "gone.txt");
  settle_out();
  EXPECT_EQ(report_count(), 0u);
  // A file that ends without a report must still leave the in-flight set, or its entry would stay
  // behind for good.
  EXPECT_EQ(files::watch_state(*t.ctx).in_flight->size(), 0u) << "in-flight entries always end";
}

// Eight pieces with 250 ms pauses against a settle time of 200 ms: a watcher going by quiet time
// alone would report after the first piece.
TEST_F(WatcherTiming, SlowCopyIsReportedOnceWhenComplete) {
  t.settings.timeouts.watcher_settle = 200ms;
  ASSERT_TRUE(watch(dir().string()));
  fs::path f = dir() / "slow.bin";
  const std::string piece(4096, 'x');
  const int pieces = 8;
  // Opened by hand because the descriptor has to stay open for writing between the pieces.
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Pauses longer than the settle time: only the close says the copy is done.
  for (int i = 0; i < pieces; ++i) {
    ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(report_count(), 0u) << "reported while still being written, after piece " << i;
  }
  ::close(fd);
  wait_for_reports(1);
  ASSERT_EQ(report_count(), 1u);
  // The finished file holds 8 times 4096 bytes, 32768 in all.
  EXPECT_EQ(fs::file_size(f), piece.size() * pieces);
}

// The counterpart of the empty file that gives nothing: this one is just as empty when the settle
// time runs out, but a writer still has it open, so the watcher must keep waiting.
TEST_F(WatcherTiming, FileStillEmptyAndOpenIsAwaited) {
  ASSERT_TRUE(watch(dir().string()));
  fs::path f = dir() / "late.bin";
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Three settle times pass with no byte written, so giving up after the first look at the empty
  // file would lose it.
  std::this_thread::sleep_for(t.settings.timeouts.watcher_settle * 3);  // the first byte comes late
  ASSERT_EQ(::write(fd, "data", 4), 4);
  ::close(fd);
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{f.string(), 1}}));
}

TEST_F(WatcherTiming, BurstOfTenThousandFilesIsEachReportedOnce) {
  ASSERT_TRUE(watch(dir().string()));
  const int n = 10'000;
  for (int i = 0; i < n; ++i) write_file(dir() / ("f" + std::to_string(i) + ".dat"), "x");
  // Needs far more time than the small tests, so it gets its own limit of 60 seconds.
  wait_for_reports(n, 60s);
  auto got = reported();
  EXPECT_EQ(got.size(), size_t(n));
  int duplicates = 0;
  // The map's size shows that no path is missing, and this count shows that no path came twice.
  // Comparing only the total could let one hide the other.
  for (const auto& [path, count] : got) duplicates += count != 1;
  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(files::watch_state(*t.ctx).in_flight->size(), 0u);
}

// Notices as the test writes them, in place of the file-event service: what a queue overflow
// leaves is hard to bring about on purpose.
class ScriptedWatchers final : public platform::FileWatchers {
 public:
  // Accepts each call and does nothing, so the only notices are those the test sends.
  struct Watcher final : platform::FileWatcher {
    Result<void> watch(const std::string&, bool) override { return {}; }
    Result<void> unwatch(const std::string&) override { return {}; }
    void wait_idle() override {}
  };
  Result<std::unique_ptr<platform::FileWatcher>> create(platform::FileNoticeHandler h,
                                                        platform::FileWatcherOptions) override {
    // Kept in the factory, where the test can reach it after the watcher has been handed over. A
    // second create would replace it.
    handler = std::move(h);
    return std::unique_ptr<platform::FileWatcher>(new Watcher);
  }
  // Runs the handler on the test's own thread. It needs a create first, which the first watch
  // brings about.
  void notice(platform::FileNoticeKind kind, const fs::path& path) { handler({kind, path.string(), {}, "lost"}); }
  platform::FileNoticeHandler handler;
};

// After lost notices the look again finds every file changed since just before the loss: those
// reported already stay reported once, one whose close was lost is still reported, and one whose
// creation was lost is reported as new.
TEST_F(WatcherTiming, LostNoticesNeitherRepeatNorStrandAFile) {
  using K = platform::FileNoticeKind;
  ScriptedWatchers scripted;
  // Must be set before the watch below, since that is when the watcher is made.
  t.services.file_watchers = &scripted;
  ASSERT_TRUE(watch(dir().string()));
  const fs::path done = dir() / "done.txt", open_ = dir() / "open.txt", unseen = dir() / "unseen.txt",
                 again = dir() / "again.txt";
  // The files are real although the notices are scripted, because an empty or missing file would
  // give no report.
  write_file(done, "reported before the loss");
  write_file(again, "first");
  scripted.notice(K::Created, done);
  scripted.notice(K::Closed, done);
  scripted.notice(K::Created, again);
  scripted.notice(K::Closed, again);
  wait_for_reports(2);
  std::this_thread::sleep_for(1100ms);  // past the repeat guard

  write_file(open_, "its close notice is lost");
  scripted.notice(K::Created, open_);
  // No close notice follows, so the Found notice further down is what must bring this file to its
  // report.
  scripted.notice(K::Written, open_);
  write_file(unseen, "its creation notice is lost");
  // Made again under its name: written beside it and renamed over it, so it is another file.
  write_file(dir() / "again.new", "made again after its report");
  // The rename puts a different file under the old name. Writing into "again.txt" itself would
  // have left it the same file.
  fs::rename(dir() / "again.new", again);
  scripted.notice(K::Lost, {});
  // "done.txt" is found as well although nothing happened to it since its report, and it must not
  // be reported again.
  for (const auto& f : {done, open_, unseen, again}) scripted.notice(K::Found, f);
  // Two from before the loss plus "open.txt", "unseen.txt" and the new "again.txt" make five.
  wait_for_reports(5);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{done.string(), 1},
                                                    {open_.string(), 1},
                                                    {unseen.string(), 1},
                                                    {again.string(), 2}}));
}

class SharedWatch : public WatchFixture {};

// A plain path, one with a trailing slash and a link all lead to one folder. A new file is
// reported once, under the earliest spelling still watched, and letting go of one spelling must
// leave the others working.
TEST_F(SharedWatch, SpellingsOfOneFolderEachKeepWorking) {
  fs::path link = *t.settings.home / "link";
  fs::create_directory_symlink(dir(), link);
  const std::string plain = dir().string(), slash = dir().string() + "/", linked = link.string();
  ASSERT_TRUE(watch(plain));
  ASSERT_TRUE(watch(slash));
  ASSERT_TRUE(watch(linked));
  write_file(dir() / "one.txt");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{plain + "/one.txt", 1}})) << "one folder, one report";

  struct Step {
    std::string unwatched;
    std::string file;
    std::string expected;  // reported path, empty: none
  };
  // Unwatching the plain path moves reports to the slash spelling, unwatching that moves them to
  // the link, and after the last one nothing is reported.
  for (const auto& s : {Step{plain, "two.txt", slash + "two.txt"}, Step{slash, "three.txt", linked + "/three.txt"},
                        Step{linked, "four.txt", ""}}) {
    t.app.clear_events();
    ASSERT_TRUE(unwatch(s.unwatched));
    write_file(dir() / s.file);
    wait_for_reports(s.expected.empty() ? 0 : 1, 3s);
    if (s.expected.empty()) {
      EXPECT_EQ(report_count(), 0u) << "after unwatching " << s.unwatched;
    } else EXPECT_EQ(reported(), (std::map<std::string, int>{{s.expected, 1}})) << "after unwatching " << s.unwatched;
  }
}

TEST_F(SharedWatch, NestedWatchesShareFolders) {
  fs::create_directories(dir() / "b");
  const std::string outer = dir().string(), inner = (dir() / "b").string() + "/";
  ASSERT_TRUE(watch(outer, true));
  ASSERT_TRUE(watch(inner, false));
  // Both watches cover "b". Dropping the outer one must end the watch on the top folder but leave
  // "b" to the inner one.
  ASSERT_TRUE(unwatch(outer));
  write_file(dir() / "b" / "still.txt");
  write_file(dir() / "not-any-more.txt");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{inner + "still.txt", 1}}));
}

// Directly on the watcher: a huge tree, the watch limit.
class WatcherTrees : public WatchFixture {
 protected:
  // `count` folders, spread so no folder holds too many.
  std::vector<fs::path> make_tree(int count) {
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) {
      // At most 100 folders go into each "d" folder: number 250 becomes "d2/e50".
      fs::path p = dir() / ("d" + std::to_string(i / 100)) / ("e" + std::to_string(i % 100));
      fs::create_directories(p);
      out.push_back(p);
    }
    return out;
  }
};

TEST_F(WatcherTrees, HugeTreeIsWalkedOffTheCallersThread) {
  // No budget: the whole walk is the watcher's. Modest in size, because the kernel is slow to
  // let go of thousands of watched folders when the test removes them.
  auto dirs = make_tree(1500);
  // Built directly instead of through the watch command, so the test can set the options and call
  // the watcher itself.
  auto watcher = files::build_fs_watcher(*t.ctx, {.walk_budget = 0ms});
  ASSERT_TRUE(watcher);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE((*watcher)->watch(dir().string(), true));
  // Measures the watch call alone. The walk is waited for afterwards, so its time does not count.
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, 50ms) << "the caller is the main thread";
  (*watcher)->wait_idle();
  // The last and the first folder of the tree, written only once the watcher is idle, to show that
  // the walk covered both ends.
  write_file(dirs.back() / "last.txt");
  write_file(dirs.front() / "first.txt");
  wait_for_reports(2);
  EXPECT_EQ(report_count(), 2u);
  ASSERT_TRUE((*watcher)->unwatch(dir().string()));
}

TEST_F(WatcherTrees, WatchLimitIsAnError) {
  // With the top folder and "d0" this makes 32 folders to watch, well past the limit of 10.
  make_tree(30);
  {
    auto watcher = files::build_fs_watcher(*t.ctx, {.watch_limit = 10});
    // The walk budget keeps its default, so the limit is reached within the call and comes back as
    // its error.
    ASSERT_TRUE(watcher);
    auto r = (*watcher)->watch(dir().string(), true);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("limit on watched folders"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("max_user_watches"), std::string::npos) << r.error();
    write_file(dir() / "after-failure.txt");
    wait_for_reports(0, 0ms);
    EXPECT_EQ(report_count(), 0u) << "a failed watch leaves nothing behind";
  }
  // Past the first moments the walk is the watcher's own; the limit is then logged.
  LogLines log;
  {
    // Without a budget the call returns before the walk meets the limit. It therefore succeeds,
    // and the log is the only place left to tell.
    auto watcher = files::build_fs_watcher(*t.ctx, {.walk_budget = 0ms, .watch_limit = 10});
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->watch(dir().string(), true));
    (*watcher)->wait_idle();
  }
  bool logged = false;
  // rfind from position 0 tests whether the line starts with the tag.
  for (const auto& l : log.lines())
    logged = logged || (l.rfind("[folder-watcher] ", 0) == 0 && l.find("limit") != std::string::npos);
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

// The kernel drops notices when its queue fills; the watcher then looks again, so no new file
// is lost and old ones are not taken for new.
TEST(FileWatcherOverflow, LostNoticesAreMadeUpByALookAgain) {
  TempDir tmp;
  fs::path dir = tmp.path() / "w";
  fs::create_directories(dir / "sub");
  write_file(dir / "old.txt");
  std::this_thread::sleep_for(1100ms);  // older than the look-again's margin

  // The handler runs while the test's own thread goes on, so the mutex guards both flags and the
  // set. All of them are declared before the watcher and so outlive it.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, errored = false;
  std::set<std::string> created;
  // The factory is a temporary and is gone after this statement, so the watcher has to work
  // without it.
  auto watcher = platform::linux_impl::InotifyWatchers().create([&](const platform::FileNotice& n) {
    std::unique_lock lock(mu);
    // While the handler waits here the watcher takes no further notices, so the kernel's queue
    // fills up. The flag stays true afterwards, and later notices pass straight through.
    cv.wait(lock, [&] { return release; });  // holds the first notice until the queue overflowed
    if (n.kind == platform::FileNoticeKind::Lost) errored = true;
    // A file whose creation notice was dropped arrives as Found, so both kinds count as seen. The
    // set takes in a path that comes both ways only once.
    if (n.kind == platform::FileNoticeKind::Created || n.kind == platform::FileNoticeKind::Found)
      created.insert(n.path);
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch(dir.string(), true));
  const int n = 20'000;  // three notices each, well past the kernel's queue of 16384
  // Even numbers go into the top folder and odd ones into "sub", so the look again has to cover
  // subfolders too.
  for (int i = 0; i < n; ++i) write_file(dir / (i % 2 ? "sub" : "") / ("f" + std::to_string(i)), "x");
  {
    // Set under the mutex, so the handler cannot miss the change between testing the flag and
    // going to sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  auto until = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    (*watcher)->wait_idle();
    {
      std::lock_guard lock(mu);
      // Ends when enough paths are in or after 30 seconds. Running out of time is not an error
      // here; the count of missing files below shows it.
      if (created.size() >= size_t(n) || std::chrono::steady_clock::now() > until) break;
    }
    // Sleeps after the lock is released, since the handler needs the mutex to add more paths.
    std::this_thread::sleep_for(20ms);
  }
  // The watcher is still alive, so the set stays locked while it is checked.
  std::lock_guard lock(mu);
  // Without an overflow the test would pass on ordinary notices and prove nothing about the look
  // again.
  EXPECT_TRUE(errored) << "the queue did overflow";
  int missing = 0;
  for (int i = 0; i < n; ++i)
    missing += !created.count((dir / (i % 2 ? "sub" : "") / ("f" + std::to_string(i))).string());
  EXPECT_EQ(missing, 0);
  EXPECT_FALSE(created.count((dir / "old.txt").string())) << "an old file is not new";
}

}  // namespace
}  // namespace nv::test
