// Downloads and exports on a full disk and under a kill: the earlier copy stays until the new
// one is whole, and what a killed run left half-written is removed at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/opener.hpp"
#include "shell/download.hpp"
#include "shell/replacing_file.hpp"
#include "support/disk_limits.hpp"
#include "support/state_shapes.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class NullOpener : public platform::Opener {
 public:
  Result<void> open(const std::string&) override { return {}; }
  Result<platform::Revealed> reveal(const std::string&) override { return platform::Revealed::InFileManager; }
};

// One way of writing a file the user keeps: where it lands and how it is asked for.
struct Writer {
  std::string label;
  std::string command;
  fs::path (*dest)(const TestContext& t);
  Value (*args)(const TestContext& t);
  std::string route;        // what the service is asked for
  std::string write_error;  // the error text on a full disk
  friend void PrintTo(const Writer& w, std::ostream* os) { *os << w.label; }
};

fs::path kitebin_dest(const TestContext& t) { return t.settings.download_dir / "kb_1" / "report.pdf"; }
Value kitebin_args(const TestContext&) { return Value{{"id", "kb_1"}, {"filename", "report.pdf"}}; }
fs::path attachment_dest(const TestContext& t) {
  return t.settings.download_dir / "task-attachments" / "att_1" / "plan.txt";
}
Value attachment_args(const TestContext&) {
  return Value{{"taskId", "t1"}, {"attachmentId", "att_1"}, {"filename", "plan.txt"}};
}
fs::path export_dest(const TestContext& t) { return t.temp.path() / "out" / "tasks.csv"; }
Value export_args(const TestContext& t) {
  return Value{{"args", {{"format", "csv"}, {"destPath", export_dest(t).string()}}}};
}

const Writer kWriters[] = {
    {"kitebin download", "open_kitebin_file", kitebin_dest, kitebin_args, "/desktop/kitebin/files/kb_1/download",
     "Write error: File too large (os error 27)"},
    {"task attachment", "open_task_attachment", attachment_dest, attachment_args,
     "/app/tasks/t1/attachments/att_1/download", "Write error: File too large"},
    {"task export", "export_tasks", export_dest, export_args, "/app/tasks/export", "Write error: File too large"},
};

class Writes : public testing::TestWithParam<Writer> {
 protected:
  Writes() {
    t.services.opener = &opener;
    t.sign_in();
    fs::create_directories(export_dest(t).parent_path());
  }
  const Writer& w() const { return GetParam(); }
  fs::path dest() const { return w().dest(t); }
  Result<Value> run(Reply reply) {
    t.service->script("GET", w().route, std::move(reply));
    return t.call(w().command, w().args(t));
  }
  // Everything beside the destination, and the notes of temporaries under way.
  std::vector<std::string> leftovers() const {
    auto names = names_in(dest().parent_path());
    for (auto& n : names_in(shell::journal_folder(t.settings))) names.push_back("note " + n);
    return names;
  }
  TestContext t;
  NullOpener opener;
};

TEST_P(Writes, AFullDiskLeavesTheEarlierCopyWhole) {
  ASSERT_TRUE(run(Reply::text(200, "earlier copy")).ok());
  Result<Value> r = Err("not run");
  {
    FileSizeLimit room(64 * 1024);
    r = run(Reply::text(200, std::string(1 << 20, 'n')));
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), w().write_error);
  EXPECT_EQ(file_text(dest()), "earlier copy");
  EXPECT_EQ(leftovers(), std::vector<std::string>{dest().filename().string()}) << "no temporary is left";
}

TEST_P(Writes, ABodyCutShortLeavesTheEarlierCopyWhole) {
  ASSERT_TRUE(run(Reply::text(200, "earlier copy")).ok());
  Reply cut = Reply::text(200, std::string(100000, 'n'));
  cut.cut = Reply::Cut::CloseMidBody;
  cut.cut_after = 5000;
  auto r = run(cut);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Read error: ", 0), 0u) << r.error();
  EXPECT_EQ(file_text(dest()), "earlier copy");
  EXPECT_EQ(leftovers(), std::vector<std::string>{dest().filename().string()});
}

// Runs only as the child of the kill test below: the write stalls half-way, and the child is
// killed there.
TEST(WriteChild, StallsHalfWay) {
  const char* label = std::getenv("NV_WRITE_CHILD");
  if (!label) GTEST_SKIP() << "runs as a child process of Writes.AKillLeavesTheEarlierCopyAndStartCleansUp";
  const fs::path root = std::getenv("NV_WRITE_ROOT");
  for (const auto& w : kWriters) {
    if (w.label != label) continue;
    TestContext t;
    t.settings.download_dir = root / "downloads";
    t.settings.state_dir = root / "state";
    t.sign_in();
    NullOpener opener;
    t.services.opener = &opener;
    Reply stalled = Reply::text(200, std::string(1 << 20, 'n'));
    stalled.cut = Reply::Cut::StallMidBody;
    stalled.cut_after = 64 * 1024;
    t.service->script("GET", w.route, stalled);
    Value args = w.args(t);
    if (w.command == "export_tasks") args["args"]["destPath"] = (root / "out" / "tasks.csv").string();
    (void)t.call(w.command, args, 60s);
  }
}

TEST_P(Writes, AKillLeavesTheEarlierCopyAndTheNextStartCleansUp) {
  // The child writes where this test looks: the same folders.
  const fs::path root = t.temp.path();
  ASSERT_TRUE(run(Reply::text(200, "earlier copy")).ok());
  const fs::path folder = dest().parent_path();

  pid_t child = start_child_test("WriteChild.*", {"NV_WRITE_CHILD=" + w().label, "NV_WRITE_ROOT=" + root.string()});
  ASSERT_GT(child, 0);
  // Half-way: a temporary beside the destination with the first bytes in it.
  fs::path temp;
  for (auto until = std::chrono::steady_clock::now() + 20s; temp.empty() && std::chrono::steady_clock::now() < until;) {
    for (const auto& name : names_in(folder)) {
      std::error_code ec;
      if (shell::is_temporary_name(name) && fs::file_size(folder / name, ec) >= 64 * 1024) temp = folder / name;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill_child(child);
  ASSERT_FALSE(temp.empty()) << "the child did not get half-way: " << testing::PrintToString(names_in(folder));
  EXPECT_EQ(file_text(dest()), "earlier copy") << "the earlier copy stays while the new one is written";

  shell::remove_left_over_downloads(*t.ctx);
  EXPECT_FALSE(fs::exists(temp)) << "the next start removes what the kill left";
  EXPECT_EQ(file_text(dest()), "earlier copy");
  EXPECT_EQ(leftovers(), std::vector<std::string>{dest().filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Table, Writes, testing::ValuesIn(kWriters), NV_CASE_NAMES(label));

TEST(LeftOverTemporaries, OnlyThoseNobodyWritesGo) {
  TempDir dir;
  const fs::path dest = dir.path() / "a.csv";
  shell::ReplacingFile writing(dest, dir.path() / "notes");
  ASSERT_EQ(writing.open(), 0);
  // A file that only looks like a temporary's name is left alone when it is not one: no digits.
  std::ofstream(dir.path() / ".a.csv.part") << "mine";
  std::ofstream(dir.path() / ".a.csv.0123456789abcdef.part") << "left by a kill";

  EXPECT_EQ(shell::remove_left_over_temporaries(dir.path(), 0), 1u);
  EXPECT_EQ(shell::remove_journaled_temporaries(dir.path() / "notes"), 0u) << "still being written";
  auto names = names_in(dir.path());
  EXPECT_EQ(names.size(), 3u) << testing::PrintToString(names);  // ".a.csv.part", the live temporary, notes
  EXPECT_TRUE(fs::exists(dir.path() / ".a.csv.part"));
  ASSERT_EQ(writing.commit(), 0);
  EXPECT_TRUE(names_in(dir.path() / "notes").empty()) << "a committed file's note goes with it";
}

TEST(LeftOverTemporaries, ANoteNamesOnlyItsOwnTemporary) {
  TempDir dir;
  const fs::path victim = dir.path() / "keep.txt";
  std::ofstream(victim) << "keep";
  fs::create_directories(dir.path() / "notes");
  std::ofstream(dir.path() / "notes" / "0123456789abcdef") << victim.string();
  // A temporary's name, but not the one this note was made for.
  const fs::path other = dir.path() / ".x.0123456789abcdef.part";
  std::ofstream(other) << "another run's";
  std::ofstream(dir.path() / "notes" / "fedcba9876543210") << other.string();
  EXPECT_EQ(shell::remove_journaled_temporaries(dir.path() / "notes"), 0u);
  EXPECT_EQ(file_text(victim), "keep");
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(names_in(dir.path() / "notes").empty()) << "notes of nothing go";
}

}  // namespace
}  // namespace nv::test
