// The desktop's opener behind `plugin:shell|open`: the page learns when nothing could open its
// link, and a browser that xdg-open keeps in the foreground counts as opened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/linux/opener.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct OpenerCase {
  std::string label;
  std::string script;  // the stand-in xdg-open's body
  std::string error;   // empty: the link counts as opened
};

class OpenerOutcome : public testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerOutcome, TheLinkOpensOrThePageHearsWhyNot) {
  TestContext t(false);
  fs::path program = t.temp.path() / "xdg-open";
  // The stream closes at the end of the statement, before the script is run; Linux will not
  // execute a file still open for writing.
  std::ofstream(program) << "#!/bin/sh\n" << GetParam().script << "\n";
  fs::permissions(program, fs::perms::owner_all);
  // The last argument is how long a started program is watched. If it is still running after 300
  // ms, the link counts as opened.
  platform::linux_impl::XdgOpener opener(program.string(), "", 300ms);
  t.services.opener = &opener;

  auto started = std::chrono::steady_clock::now();
  auto r = t.call("plugin:shell|open", Value{{"path", "https://norvane.app/connect?challenge=1"}});
  auto waited = std::chrono::steady_clock::now() - started;
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
  }
  EXPECT_LT(waited, 2s) << "a browser in the foreground is waited for only a moment";
}

// "sleep 5" and "sleep 1; exit 3" both outlast the 300 ms, so the later status 3 never reaches the
// page, although the same status within the limit is an error. Statuses 3 and 4 have their own
// wording and others share a general one. A death by signal 9 is reported the way a shell does it,
// as 128 + 9 = 137.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenerOutcome,
    testing::Values(
        OpenerCase{"opened", "exit 0", ""}, OpenerCase{"a browser that stays in the foreground", "sleep 5", ""},
        OpenerCase{"no browser at all", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
                   "no browser or program to open it was found (xdg-open ended with status 3)"},
        OpenerCase{"the browser failed", "exit 4", "the program that opens it failed (xdg-open ended with status 4)"},
        OpenerCase{"ended by a signal", "kill -9 $$", "it could not be opened (xdg-open ended with status 137)"},
        OpenerCase{"a late failure, once the browser runs", "sleep 1; exit 3", ""}),
    NV_CASE_NAMES(label));

// Here no process ever ran, so the error is the system's own text and has no exit status in it.
TEST(OpenerOutcome, AnOpenerThatCannotStartSaysWhy) {
  TestContext t(false);
  platform::linux_impl::XdgOpener opener((t.temp.path() / "missing-open").string(), "", 300ms);
  t.services.opener = &opener;
  auto r = t.call("plugin:shell|open", Value{{"path", "https://norvane.app/"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace nv::test
