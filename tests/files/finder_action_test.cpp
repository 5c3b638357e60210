// The file-manager action: a real desktop entry under a temp XDG_DATA_HOME, registered with
// update-desktop-database, and launched by GIO the way a file manager does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/desktop_entries.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable file gives an empty string, not an error. The wait loop in the launch
// test relies on this, since it polls a file that does not exist yet.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The template as the build put it beside the program.
fs::path built_resources() {
  // Goes two levels up from the running binary, so a test program at /b/tests/run looks in
  // /b/src/resources.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "resources";
}

// Single quotes keep spaces, $ and double quotes literal in sh. A single quote inside has to close
// the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A temp home and data folder with the program and its resources.
struct ActionEnv {
  ActionEnv() {
    t.env["XDG_DATA_HOME"] = data().string();
    // The program stands in as a script that writes down its arguments; its folder has
    // characters an Exec line must escape ("%" too, but GIO then cannot find the program).
    fs::path app = t.temp.path() / "My App $HOME";
    // The recursive copy below creates "resources" itself but not its missing parents, so the
    // program folder has to exist first.
    fs::create_directories(app);
    fs::copy(built_resources(), app / "resources", fs::copy_options::recursive);
    t.settings.executable = app / "norvane desktop";
    // The script writes one argument per line, so a file name with a space still shows as a single
    // argument. The unnamed stream closes at the end of this statement, which leaves the script
    // complete before it can be launched.
    std::ofstream(t.settings.executable) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                         << shell_quote(args_file().string()) << "\n";
    fs::permissions(t.settings.executable, fs::perms::owner_all);
  }

  fs::path data() const { return t.temp.path() / "data"; }
  fs::path installed() const { return data() / "applications" / "io.quellmarch.desktop.send-to-kitebin.desktop"; }
  fs::path args_file() const { return t.temp.path() / "args.txt"; }

  // Flattens a result to one text: strings come back bare, other values as JSON (a boolean becomes
  // "false") and failures with "error: " in front.
  std::string answer(const std::string& command) {
    auto r = t.call(command);
    if (!r) return "error: " + r.error();
    return r->is_string() ? r->get<std::string>() : dump(*r);
  }

  TestContext t{false};
};

class FinderAction : public ::testing::Test, public ActionEnv {};

// The steps share one data folder and their order matters: each answer depends on what the step
// before left behind. A second install succeeds like the first, while a second uninstall reports
// that nothing was installed.
TEST_F(FinderAction, InstallTwiceUninstallTwice) {
  struct Step {
    const char* command;
    const char* answer;
    bool installed;
  };
  for (const auto& s : {Step{"check_finder_action_installed", "false", false},
                        Step{"uninstall_finder_action", "Quick Action was not installed", false},
                        Step{"install_finder_action", "Quick Action installed successfully", true},
                        Step{"install_finder_action", "Quick Action installed successfully", true},
                        Step{"check_finder_action_installed", "true", true},
                        Step{"uninstall_finder_action", "Quick Action uninstalled", false},
                        Step{"check_finder_action_installed", "false", false},
                        Step{"uninstall_finder_action", "Quick Action was not installed", false}}) {
    EXPECT_EQ(answer(s.command), s.answer) << s.command;
    EXPECT_EQ(fs::exists(installed()), s.installed) << s.command;
  }
}

TEST_F(FinderAction, InstalledEntryIsValidRegisteredAndHandsFilesToTheProgram) {
  ASSERT_EQ(answer("install_finder_action"), "Quick Action installed successfully");
  // The exit status is 0 only if the validator is present and accepts the entry, so this test
  // needs the desktop tools on the machine.
  EXPECT_EQ(std::system(("desktop-file-validate " + shell_quote(installed().string())).c_str()), 0)
      << slurp(installed());
  EXPECT_NE(slurp(data() / "applications" / "mimeinfo.cache").find("io.quellmarch.desktop.send-to-kitebin.desktop"),
            std::string::npos)
      << "registered with update-desktop-database";

  // The space, double quote and dollar sign would split or change a name that passed through an
  // unquoted shell step.
  fs::path a = t.temp.path() / "report one.pdf", b = t.temp.path() / "b\"$x.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  std::string cmd = "gio launch " + shell_quote(installed().string()) + " " + shell_quote(a.string()) + " " +
                    shell_quote(b.string()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The launch command can return before the script has written its output, so this polls for up
  // to 100 × 20 ms, or two seconds.
  for (int i = 0; i < 100 && slurp(args_file()).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slurp(args_file()), "--kitebin-upload\n" + a.string() + "\n" + b.string() + "\n");
}

// Each case breaks one thing in an otherwise working environment, then tries both commands on it.
// creates_folder is true only for the last case, whose own setup makes the applications folder.
TEST_F(FinderAction, Failures) {
  struct Case {
    const char* label;
    std::function<void(ActionEnv&)> arrange;
    const char* install;
    const char* uninstall;
    bool creates_folder;
  };
  const std::vector<Case> cases = {
      {"missing resource", [](ActionEnv& f) { fs::remove_all(f.t.settings.executable.parent_path() / "resources"); },
       "Quick Action workflow not found in app bundle", "Quick Action was not installed", false},
      {"program location unknown", [](ActionEnv& f) { f.t.settings.executable.clear(); },
       "Cannot resolve resource: the program's own location is unknown", "Quick Action was not installed", false},
      {"no home and no data folder",
       [](ActionEnv& f) {
         // Both have to go: with only the variable erased, the home folder would serve instead.
         f.t.env.erase("XDG_DATA_HOME");
         f.t.settings.home.reset();
       },
       "Cannot determine home directory", "Cannot determine home directory", false},
      {"a folder where the entry goes", [](ActionEnv& f) { fs::create_directories(f.installed() / "x"); },
       "Cannot remove old workflow: Is a directory", "Failed to remove workflow: Directory not empty", true},
  };
  for (const auto& c : cases) {
    // A new environment for each case keeps one case's damage out of the next; the fixture's own
    // is not used here.
    ActionEnv f;
    c.arrange(f);
    EXPECT_EQ(f.answer("install_finder_action"), std::string("error: ") + c.install) << c.label;
    EXPECT_EQ(fs::exists(f.data() / "applications"), c.creates_folder) << c.label << ": nothing is created";
    std::string un = f.answer("uninstall_finder_action");
    // Uninstall may answer plainly or with an error, so the seven characters of "error: " are
    // dropped before comparing.
    EXPECT_EQ(un.rfind("error: ", 0) == 0 ? un.substr(7) : un, c.uninstall) << c.label;
  }
}

TEST_F(FinderAction, HomeFolderServesWithoutXdgDataHome) {
  t.env.erase("XDG_DATA_HOME");
  ASSERT_EQ(answer("install_finder_action"), "Quick Action installed successfully");
  EXPECT_TRUE(fs::exists(*t.settings.home / ".local/share/applications/io.quellmarch.desktop.send-to-kitebin.desktop"));
}

// Two layers of escaping apply. Quoting turns $ into \$, then the entry file's string rules double
// that backslash, giving \\$; a single backslash therefore ends up as four. A percent sign is
// doubled instead, because a lone one starts a field code.
TEST(DesktopEntryExec, ArgumentsAreQuotedAndEscaped) {
  struct Row {
    const char* arg;
    const char* written;
  };
  for (auto [arg, written] :
       {Row{"/usr/bin/app", R"("/usr/bin/app")"}, Row{"/a b/c", R"("/a b/c")"}, Row{"/x$y`z\"", R"("/x\\$y\\`z\\"")"},
        Row{"/100%", R"("/100%%")"}, Row{"/back\\slash", R"("/back\\\\slash")"}})
    EXPECT_EQ(platform::exec_argument(arg), written) << arg;
}

}  // namespace
}  // namespace nv::test
