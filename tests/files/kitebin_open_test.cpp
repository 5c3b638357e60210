/*
 * Runs the open_kitebin_file command against a scripted service and checks three things: the file
 * on disk, the JSON answer and the path handed to the opener. The KitebinOpen fixture signs in and
 * installs a recording opener. A test queues a reply with serve() and then calls open(). Replies
 * for one route are used up in the order they were queued, so each must be in place before the
 * open() it is meant for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "platform/opener.hpp"
#include "shell/download.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Records what would have been handed to the desktop; a real opener would launch programs.
class RecordingOpener : public platform::Opener {
 public:
  Result<void> open(const std::string& path) override {
    std::lock_guard lock(mutex);
    opened.push_back(path);
    return {};
  }
  // Answers InFileManager for every path, which the command reports to its caller as the action
  // "revealed".
  Result<platform::Revealed> reveal(const std::string& path) override {
    std::lock_guard lock(mutex);
    revealed.push_back(path);
    return platform::Revealed::InFileManager;
  }
  // Guards both lists while a command records into them. The tests read them without it, after the
  // command has returned its result.
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
};

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, not
// an error, so a match with non-empty text also proves that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class KitebinOpen : public testing::Test {
 protected:
  // Runs after both members are built, so the services get the address of a live opener before any
  // command starts.
  KitebinOpen() {
    t.services.opener = &opener;
    t.sign_in();
  }
  Result<Value> open(const std::string& id, const std::string& filename) {
    return t.call("open_kitebin_file", Value{{"id", id}, {"filename", filename}});
  }
  void serve(const std::string& id, Reply reply) {
    t.service->script("GET", "/desktop/kitebin/files/" + id + "/download", std::move(reply));
  }

  TestContext t;
  RecordingOpener opener;
};

TEST_F(KitebinOpen, DownloadsIntoThePrivateFolderAndOpensIt) {
  std::string bytes(3 << 20, '\0');
  // Since 7 and 256 share no factor, the pattern passes through all 256 byte values, zero
  // included, before it repeats: index 37 gives 259, stored as 3. Text handling or a stop at a
  // zero byte would therefore show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  serve("kb_1", Reply::text(200, bytes, "application/pdf"));
  // Waits behind the first reply and is what the second open() receives.
  serve("kb_1", Reply::text(200, "second copy", "application/pdf"));

  auto r = open("kb_1", "Quarterly report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  auto path = t.settings.download_dir / "kb_1" / "Quarterly_report.pdf";
  EXPECT_EQ(dump(*r), R"({"action":"opened","path":")" + path.string() + R"("})");
  EXPECT_TRUE(read_file(path) == bytes);
  // The mask drops the set-id and sticky bits, leaving the nine access bits. They must be exactly
  // 0700: full access for the owner, none for group or others.
  EXPECT_EQ(fs::status(t.settings.download_dir / "kb_1").permissions() & fs::perms::all, fs::perms::owner_all);

  auto again = open("kb_1", "Quarterly report.pdf");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *r) << "a second download replaces the copy at the same path";
  EXPECT_EQ(read_file(path), "second copy");
  EXPECT_EQ(opener.opened, (std::vector<std::string>{path.string(), path.string()}));

  auto sent = t.service->requests_to("/desktop/kitebin/files/kb_1/download");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
}

TEST_F(KitebinOpen, NamesFromOutsideStayInsideTheirFolder) {
  serve("kb_2", Reply::text(200, "x"));
  auto r = open("kb_2", "../../etc/x");
  ASSERT_TRUE(r.ok()) << r.error();
  // Slashes become underscores while dots stay, so the name is one path component and cannot climb
  // out of the kb_2 folder.
  EXPECT_EQ((*r)["path"], (t.settings.download_dir / "kb_2" / ".._.._etc_x").string());

  // A slash in the id is sent encoded and makes one folder level, never more.
  t.service->script("GET", "/desktop/kitebin/files/../b/download", Reply::text(200, "y"));
  auto nested = open("../b", "y.txt");
  ASSERT_TRUE(nested.ok()) << nested.error();
  // The id is treated more strictly than the file name: both dots and the slash turn into
  // underscores, so "../b" becomes "___b".
  EXPECT_EQ((*nested)["path"], (t.settings.download_dir / "___b" / "y.txt").string());
  auto sent = t.service->requests();
  // The reply was scripted under the decoded path, while the recorded target keeps the encoding
  // that was really sent.
  EXPECT_EQ(sent.back().target, "/desktop/kitebin/files/..%2Fb/download");
}

// A name of more than 255 bytes cannot be a file's name: it is cut, keeping its extension, so
// that a program still counts as one.
TEST_F(KitebinOpen, ALongNameIsCutToFitKeepingItsExtension) {
  // 300 letters and ".sh" make 303 bytes. Keeping the 3 bytes of the extension leaves 252 for the
  // stem, 255 in all.
  const std::string name = std::string(300, 'r') + ".sh";
  serve("kb_6", Reply::text(200, "#!/bin/sh\n"));
  auto r = open("kb_6", name);
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path path = (*r)["path"].get<std::string>();
  EXPECT_EQ(path, t.settings.download_dir / "kb_6" / (std::string(252, 'r') + ".sh"));
  EXPECT_EQ((*r)["action"], "revealed");
  EXPECT_EQ(read_file(path), "#!/bin/sh\n");
}

// The decision goes by extension and ignores case, as Install.COMMAND shows. The file is
// downloaded either way; only the last step differs.
TEST_F(KitebinOpen, FilesThatCouldRunCodeAreOnlyRevealed) {
  struct Row {
    std::string name;
    std::string action;
  } rows[] = {{"Install.COMMAND", "revealed"},
              {"Tool.app", "revealed"},
              {"setup.sh", "revealed"},
              {"report.pdf", "opened"}};
  for (const auto& row : rows) {
    serve("kb_3", Reply::text(200, "#!/bin/sh\n"));
    auto r = open("kb_3", row.name);
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
    EXPECT_EQ((*r)["action"], row.action) << row.name;
  }
  auto folder = t.settings.download_dir / "kb_3";
  // Both lists are compared whole, so a program that was also opened, or a report that was also
  // revealed, would fail here.
  EXPECT_EQ(opener.revealed,
            (std::vector<std::string>{(folder / "Install.COMMAND").string(), (folder / "Tool.app").string(),
                                      (folder / "setup.sh").string()}));
  EXPECT_EQ(opener.opened, std::vector<std::string>{(folder / "report.pdf").string()});
}

struct FailureCase {
  std::string label;
  std::string filename;
  Reply reply;
  // Only the start of the message is compared, because the rest may hold details of the transport.
  std::string error_start;
};

class KitebinOpenFailure : public KitebinOpen, public testing::WithParamInterface<FailureCase> {};

// Each case first tries a good download under the same name, then the failing one, and compares
// the folder before and after.
TEST_P(KitebinOpenFailure, KeepsAnEarlierCopyAndOpensNothing) {
  const auto& c = GetParam();
  auto earlier = t.settings.download_dir / "kb_4" / shell::sanitize_file_name(c.filename);
  serve("kb_4", Reply::text(200, "earlier copy"));
  // False for the names ".." and "", which are refused even with a good reply, so there is no
  // earlier copy to check.
  bool had_copy = open("kb_4", c.filename).ok();
  // Forgets the successful first open, so the check below sees only the failing attempt.
  opener.opened.clear();

  serve("kb_4", c.reply);
  auto r = open("kb_4", c.filename);
  ASSERT_FALSE(r.ok()) << c.label;
  EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.label << ": " << r.error();
  EXPECT_TRUE(opener.opened.empty()) << c.label;
  if (had_copy) {
    EXPECT_EQ(read_file(earlier), "earlier copy") << c.label << ": the earlier copy stays until a new one is whole";
    // One entry means just the earlier copy: a partial or temporary file left beside it would make
    // the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(earlier.parent_path()), fs::directory_iterator()), 1)
        << c.label << ": nothing of the failed download is left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KitebinOpenFailure,
    ::testing::Values(FailureCase{"status 404", "a.txt", Reply::json(404, R"({"ok":false})"),
                                  "Download failed: HTTP 404"},
                      FailureCase{"redirect", "a.txt", Reply::text(302, ""), "Download failed: HTTP 302"},
                      FailureCase{"body cut short", "a.txt",
                                  [] {
                                    Reply r = Reply::text(200, std::string(100000, 'z'));
                                    // The status is 200 and the connection closes after 5000 of
                                    // 100000 bytes, so the failure appears only while the body is
                                    // being read.
                                    r.cut = Reply::Cut::CloseMidBody;
                                    r.cut_after = 5000;
                                    return r;
                                  }(),
                                  "Read error: "},
                      FailureCase{"parent name", "..", Reply::text(200, "x"), "Write error: invalid file name \"..\""},
                      FailureCase{"empty name", "", Reply::text(200, "x"), "Write error: invalid file name \"\""}),
    NV_CASE_NAMES(label));

// The obstacles pile up and none is removed, which also fixes the order of the checks: a missing
// session is reported before a network failure, and a network failure before an unusable folder.
TEST_F(KitebinOpen, ReportsFolderNetworkAndSessionFailures) {
  // The download folder's place is taken by a file.
  fs::create_directories(t.settings.download_dir.parent_path());
  std::ofstream(t.settings.download_dir) << "not a folder";
  serve("kb_5", Reply::text(200, "x"));
  auto r = open("kb_5", "a.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Temp dir error: ", 0), 0u) << r.error();

  t.env["DESKTOP_QM_BASE_URL"] = "http://127.0.0.1:1";
  auto offline = open("kb_5", "a.txt");
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().rfind("Network error: ", 0), 0u) << offline.error();

  t.state.session_token.set(std::nullopt);
  EXPECT_EQ(open("kb_5", "a.txt").error(), "not_authenticated");
  EXPECT_TRUE(opener.opened.empty());
}

// No reply is scripted, so the id returned by the upload must lead back to the same bytes in the
// test service.
TEST_F(KitebinOpen, OpensAFileUploadedThroughTheService) {
  auto local = t.temp.path() / "notes.md";
  std::ofstream(local) << "# Notes\n";
  auto up = t.call("upload_to_kitebin", Value{{"paths", Value::array({local.string()})}});
  ASSERT_TRUE(up.ok()) << up.error();
  auto id = (*up)["uploaded"][0]["id"].get<std::string>();
  auto r = open(id, "notes.md");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file((*r)["path"].get<std::string>()), "# Notes\n");
}

}  // namespace
}  // namespace nv::test
