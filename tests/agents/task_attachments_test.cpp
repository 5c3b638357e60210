/*
 * Checks what `open_task_attachment` does with a downloaded attachment: where the bytes land, how
 * ids and file names are cleaned, and what the desktop is asked to do with the result. Each
 * fixture test scripts a reply on the fake service, calls the command, then compares the answer,
 * the files on disk, the requests seen and the calls the opener recorded. Those four views
 * together show that a refusal or failure had no side effect. Replies must be scripted before the
 * command runs, and the fixture signs in first because the command needs a session.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "platform/opener.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Records what would have been handed to the desktop; a real opener would launch programs.
class RecordingOpener : public platform::Opener {
 public:
  Result<void> open(const std::string& path) override {
    // The opener may be called from another thread than the test's, so the push is locked. The
    // tests read the lists without the lock, which is sound only once the command has answered.
    std::lock_guard lock(mutex);
    opened.push_back(path);
    return {};
  }
  Result<platform::Revealed> reveal(const std::string& path) override {
    std::lock_guard lock(mutex);
    revealed.push_back(path);
    return platform::Revealed::InFileManager;
  }
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
};

// A file that is missing or can't be opened reads as an empty string, so a comparison with
// non-empty text also proves that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class TaskAttachment : public testing::Test {
 protected:
  // Both members are already built when this body runs, so the address of `opener` is valid. From
  // then on every `open` in a test is recorded instead of reaching the desktop.
  TaskAttachment() {
    t.services.opener = &opener;
    t.sign_in();
  }
  Result<Value> open(const std::string& task, const std::string& attachment, const std::string& filename) {
    return t.call("open_task_attachment",
                  Value{{"taskId", task}, {"attachmentId", attachment}, {"filename", filename}});
  }
  fs::path attachments_dir() const { return t.settings.download_dir / "task-attachments"; }

  TestContext t;
  RecordingOpener opener;
};

TEST_F(TaskAttachment, DownloadsIntoThePrivateFolderAndOpensIt) {
  t.service->script("GET", "/app/tasks/t1/attachments/att-1/download", Reply::text(200, "quarterly numbers"));
  auto r = open("t1", "att-1", "report.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  auto path = attachments_dir() / "att-1" / "report.txt";
  // Comparing the dumped text also fixes the key order and rules out extra keys. The path is
  // pasted in unescaped, so it must hold no character that JSON would escape.
  EXPECT_EQ(dump(*r), R"({"action":"opened","path":")" + path.string() + R"("})");
  EXPECT_EQ(read_file(path), "quarterly numbers");
  EXPECT_EQ(opener.opened, std::vector<std::string>{path.string()});
  EXPECT_TRUE(opener.revealed.empty());
  struct stat st {};
  ASSERT_EQ(stat(attachments_dir().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the nine permission bits; 0700 means that group
  // and others have no access at all.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer test-token");
}

struct NameCase {
  std::string label;
  std::string filename;
  // The last path component expected on disk after cleaning.
  std::string written_as;
  std::string action;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class AttachmentNames : public TaskAttachment, public testing::WithParamInterface<NameCase> {};

TEST_P(AttachmentNames, AreCleanedAndOpenedOrRevealed) {
  const auto& c = GetParam();
  // All cases serve the same shell script text, so the choice between opening and revealing can
  // come only from the file name: `notes.json` with this body is still opened.
  t.service->script("GET", "/app/tasks/t1/attachments/a1/download", Reply::text(200, "#!/bin/sh\necho hi\n"));
  auto r = open("t1", "a1", c.filename);
  ASSERT_TRUE(r.ok()) << r.error();
  auto path = (attachments_dir() / "a1" / c.written_as).string();
  EXPECT_EQ((*r)["action"], c.action);
  EXPECT_EQ((*r)["path"], path);
  EXPECT_TRUE(fs::exists(path));
  if (c.action == "revealed") {
    EXPECT_EQ(opener.revealed, std::vector<std::string>{path});
    EXPECT_TRUE(opener.opened.empty()) << "a file that could run code is never opened";
  } else {
    EXPECT_EQ(opener.opened, std::vector<std::string>{path});
    EXPECT_TRUE(opener.revealed.empty());
  }
}

// Separators, spaces and characters such as `:` and `?` each become one underscore, while dots and
// non-Latin letters stay. `a/b\c:d?.txt` gives `a_b_c_d_.txt`, and `../../x.txt` gives
// `.._.._x.txt`, a single component that can't climb out of the folder. The extension check
// ignores case, as `Setup.PKG` shows, and compares the whole extension, so `.json` isn't taken for
// `.js`.
INSTANTIATE_TEST_SUITE_P(Names, AttachmentNames,
                         testing::Values(NameCase{"command file", "install.command", "install.command", "revealed"},
                                         NameCase{"upper case package", "Setup.PKG", "Setup.PKG", "revealed"},
                                         NameCase{"shell script", "run me.sh", "run_me.sh", "revealed"},
                                         NameCase{"json is not js", "notes.json", "notes.json", "opened"},
                                         NameCase{"path separators", "a/b\\c:d?.txt", "a_b_c_d_.txt", "opened"},
                                         NameCase{"parent step", "../../x.txt", ".._.._x.txt", "opened"},
                                         NameCase{"other scripts", "Отчёт 報告.pdf", "Отчёт_報告.pdf", "opened"}),
                         NV_CASE_NAMES(label));

struct IdCase {
  std::string label;
  std::string task;
  std::string attachment;
  std::string request_target;  // empty: refused before any request
  std::string folder;          // below task-attachments
  friend void PrintTo(const IdCase& c, std::ostream* os) { *os << c.label; }
};

class AttachmentIds : public TaskAttachment, public testing::WithParamInterface<IdCase> {};

TEST_P(AttachmentIds, StayOneSegmentAndOneFolder) {
  const auto& c = GetParam();
  // The reply is scripted under the raw ids although the request is expected to carry them
  // percent-encoded, so the slash case relies on the fake service matching the decoded path.
  t.service->script_always("GET", "/app/tasks/" + c.task + "/attachments/" + c.attachment + "/download",
                           Reply::text(200, "data"));
  auto r = open(c.task, c.attachment, "f.txt");
  auto reqs = t.service->requests();
  if (c.request_target.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("cannot be used as an id"), std::string::npos) << r.error();
    EXPECT_TRUE(reqs.empty());
    // A bad id must be refused before the disk is touched as well, so not even the parent folder
    // may appear.
    EXPECT_FALSE(fs::exists(attachments_dir()));
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, c.request_target);
  auto expected = c.folder.empty() ? attachments_dir() / "f.txt" : attachments_dir() / c.folder / "f.txt";
  EXPECT_EQ((*r)["path"], expected.string());
  EXPECT_EQ(read_file(expected), "data");
}

// The id is treated differently in the two places. In the URL `a/b` becomes `a%2Fb` and `task.42`
// stays as it is; as a folder name they become `a_b` and `task_42`, so dots are replaced here
// though they survive in file names. An id that is empty or consists of just one or two dots is
// refused, for the task and the attachment alike.
INSTANTIATE_TEST_SUITE_P(
    Ids, AttachmentIds,
    testing::Values(IdCase{"slash in attachment", "t1", "a/b", "/app/tasks/t1/attachments/a%2Fb/download", "a_b"},
                    IdCase{"dots inside", "t.1", "task.42", "/app/tasks/t.1/attachments/task.42/download", "task_42"},
                    IdCase{"empty attachment", "t1", "", "", ""}, IdCase{"empty task", "", "a1", "", ""},
                    IdCase{"task dot", ".", "a1", "", ""}, IdCase{"task dot dot", "..", "a1", "", ""},
                    IdCase{"attachment dot", "t1", ".", "", ""}, IdCase{"attachment dot dot", "t1", "..", "", ""}),
    NV_CASE_NAMES(label));

// The local path is built from the attachment id and file name alone, so the same attachment id
// under two tasks shares one file and the later download replaces the earlier content.
TEST_F(TaskAttachment, TheTaskIdTakesNoPartInTheLocalPath) {
  t.service->script("GET", "/app/tasks/t1/attachments/same/download", Reply::text(200, "first"));
  t.service->script("GET", "/app/tasks/t2/attachments/same/download", Reply::text(200, "second"));
  auto a = open("t1", "same", "f.txt");
  auto b = open("t2", "same", "f.txt");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ((*a)["path"], (*b)["path"]);
  EXPECT_EQ(read_file((*b)["path"].get<std::string>()), "second");
}

struct FailureCase {
  std::string label;
  Reply reply;
  std::string filename;
  std::string error_start;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }
};

class AttachmentFailures : public TaskAttachment, public testing::WithParamInterface<FailureCase> {};

TEST_P(AttachmentFailures, LeaveNoFileAndOpenNothing) {
  const auto& c = GetParam();
  // Must stay well below the 3000 ms that `late_head` waits, or that case would succeed.
  t.settings.timeouts.download = std::chrono::milliseconds(1000);  // room for a loaded machine
  t.service->script("GET", "/app/tasks/t1/attachments/a1/download", c.reply);
  auto r = open("t1", "a1", c.filename);
  ASSERT_FALSE(r.ok());
  // `rfind` with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message may vary.
  EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  auto folder = attachments_dir() / "a1";
  // The folder may have been made before the failure, so an empty one is accepted as well as none.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "nothing is left in " << folder;
  EXPECT_TRUE(opener.opened.empty() && opener.revealed.empty());
}

// Announces 4096 bytes but stops after 1000, so the command has already received part of the body
// when the failure comes.
Reply cut(Reply::Cut how) {
  Reply r = Reply::text(200, std::string(4096, 'x'));
  r.cut = how;
  r.cut_after = 1000;
  return r;
}
Reply late_head() {
  Reply r = Reply::text(200, "late");
  r.delay_head = std::chrono::milliseconds(3000);
  return r;
}

// The last three cases get a complete 200 reply, so their write error is due to the name alone.
INSTANTIATE_TEST_SUITE_P(
    Failures, AttachmentFailures,
    testing::Values(
        FailureCase{"status 404", Reply::json(404, R"({"error":"gone"})"), "f.txt", "Download failed: HTTP 404"},
        FailureCase{"connection closed mid body", cut(Reply::Cut::CloseMidBody), "f.txt", "Read error: "},
        FailureCase{"body stalls past the time-out", cut(Reply::Cut::StallMidBody), "f.txt", "Read error: "},
        FailureCase{"no head within the time-out", late_head(), "f.txt", "Network error: "},
        FailureCase{"name cleans to nothing", Reply::text(200, "x"), "", "Write error: "},
        FailureCase{"name is a dot", Reply::text(200, "x"), ".", "Write error: "},
        FailureCase{"name is two dots", Reply::text(200, "x"), "..", "Write error: "}),
    NV_CASE_NAMES(label));

// Stricter than the table above, which tolerates an empty folder: an error status must be noticed
// before any folder is made.
TEST_F(TaskAttachment, A404CreatesNoFolder) {
  t.service->script("GET", "/app/tasks/t1/attachments/a1/download", Reply::json(404, "{}"));
  ASSERT_FALSE(open("t1", "a1", "f.txt").ok());
  EXPECT_FALSE(fs::exists(attachments_dir()));
}

TEST_F(TaskAttachment, AnEmptyBodyWritesAnEmptyFileAndOpensIt) {
  t.service->script("GET", "/app/tasks/t1/attachments/a1/download", Reply::text(200, ""));
  auto r = open("t1", "a1", "empty.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(fs::file_size((*r)["path"].get<std::string>()), 0u);
  EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(TaskAttachment, ALargeBodyArrivesWhole) {
  std::string body(8 << 20, '\0');
  // The pattern repeats every 251 bytes, a prime, so a dropped, repeated or swapped block of a
  // power-of-two size changes the content. The body is 8 MiB.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  t.service->script("GET", "/app/tasks/t1/attachments/big/download",
                    Reply::text(200, body, "application/octet-stream"));
  auto r = open("t1", "big", "big.bin");
  ASSERT_TRUE(r.ok()) << r.error();
  // A plain comparison in `EXPECT_TRUE` keeps a failure from printing both 8 MiB strings.
  EXPECT_TRUE(read_file((*r)["path"].get<std::string>()) == body);
}

TEST_F(TaskAttachment, RefusesAFolderPlantedAsALink) {
  fs::create_directories(t.settings.download_dir / "elsewhere");
  // Fixes the download folder at 0700 whatever the umask, so the link is what the command has to
  // object to.
  fs::permissions(t.settings.download_dir, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(t.settings.download_dir / "elsewhere", attachments_dir());
  t.service->script("GET", "/app/tasks/t1/attachments/a1/download", Reply::text(200, "x"));
  auto r = open("t1", "a1", "f.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Temp dir error: ", 0), 0u) << r.error();
  // The link's target must stay empty, which shows that nothing was written through it.
  EXPECT_TRUE(fs::is_empty(t.settings.download_dir / "elsewhere"));
}

TEST_F(TaskAttachment, FromTheSampleService) {
  // This test needs the service with sample data, so it builds its own context. The service is
  // replaced first, then the environment is given the new address, and only then does the sign-in
  // follow.
  TestContext seeded(false);
  seeded.service = std::make_unique<FakeService>(true);
  seeded.env["DESKTOP_QM_BASE_URL"] = seeded.service->base_url();
  seeded.services.opener = &opener;
  seeded.sign_in();
  auto r = seeded.call("open_task_attachment",
                       Value{{"taskId", "7K3M-P2QX"}, {"attachmentId", "task-att-1"}, {"filename", "outline.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file((*r)["path"].get<std::string>()).rfind("Quarterly report outline", 0), 0u);
}

// A plain `TEST`, because the fixture's constructor would sign in.
TEST(TaskAttachmentSession, WithoutSessionSendsNothing) {
  TestContext t;
  auto r = t.call("open_task_attachment", Value{{"taskId", "t"}, {"attachmentId", "a"}, {"filename", "f"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not_authenticated");
  EXPECT_TRUE(t.service->requests().empty());
}

}  // namespace
}  // namespace nv::test
