/*
 * Checks how launch arguments are sorted into sign-in links, upload links, other links and
 * command-line upload paths, and how a second launch turns them into events for the page. Tables
 * of cases call the sorting helpers directly; the `SecondLaunch` and `ForwardCliUploads` tests run
 * the whole path against a `TestContext`. Those tests call `drain` on the app before they look at
 * its window requests or events.
 */
#include <gtest/gtest.h>

#include "shell/second_launch.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using Args = std::vector<std::string>;

struct UploadCase {
  std::string label;
  Args args;  // after the program path
  Args paths;
};

class CliUploadPaths : public testing::TestWithParam<UploadCase> {};

TEST_P(CliUploadPaths, FollowTheFlagUpToTheNextOption) {
  Args args{"/usr/bin/norvane-desktop"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(shell::collect_cli_upload_paths(args), GetParam().paths);
}

// A repeated flag is dropped and collecting goes on, while `-v` ends it for good:
// `--kitebin-upload A -v --kitebin-upload B` gives only A. An empty argument counts as a path, and
// the flag must match in exact case.
INSTANTIATE_TEST_SUITE_P(
    Table, CliUploadPaths,
    testing::Values(
        UploadCase{"flag A B", {"--kitebin-upload", "A", "B"}, {"A", "B"}},
        UploadCase{"flag A flag B", {"--kitebin-upload", "A", "--kitebin-upload", "B"}, {"A", "B"}},
        UploadCase{"option ends", {"--kitebin-upload", "A", "-v", "B"}, {"A"}},
        UploadCase{"later flag after option ignored", {"--kitebin-upload", "A", "-v", "--kitebin-upload", "B"}, {"A"}},
        UploadCase{"empty argument is a path", {"--kitebin-upload", "", "A"}, {"", "A"}},
        UploadCase{"flag alone", {"--kitebin-upload"}, {}},
        UploadCase{"nothing after flag", {"A", "--kitebin-upload"}, {}},
        UploadCase{"flag in another case", {"--KITEBIN-UPLOAD", "A"}, {}}, UploadCase{"no flag", {"A", "B"}, {}}),
    NV_CASE_NAMES(label));

struct LinkCase {
  std::string label;
  std::string arg;
  bool auth;
  bool upload;
  std::string forwarded;  // as forwarded, when it is one of the two kinds
};

class LaunchLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(LaunchLinks, AreSortedByKindWithTheirSchemeInAnyCase) {
  const auto& c = GetParam();
  Args args{"/usr/bin/norvane-desktop", c.arg};
  // Both collectors see the same arguments, and no row sets both `auth` and `upload`, so a link
  // taken by both would fail one of the counts.
  auto auth = shell::collect_auth_callback_links(args);
  auto upload = shell::collect_upload_links(args);
  EXPECT_EQ(auth.size(), c.auth ? 1u : 0u);
  EXPECT_EQ(upload.size(), c.upload ? 1u : 0u);
  if (c.auth) {
    EXPECT_EQ(auth[0], c.forwarded);
  }
  if (c.upload) {
    EXPECT_EQ(upload[0], c.forwarded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchLinks,
    testing::Values(
        LinkCase{"norvane sign in", "norvane://auth/callback?code=c&state=s", true, false,
                 "norvane://auth/callback?code=c&state=s"},
        LinkCase{"quellmarch sign in", "quellmarch://auth/callback", true, false, "quellmarch://auth/callback"},
        LinkCase{"scheme upper case", "NorVane://auth/callback?code=X", true, false, "norvane://auth/callback?code=X"},
        LinkCase{"route case kept strict", "norvane://AUTH/callback?code=X", false, false, ""},
        LinkCase{"upload", "quellmarch://kitebin/upload?paths=%2Ftmp%2Fa", false, true,
                 "quellmarch://kitebin/upload?paths=%2Ftmp%2Fa"},
        LinkCase{"upload upper scheme", "QUELLMARCH://kitebin/upload?paths=a", false, true,
                 "quellmarch://kitebin/upload?paths=a"},
        LinkCase{"other route", "norvane://composio/connected?toolkit=gmail", false, false, ""},
        LinkCase{"other scheme", "https://auth/callback", false, false, ""},
        LinkCase{"prefix inside", "xnorvane://auth/callback", false, false, ""}),
    NV_CASE_NAMES(label));

// The code after `?` in a sign-in link must not reach a log, so such links are cut there, while an
// upload link keeps its query. The log keeps the scheme's case as typed, unlike the forwarded
// links. Quotes and newlines are escaped, which keeps the list on one line.
TEST(LaunchLog, CutsSignInLinksBeforeTheirQueryAndQuotesTheRest) {
  Args args{"/app", "NORVANE://auth/callback?code=SECRET&state=s", "quellmarch://auth/callback", "say \"hi\"\n",
            "norvane://kitebin/upload?paths=a"};
  EXPECT_EQ(shell::format_args_for_log(args),
            R"(["/app", "NORVANE://auth/callback", "quellmarch://auth/callback", "say \"hi\"\n", )"
            R"("norvane://kitebin/upload?paths=a"])");
}

// Resolving also folds `..`: `../b/c.pdf` from `/home/u/work` becomes `/home/u/b/c.pdf`. Absolute
// and empty paths pass through, and with an empty launch directory a relative path stays relative.
TEST(ResolvePaths, RelativeOnesAgainstTheLaunchDirectory) {
  EXPECT_EQ(shell::resolve_paths({"a.txt", "../b/c.pdf", "/abs/d", ""}, "/home/u/work"),
            (Args{"/home/u/work/a.txt", "/home/u/b/c.pdf", "/abs/d", ""}));
  EXPECT_EQ(shell::resolve_paths({"a.txt"}, ""), Args{"a.txt"});
}

Value strings(const Args& a) { return Value(a); }

TEST(SecondLaunch, ShowsTheWindowAndSendsEachLinkOnceByItsOwnEvent) {
  TestContext t(false);
  testing::internal::CaptureStderr();
  shell::handle_second_launch(*t.ctx,
                              {"/app", "norvane://auth/callback?code=SECRET", "norvane://kitebin/upload?paths=a",
                               "quellmarch://composio/connected?toolkit=x", "--kitebin-upload", "rel.txt", "/abs.txt"},
                              "/work");
  t.app.drain();
  auto log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_NE(log.find("Secondary launch intercepted with argv: [\"/app\", \"norvane://auth/callback\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CLI --kitebin-upload forwarded 2 paths"), std::string::npos) << log;
  EXPECT_EQ(t.app.show_requests(), 1);

  auto events = t.app.events();
  // Positions are checked too: sign-in links, upload links, other links, then command-line paths.
  // The sign-in link reaches the page whole, although the log above shows it cut.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "qm-deep-link-forwarded");
  EXPECT_EQ(events[0].second, strings({"norvane://auth/callback?code=SECRET"}));
  EXPECT_EQ(events[1].first, "qm-kitebin-deep-link");
  EXPECT_EQ(events[1].second, strings({"norvane://kitebin/upload?paths=a"}));
  EXPECT_EQ(events[2].first, "deep-link://new-url");
  EXPECT_EQ(events[2].second, strings({"quellmarch://composio/connected?toolkit=x"}));
  EXPECT_EQ(events[3].first, "qm-kitebin-cli-upload");
  EXPECT_EQ(events[3].second, strings({"/work/rel.txt", "/abs.txt"}));
}

TEST(SecondLaunch, WithNothingToForwardOnlyShowsTheWindow) {
  TestContext t(false);
  // Behind the flag even a web address counts as a path, hence the one event; `mailto:x@y` below
  // has no flag and yields none.
  shell::handle_second_launch(*t.ctx, {"/app", "--kitebin-upload", "https://example.com/x"}, "/w");
  t.app.drain();
  EXPECT_EQ(t.app.show_requests(), 1);
  ASSERT_EQ(t.app.events().size(), 1u);  // the upload path only
  EXPECT_EQ(t.app.events()[0].first, "qm-kitebin-cli-upload");

  t.app.clear_events();
  shell::handle_second_launch(*t.ctx, {"/app", "-v", "mailto:x@y"}, "/w");
  t.app.drain();
  EXPECT_TRUE(t.app.events().empty());
}

TEST(ForwardCliUploads, EmitsOnceAfterTheDelay) {
  TestContext t(false);
  t.settings.timeouts.cli_upload_delay = std::chrono::milliseconds(80);
  auto start = std::chrono::steady_clock::now();
  shell::forward_cli_uploads(*t.ctx, {"a.txt"});
  std::vector<std::pair<std::string, Value>> events;
  for (int i = 0; i < 100 && events.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    t.app.drain();
    events = t.app.events_named("qm-kitebin-cli-upload");
  }
  ASSERT_EQ(events.size(), 1u);
  // `start` was taken before the call, so the measured time cannot fall short of the delay itself.
  // Only a lower bound is checked, because a busy machine can stretch the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
  EXPECT_EQ(events[0].second, strings({"a.txt"}));
}

}  // namespace
}  // namespace nv::test
