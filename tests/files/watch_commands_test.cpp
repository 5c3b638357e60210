// The watched-folder commands and the start-up restore, with the saved list in a temp home.
#include <sys/resource.h>
#include <unistd.h>

#include "files/restore.hpp"
#include "files/watch_state.hpp"
#include "files/watched_folder.hpp"
#include "support/disk_limits.hpp"
#include "watch_fixture.hpp"

namespace nv::test {
namespace {

using files::WatchedFolder;

// A step of the command sequence. "@" in a path or a text stands for the temp home.
struct Step {
  // Any text but "watch" and "unwatch" makes the runner call get_watched_folders, and "get" also
  // selects how the answer is compared.
  const char* command;  // "watch", "unwatch" or "get"
  const char* path;
  bool recursive;
  const char* answer;  // the text or, for "get", the paths joined by ","
  // When false, the answer above is compared with the error text instead of the returned value.
  bool ok;
  // nullptr and "[]" are different outcomes: no file before the first successful watch, an empty
  // list once the last folder is let go.
  const char* saved;  // the file afterwards; nullptr: not there
  bool watcher;       // whether a watcher exists afterwards
};

// The search starts over after each replacement, so the loop ends only if home itself has no "@".
std::string expand(std::string s, const std::string& home) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, home);
  return s;
}

class WatchCommands : public WatchFixture {};

// The rows run in order on one state, so each expected list builds on the rows before it. Watching
// A again with recursive false keeps the saved true, and "a/b" and "a/b/" count as two entries
// because paths are told apart by their text.
TEST_F(WatchCommands, SequenceKeepsListFileAndWatcherInStep) {
  // "missing" and "never" are left out on purpose: watching a path that does not exist fails,
  // while unwatching a folder that was not watched succeeds and leaves the list alone.
  for (const char* d : {"A", "B", "C", "a/b"}) fs::create_directories(*t.settings.home / d);
  const std::vector<Step> steps = {
      {"get", "", false, "", true, nullptr, false},
      {"watch", "@/missing", true, "Path does not exist: @/missing", false, nullptr, false},
      {"watch", "@/A", true, "Now watching: @/A", true, R"([{"path":"@/A","recursive":true}])", true},
      {"watch", "@/A", false, "Already watching: @/A", true, R"([{"path":"@/A","recursive":true}])", true},
      {"watch", "@/B", false, "Now watching: @/B", true,
       R"([{"path":"@/A","recursive":true},{"path":"@/B","recursive":false}])", true},
      {"watch", "@/C", true, "Now watching: @/C", true,
       R"([{"path":"@/A","recursive":true},{"path":"@/B","recursive":false},{"path":"@/C","recursive":true}])", true},
      {"unwatch", "@/B", false, "Stopped watching: @/B", true,
       R"([{"path":"@/A","recursive":true},{"path":"@/C","recursive":true}])", true},
      {"get", "", false, "@/A,@/C", true, R"([{"path":"@/A","recursive":true},{"path":"@/C","recursive":true}])", true},
      {"unwatch", "@/never", false, "Stopped watching: @/never", true,
       R"([{"path":"@/A","recursive":true},{"path":"@/C","recursive":true}])", true},
      {"unwatch", "@/A", false, "Stopped watching: @/A", true, R"([{"path":"@/C","recursive":true}])", true},
      {"unwatch", "@/C", false, "Stopped watching: @/C", true, "[]", false},
      {"unwatch", "@/C", false, "Stopped watching: @/C", true, "[]", false},
      {"watch", "@/a/b", true, "Now watching: @/a/b", true, R"([{"path":"@/a/b","recursive":true}])", true},
      {"watch", "@/a/b/", false, "Now watching: @/a/b/", true,
       R"([{"path":"@/a/b","recursive":true},{"path":"@/a/b/","recursive":false}])", true},
      {"get", "", false, "@/a/b,@/a/b/", true,
       R"([{"path":"@/a/b","recursive":true},{"path":"@/a/b/","recursive":false}])", true},
  };
  const std::string home = t.settings.home->string();
  int i = 0;
  for (const auto& s : steps) {
    // The counter starts at 0, so "step 3" in a failure is the fourth row of the table.
    SCOPED_TRACE("step " + std::to_string(i++) + ": " + s.command + " " + expand(s.path, home));
    std::string path = expand(s.path, home);
    Result<Value> r = std::string(s.command) == "watch"     ? watch(path, s.recursive)
                      : std::string(s.command) == "unwatch" ? unwatch(path)
                                                            : t.call("get_watched_folders");
    // This has to stop the test, because the "get" branch below dereferences the result, and a
    // wrong step would also throw off the rows after it.
    ASSERT_EQ(r.ok(), s.ok) << (r ? dump(*r) : r.error());
    if (std::string(s.command) == "get") {
      std::string joined;
      // The comma goes before each path but the first, so A and C give "@/A,@/C" and an empty list
      // gives the "" of the first row.
      for (const auto& p : *r) joined += (joined.empty() ? "" : ",") + p.get<std::string>();
      EXPECT_EQ(joined, expand(s.answer, home));
    } else {
      EXPECT_EQ(r ? r->get<std::string>() : r.error(), expand(s.answer, home));
    }
    if (s.saved) {
      EXPECT_EQ(slurp(persist_file()), expand(s.saved, home));
    } else EXPECT_FALSE(fs::exists(persist_file()));
    // The watcher goes with the last folder and comes back with the next watch: after "@/C" is
    // unwatched it is null, after "@/a/b" is watched it exists again.
    EXPECT_EQ(files::watch_state(*t.ctx).watcher.value != nullptr, s.watcher);
  }
}

// The error texts are compared whole, so a change of wording in the argument checks fails here.
// The last case shows that the fields are also accepted by position, path first and then
// recursive.
TEST_F(WatchCommands, ArgumentsAreCheckedBeforeAnything) {
  struct Case {
    const char* label;
    const char* args;
    const char* error;  // nullptr: accepted
  };
  // The folder has to exist, or the accepted case would fail with "Path does not exist".
  fs::create_directories(dir());
  const std::string d = dir().string();
  for (const auto& c : {
           Case{"missing req", R"({})",
                "invalid args `req` for command `watch_folder`: command watch_folder missing required key req"},
           Case{"missing recursive", R"({"req":{"path":"@"}})",
                "invalid args `req` for command `watch_folder`: missing field `recursive`"},
           Case{"ill-typed recursive", R"({"req":{"path":"@","recursive":1}})",
                "invalid args `req` for command `watch_folder`: invalid type: integer `1`, expected a boolean"},
           Case{"array form", R"({"req":["@",true]})", nullptr},
       }) {
    std::string text = c.args;
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, d);
    // The parse result is dereferenced unchecked, so each args text must be valid JSON once the
    // folder is filled in. The path goes in without escaping and must hold no quote or backslash.
    auto r = t.call("watch_folder", *parse_strict(text));
    if (c.error) {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error(), c.error) << c.label;
    } else {
      EXPECT_TRUE(r) << c.label << ": " << r.error();
    }
  }
}

TEST_F(WatchCommands, WatchedFolderReportsAndUnwatchedStops) {
  ASSERT_TRUE(watch(dir().string()));
  write_file(dir() / "Report.PDF");
  wait_for_reports(1);
  // Stops here when nothing was reported, since the next line takes the first event without
  // looking.
  ASSERT_EQ(report_count(), 1u);
  auto ev = t.app.events_named(files::kFileDetectedEvent)[0].second;
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(dump(ev), R"({"filename":"Report.PDF","path":")" + (dir() / "Report.PDF").string() + "\"}");
  ASSERT_TRUE(unwatch(dir().string()));
  write_file(dir() / "later.pdf");
  // Counting straight after the write would pass even if a report were still on its way.
  settle_out();
  EXPECT_EQ(report_count(), 1u);
}

// On a full disk the list stays as the file is: a folder the file could not take is not watched
// (it would be gone at the next start), and one it could not let go of is still watched.
TEST_F(WatchCommands, WhatTheFileCannotKeepFailsTheCommandAndChangesNothing) {
  const fs::path a = *t.settings.home / "A", b = *t.settings.home / "B";
  fs::create_directories(a);
  fs::create_directories(b);
  ASSERT_TRUE(watch(a.string()));
  const std::string saved = slurp(persist_file());
  // Error 27 is EFBIG on Linux, which a write past the process's file size limit gives. It takes
  // the place of a full disk here.
  const std::string full =
      "Failed to persist watched folders: cannot write " + persist_file().string() + ": File too large (os error 27)";
  // Declared outside the block so that the results can be checked after the limit is gone.
  Result<Value> added = Err(""), removed = Err("");
  {
    // Covers both commands and ends with the block, before anything else is written.
    FileSizeLimit room(1);
    added = watch(b.string());
    removed = unwatch(a.string());
  }
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), full);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), full);
  EXPECT_EQ(dump(*t.call("get_watched_folders")), dump(Value::array({a.string()})));
  EXPECT_EQ(slurp(persist_file()), saved);

  // The folder that must stay silent is written first, so a report from it has had at least as
  // long to arrive as the one waited for. The exact map then shows any extra path.
  write_file(b / "not-watched.txt");
  write_file(a / "still-watched.txt");
  wait_for_reports(1);
  EXPECT_EQ(reported(), (std::map<std::string, int>{{(a / "still-watched.txt").string(), 1}}));
}

TEST_F(WatchCommands, NoHomeFolderWatchesWithoutSaving) {
  // Both paths are taken while the home is still set, and the checks below use these copies.
  const fs::path folder = dir(), file = persist_file();
  t.settings.home.reset();
  ASSERT_TRUE(watch(folder.string()));
  EXPECT_FALSE(fs::exists(file));
  write_file(folder / "x.txt");
  wait_for_reports(1);
  EXPECT_EQ(report_count(), 1u);
}

// The start-up restore, with the list as `main` loaded it.
struct RestoreCase {
  const char* label;
  // A folder marked false is put in the saved list but not created on disk.
  std::vector<std::pair<const char*, bool>> saved;  // folder under the home, exists
  std::vector<const char*> kept;
  // When false, the test expects the list in memory and the file to be just as they were saved.
  bool rewritten;
  // Also true for "all gone", which ends with a watcher and no folders, whereas "nothing saved"
  // makes no watcher at all.
  bool watcher;
};

class WatchRestore : public WatchFixture, public ::testing::WithParamInterface<RestoreCase> {};

// Writes the saved list, loads it into the state and restores, then compares the state, the file
// and what is really watched. For "first one gone", A is dropped, the file is rewritten with B
// alone and one new file gives one report.
TEST_P(WatchRestore, KeepsTheFoldersThatStillExist) {
  const auto& c = GetParam();
  const auto home = *t.settings.home;
  std::vector<WatchedFolder> saved;
  for (auto [name, exists] : c.saved) {
    if (exists) fs::create_directories(home / name);
    saved.push_back({(home / name).string(), true});
  }
  // Saved with spaces: a rewrite shows as the compact form.
  Value arr = Value::array();
  for (const auto& f : saved) arr.push_back(Value(f));
  fs::create_directories(persist_file().parent_path());
  const std::string original = arr.dump(1);
  write_file(persist_file(), original);
  // The restore works on the folders already in the state, so loading them comes first.
  files::watch_state(*t.ctx).folders.set(files::load_watched_folders(persist_file()));

  files::restore_watched_folders(*t.ctx);

  std::vector<WatchedFolder> kept;
  for (auto name : c.kept) kept.push_back({(home / name).string(), true});
  EXPECT_EQ(files::watch_state(*t.ctx).folders.get(), c.rewritten ? kept : saved);
  EXPECT_EQ(files::watch_state(*t.ctx).watcher.value != nullptr, c.watcher);
  if (c.rewritten) {
    Value want = Value::array();
    for (const auto& f : kept) want.push_back(Value(f));
    EXPECT_EQ(slurp(persist_file()), dump(want));
  } else {
    EXPECT_EQ(slurp(persist_file()), original);
  }
  // One new file in each kept folder, so the number of reports equals the number of folders really
  // watched.
  for (auto name : c.kept) write_file(home / name / "new.txt");
  wait_for_reports(c.kept.size());
  EXPECT_EQ(report_count(), c.kept.size()) << "the kept folders are watched";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchRestore,
    ::testing::Values(RestoreCase{"nothing saved", {}, {}, false, false},
                      RestoreCase{"all there", {{"A", true}, {"B", true}}, {"A", "B"}, false, true},
                      RestoreCase{"first one gone", {{"A", false}, {"B", true}}, {"B"}, true, true},
                      RestoreCase{"all gone", {{"A", false}, {"B", false}}, {}, true, true}),
    NV_CASE_NAMES(label));

// This test has no parameter although its fixture takes one, so GetParam must not be called here.
TEST_F(WatchRestore, NoWatcherMeansNothingRestored) {
  fs::create_directories(dir());
  // Set in memory only, so a list file at the end could only come from the restore.
  files::watch_state(*t.ctx).folders.set({{dir().string(), true}});
  // Out of file descriptors: the file-event service cannot start.
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  // Only the soft limit is lowered, which keeps the loop below short and lets the old value be set
  // again without privileges.
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  // Duplicates standard input until no descriptor is left. Descriptor 0 must be open, or the loop
  // ends at once with nothing used up.
  for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);
  files::restore_watched_folders(*t.ctx);
  // Descriptors and limit are given back before the checks, since the rest of the test needs to
  // open files again.
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(files::watch_state(*t.ctx).watcher.value, nullptr);
  // The folder stays in the list although nothing watches it, so the failed start does not cost
  // the user the saved entry.
  EXPECT_EQ(files::watch_state(*t.ctx).folders.get(), (std::vector<WatchedFolder>{{dir().string(), true}}));
  EXPECT_FALSE(fs::exists(persist_file()));

  // A later watch makes a watcher and watches only its own folder.
  fs::create_directories(*t.settings.home / "Other");
  ASSERT_TRUE(watch((*t.settings.home / "Other").string()));
  EXPECT_NE(files::watch_state(*t.ctx).watcher.value, nullptr);
}

}  // namespace
}  // namespace nv::test
