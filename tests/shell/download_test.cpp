/*
 * Exercises the download helpers in three stages: the pure name functions run over value tables,
 * the folder and file functions run on a real directory tree, and the open-or-reveal step runs
 * against real processes. For that last step a test builds an XdgOpener from a program path inside
 * its temporary directory and the address of a private bus, then stores its address in
 * t.services.opener before calling the helper. Results are read back from outside the helper where
 * possible: the script's log, the URIs a fake file manager received, file modes and file contents.
 * Error texts are compared too, so a change of wording in the helpers shows up here.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/opener.hpp"
#include "shell/download.hpp"
#include "support/fake_bus_object.hpp"
#include "support/private_bus.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using shell::sanitize_file_name;
using shell::sanitize_path_id;

// One input goes through both functions. In the table the two results differ only in how a dot is
// treated: a path id turns it into an underscore, a file name keeps it, so "task.42" becomes
// "task_42" and "task.42".
struct CleanCase {
  std::string label;
  std::string input;
  std::string path_id;
  std::string file_name;
};

class Cleaners : public testing::TestWithParam<CleanCase> {};

TEST_P(Cleaners, KeepLettersAndDigitsOfAnyScript) {
  const auto& c = GetParam();
  EXPECT_EQ(sanitize_path_id(c.input), c.path_id);
  EXPECT_EQ(sanitize_file_name(c.input), c.file_name);
}

// Each rejected character costs one underscore however many bytes it has: the four-byte emoji and
// the two-byte combining accent both become a single "_", and so does a lone invalid byte. Nothing
// is merged, so "?." gives "__" in a path id. The invalid-byte input is split into two literals
// because a hex escape takes every hex digit that follows and would swallow the "b".
INSTANTIATE_TEST_SUITE_P(
    Table, Cleaners,
    testing::Values(
        CleanCase{"separators and wildcards", "a/b\\c:d?.txt", "a_b_c_d__txt", "a_b_c_d_.txt"},
        CleanCase{"parent reference", "../x", "___x", ".._x"}, CleanCase{"dotted id", "task.42", "task_42", "task.42"},
        CleanCase{"dash and underscore", "a-b_c", "a-b_c", "a-b_c"},
        CleanCase{"accented latin", "Résumé", "Résumé", "Résumé"}, CleanCase{"cyrillic", "Отчёт", "Отчёт", "Отчёт"},
        CleanCase{"chinese", "報告", "報告", "報告"}, CleanCase{"arabic-indic digit", "٣", "٣", "٣"},
        CleanCase{"combining accent", "e\u0301", "e_", "e_"}, CleanCase{"space tab", "a b\tc", "a_b_c", "a_b_c"},
        CleanCase{"right-to-left override", "x\u202Egpj.exe", "x_gpj_exe", "x_gpj.exe"},
        CleanCase{"emoji", "\xF0\x9F\x98\x80", "_", "_"},
        CleanCase{"first non-ascii that passes", "\u00AA\u00B2", "\u00AA\u00B2", "\u00AA\u00B2"},
        CleanCase{"latin-1 range that fails", "\u0080\u00A9\u00A0", "___", "___"},
        CleanCase{"invalid utf-8 byte",
                  "a\xFF"
                  "b",
                  "a_b", "a_b"},
        CleanCase{"empty", "", "", ""}),
    NV_CASE_NAMES(label));

struct NameCase {
  std::string name;
  bool executable;
};

class ExecutableNames : public testing::TestWithParam<NameCase> {};

// Only the name is passed in, so the answer cannot depend on the file's content or its mode bits.
TEST_P(ExecutableNames, MatchTheLowerCasedEnding) {
  EXPECT_EQ(shell::is_executable_name(GetParam().name), GetParam().executable);
}

// The dot is part of the match: ".app" counts while "app", "myapp" and "debian" do not. Upper-case
// endings match as well, also behind a stem with non-ASCII letters, and only the last ending
// matters, so "archive.tar.gz" is judged by its tail.
INSTANTIATE_TEST_SUITE_P(Table, ExecutableNames,
                         testing::Values(NameCase{"Setup.PKG", true}, NameCase{"notes.json", false},
                                         NameCase{".app", true}, NameCase{"app", false}, NameCase{"myapp", false},
                                         NameCase{"archive.tar.gz", false}, NameCase{"report.pdf", false},
                                         NameCase{"x.jar", true}, NameCase{"tool.AppImage", true},
                                         NameCase{"launcher.desktop", true}, NameCase{"pkg.deb", true},
                                         NameCase{"pkg.rpm", true}, NameCase{"app.flatpakref", true},
                                         NameCase{"install.run", true}, NameCase{"RUN.BAT", true},
                                         NameCase{"ÉTÉ.SH", true}, NameCase{"debian", false}, NameCase{"", false}),
                         NV_CASE_NAMES(name));

struct FitCase {
  std::string label;
  std::string name;
  std::string fitted;
};

class FittedNames : public testing::TestWithParam<FitCase> {};

// The limit of 255 is in bytes, which is what size() counts and what Linux file systems commonly
// allow for one name, so text outside ASCII reaches it with fewer characters.
TEST_P(FittedNames, FitTheNameLimitKeepingTheExtension) {
  const auto& c = GetParam();
  auto got = shell::fit_file_name(c.name);
  EXPECT_EQ(got, c.fitted);
  EXPECT_LE(got.size(), 255u);
}

const std::string kHan = "\xE5\xA0\xB1";  // 報, three bytes
// The fill constructor of std::string repeats a single char, which cannot express a character of
// three bytes, hence this loop.
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The stem gives way to the extension: 255 minus 4 bytes for ".pdf" leaves 251, and minus 3 for
// ".sh" leaves 252. With three-byte characters 251 bytes hold 83 whole ones (249 bytes), so that
// result is 253 bytes long rather than 255. A 40-character ending is not kept as an extension; the
// 291-byte name is simply cut at 255, which leaves 250 + 1 + 4.
INSTANTIATE_TEST_SUITE_P(
    Table, FittedNames,
    testing::Values(FitCase{"fits already", std::string(251, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
                    FitCase{"long stem", std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
                    FitCase{"a program stays one", std::string(300, 'x') + ".sh", std::string(252, 'x') + ".sh"},
                    FitCase{"never half a character", times(kHan, 100) + ".txt", times(kHan, 83) + ".txt"},
                    FitCase{"no extension", std::string(300, 'a'), std::string(255, 'a')},
                    FitCase{"an ending too long to be one", std::string(250, 'a') + "." + std::string(40, 'b'),
                            std::string(250, 'a') + "." + std::string(4, 'b')}),
    NV_CASE_NAMES(label));

// A stand-in for xdg-open: a real program that appends its arguments to a log file.
struct RecordingOpener {
  // The log path is written into the script inside single quotes, so the directory must not
  // contain a single quote itself.
  explicit RecordingOpener(const fs::path& dir) : log(dir / "opened.log"), program(dir / "fake-open") {
    // The stream is a temporary and closes at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing. The script prints one
    // argument per line, so a path with spaces stays on one line and a second argument would be
    // visible.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
    // A file made by ofstream has no execute bit, so without this step the program could not be
    // started.
    fs::permissions(program, fs::perms::owner_all);
  }
  // The script runs in its own process, so its output may arrive after the helper has returned.
  // This polls for up to about two seconds (200 rounds of 10 ms) and returns an empty string on
  // timeout, which makes the caller's comparison fail.
  std::string wait_for_log() const {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  fs::path log;
  fs::path program;
};

// A file manager on the test bus that records the items it was asked to show.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& bus_address)
      : object_(bus_address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
                "</method></interface></node>",
                [this](const std::string&, GVariant* params, GDBusMethodInvocation* inv) {
                  GVariantIter* listed = nullptr;
                  const gchar* startup = nullptr;
                  // The "as" part allocates an iterator that has to be freed, while "&s" only
                  // borrows a pointer into params, so startup must not be freed or used after the
                  // handler.
                  g_variant_get(params, "(as&s)", &listed, &startup);
                  GVariantIterRef iter(listed);
                  const gchar* uri = nullptr;
                  {
                    // The list is shared with uris(), which the test's own thread calls.
                    std::lock_guard lock(mutex_);
                    while (g_variant_iter_next(iter.get(), "&s", &uri)) uris_.emplace_back(uri);
                  }
                  // The reply goes out after the URIs are stored and the lock is released, so a
                  // caller that waits for the reply finds them in uris() straight away. A null
                  // value is an empty reply, which fits a method without output arguments.
                  g_dbus_method_invocation_return_value(inv, nullptr);
                }) {}
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> uris() {
    std::lock_guard lock(mutex_);
    return uris_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> uris_;
  // Declared last, so it is built after the mutex and the list and destroyed before them. Its
  // handler captures `this` and uses both.
  FakeBusObject object_;
};

class OpenOrReveal : public testing::Test {
 protected:
  // The members depend on each other in declaration order: recorder writes into t's temporary
  // directory, and opener needs the script's path and the bus address. Reordering the declarations
  // would make this constructor read members that are not built yet.
  OpenOrReveal() : t(false), recorder(t.temp.path()), opener(recorder.program.string(), bus.address()) {
    t.services.opener = &opener;
  }
  TestContext t;
  PrivateBus bus;
  RecordingOpener recorder;
  platform::linux_impl::XdgOpener opener;
};

TEST_F(OpenOrReveal, OpensADocumentWithTheDefaultHandler) {
  // No file is created at this path, so the result rests on the name and on whether the program
  // could be started.
  auto path = t.temp.path() / "report.pdf";
  auto r = shell::open_or_reveal_downloaded(*t.ctx, path, "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dump(Value(*r)), R"({"action":"opened","path":")" + path.string() + R"("})");
  EXPECT_EQ(recorder.wait_for_log(), path.string() + "\n");
}

TEST_F(OpenOrReveal, OpensTheFolderOfAnExecutableWhenNoFileManagerAnswers) {
  auto path = t.temp.path() / "Setup.PKG";
  // The refusal to launch is visible only on stderr, so the capture wraps just this one call.
  testing::internal::CaptureStderr();
  auto r = shell::open_or_reveal_downloaded(*t.ctx, path, "Setup.PKG");
  auto log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->action, "folder_opened") << "no file manager showed it";
  EXPECT_NE(log.find("Refusing to auto-launch potentially executable file; revealing instead: Setup.PKG"),
            std::string::npos)
      << log;
  EXPECT_EQ(recorder.wait_for_log(), t.temp.path().string() + "\n") << "the folder is opened, never the file";
}

TEST_F(OpenOrReveal, RevealsThroughTheFileManagerWithAnEscapedUri) {
  // It has to be on the bus before the call below; the previous test shows that without it the
  // folder is opened instead.
  FakeFileManager fm(bus.address());
  auto path = t.temp.path() / "it's a \"test\".sh";
  // The path and the name are separate arguments. Here the path keeps its quotes and spaces while
  // the name is already cleaned, which shows that the URI is built from the path.
  auto r = shell::open_or_reveal_downloaded(*t.ctx, path, "it_s_a__test_.sh");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->action, "revealed");
  std::string uri = take_gchars(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  EXPECT_EQ(fm.uris(), std::vector<std::string>{uri});
  // Guards the comparison above: the expected URI really contains an escape, so equality proves
  // that the sent one was escaped too.
  EXPECT_NE(uri.find("%20"), std::string::npos);
  // An absence cannot be polled for, so a wrongly started script gets a moment to write its log
  // before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(recorder.log)) << "nothing else is started";
}

TEST(OpenOrRevealFailure, NothingToShowTheFileIsAFailureThatSaysWhereItIs) {
  TestContext t(false);
  PrivateBus bus;  // no file manager on it
  auto program = t.temp.path() / "no-handler";
  std::ofstream(program) << "#!/bin/sh\nexit 3\n";  // what xdg-open does with no handler for folders
  fs::permissions(program, fs::perms::owner_all);
  platform::linux_impl::XdgOpener opener(program.string(), bus.address());
  t.services.opener = &opener;
  // Both ways of showing the file fail in turn: nobody on the bus answers, then the program
  // started for the folder exits with 3. The error names the second failure and still tells the
  // user where the file was saved.
  auto r = shell::open_or_reveal_downloaded(*t.ctx, t.temp.path() / "tool.sh", "tool.sh");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to reveal file: no file manager could show it (" + program.string() +
                           " ended with status 3); it is saved at " + (t.temp.path() / "tool.sh").string());
}

TEST(OpenOrRevealFailure, ReportsWhyTheProgramCouldNotStart) {
  TestContext t(false);
  PrivateBus bus;
  // Nothing exists at this program path, so starting it fails with ENOENT, which is error 2. The
  // same cause is reported with "open" for the document and "reveal" for the executable.
  platform::linux_impl::XdgOpener opener((t.temp.path() / "missing-open").string(), bus.address());
  t.services.opener = &opener;
  auto opened = shell::open_or_reveal_downloaded(*t.ctx, t.temp.path() / "a.txt", "a.txt");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Failed to open file: No such file or directory (os error 2)");
  auto revealed = shell::open_or_reveal_downloaded(*t.ctx, t.temp.path() / "a.exe", "a.exe");
  ASSERT_FALSE(revealed.ok());
  EXPECT_EQ(revealed.error(), "Failed to reveal file: No such file or directory (os error 2)");
}

// Linux file names are arbitrary bytes, but JSON text has to be valid Unicode. The byte 0xFF can
// never occur in UTF-8, so it comes out as U+FFFD and the rest of the path is unchanged.
TEST(OpenFileResultValue, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(dump(Value(shell::OpenFileResult{"opened", "/tmp/a\xFF.txt"})),
            "{\"action\":\"opened\",\"path\":\"/tmp/a\uFFFD.txt\"}");
}

// Uses lstat, so a link would be judged itself and not its target. The struct starts zeroed and
// the return value is not checked, so a missing path reads as mode 0; a check for absent bits only
// means something once the file is known to exist.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(DownloadFolder, CreatesEveryLevelPrivate) {
  TestContext t(false);
  auto r = shell::prepare_download_folder(*t.ctx, {"task-attachments", "id_1"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, t.settings.download_dir / "task-attachments" / "id_1");
  EXPECT_EQ(mode_of(t.settings.download_dir), 0700u);
  EXPECT_EQ(mode_of(*r), 0700u);
  // Again: an existing folder is fine, and one left open to others is made private.
  chmod(r->c_str(), 0777);
  ASSERT_TRUE(shell::prepare_download_folder(*t.ctx, {"task-attachments", "id_1"}).ok());
  EXPECT_EQ(mode_of(*r), 0700u);
}

// The link stands at the first requested level. Had it been followed, "f1" would have been created
// inside the target, which is why the target must still be empty at the end.
TEST(DownloadFolder, RefusesALinkedLevelAndLeavesItsTargetAlone) {
  TestContext t(false);
  auto elsewhere = t.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(t.settings.download_dir);
  fs::create_directory_symlink(elsewhere, t.settings.download_dir / "kitebin");
  auto r = shell::prepare_download_folder(*t.ctx, {"kitebin", "f1"});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("is not a plain folder"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(DownloadFolder, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TestContext t(false);
  fs::create_directories(t.settings.download_dir / "kitebin");
  // Giving a folder away needs root, hence the skip above. The number only has to differ from the
  // id the test runs under.
  ASSERT_EQ(chown((t.settings.download_dir / "kitebin").c_str(), 65534, 65534), 0);
  auto r = shell::prepare_download_folder(*t.ctx, {"kitebin"});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("belongs to another user"), std::string::npos) << r.error();
}

TEST(DownloadFolder, RefusesPartsThatAreNotOneName) {
  TestContext t(false);
  // Each part must name exactly one level. A dot name would resolve to the same folder or its
  // parent, and "a/b" would span two levels in one step.
  for (std::string part : {"", ".", "..", "a/b"})
    EXPECT_FALSE(shell::prepare_download_folder(*t.ctx, {part}).ok()) << part;
}

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// real text instead of stopping the test.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes `text` through a download file; committed or dropped half-way.
void write_through(const fs::path& folder, const std::string& name, const std::string& text, bool commit) {
  // The ASSERT macros return from this helper only; the calling test goes on and its later checks
  // still run.
  auto file = shell::create_download_file(folder, name);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_EQ(write((*file)->fd(), text.data(), text.size()), ssize_t(text.size()));
  // Without the commit the object simply goes out of scope here, which is what a broken-off
  // download looks like to the folder.
  if (commit) {
    ASSERT_EQ((*file)->commit(), 0);
  }
}

TEST(DownloadFile, ReplacesAnEarlierCopyOnlyWhenWholeAndNeverThroughALink) {
  TestContext t(false);
  auto folder = *shell::prepare_download_folder(*t.ctx, {"x"});
  write_through(folder, "a.txt", "first", true);
  EXPECT_EQ(read_text(folder / "a.txt"), "first");
  EXPECT_EQ(mode_of(folder / "a.txt") & 0077, 0u);
  write_through(folder, "a.txt", "cut sh", false);
  EXPECT_EQ(read_text(folder / "a.txt"), "first") << "a download that broke off leaves the earlier copy";
  write_through(folder, "a.txt", "second", true);
  EXPECT_EQ(read_text(folder / "a.txt"), "second");
  // The listing is what reveals leftovers: after two committed writes and one dropped one, a.txt
  // has to be the sole entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary is left";

  auto victim = t.temp.path() / "victim";
  std::ofstream(victim) << "keep";
  // The target sits outside the folder. Committing under the link's name must replace the link
  // itself, so the target keeps its text and link.txt ends up as an ordinary file.
  fs::create_symlink(victim, folder / "link.txt");
  write_through(folder, "link.txt", "new", true);
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));

  for (std::string name : {"", ".", ".."}) {
    auto r = shell::create_download_file(folder, name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "invalid file name \"" + name + "\"");
  }
}

}  // namespace
}  // namespace nv::test
