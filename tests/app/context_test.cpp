// What the build fixed in the context is read at start as what it is, and a malformed value ends
// the start the way a failed creation does: one line on standard error, exit status 101.
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

// One configuration to start with. The panic text is inserted into a regular expression, so its
// special characters are escaped, as in \\+ and \\(s\\).
struct ContextCase {
  std::string label;
  std::string version;
  std::string dev_url;
  std::string panic;  // empty: the context is built
};

class BuiltInConfiguration : public testing::TestWithParam<ContextCase> {};

// Only the version and the address are replaced; the rest of the configuration stays as generated.
// A valid pair must build a context that reports the version unchanged, and a malformed one must
// end the process.
TEST_P(BuiltInConfiguration, AMalformedVersionOrDevelopmentAddressEndsTheStart) {
  // The threadsafe style starts the test binary afresh for the child process instead of continuing
  // from a bare fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto config = generated::context_config();
  config.version = GetParam().version;
  config.dev_url = GetParam().dev_url;
  if (GetParam().panic.empty()) {
    EXPECT_EQ(build_app_context_on_thread(AssetTable::embedded(), config)->config.version, GetParam().version);
  } else {
    // The statement runs in a child process, so its exit does not end the test run. The anchors at
    // both ends require the message to be all that the child writes to standard error.
    EXPECT_EXIT(build_app_context_on_thread(AssetTable::embedded(), config), testing::ExitedWithCode(101),
                "^generated context panicked during creation: " + GetParam().panic + "\n$");
  }
}

// A valid address for the version cases, so that only the version can be the cause of a failure.
// The address cases do the reverse with version 0.60.2.
const std::string kDev = "http://127.0.0.1:1420/";

// The version cases follow semantic versioning: three numbers without leading zeros, then optional
// pre-release and build parts made of letters, digits and hyphens. Thus 1.0.0-01 fails on its
// numeric pre-release part and 1.0.0+b_1 on the underscore.
INSTANTIATE_TEST_SUITE_P(
    Table, BuiltInConfiguration,
    testing::Values(
        ContextCase{"the build's own", "0.60.2", kDev, ""},
        ContextCase{"a pre-release with build metadata", "1.0.0-rc.1+build.5", "http://localhost:1420/", ""},
        ContextCase{"two numbers", "0.60", kDev, "the version \"0.60\" is not a semantic version"},
        ContextCase{"a leading v", "v0.60.2", kDev, "the version \"v0.60.2\" is not a semantic version"},
        ContextCase{"a leading zero", "0.060.2", kDev, "the version \"0.060.2\" is not a semantic version"},
        ContextCase{"a pre-release number with a leading zero", "1.0.0-01", kDev,
                    "the version \"1.0.0-01\" is not a semantic version"},
        ContextCase{"an empty pre-release", "1.0.0-", kDev, "the version \"1.0.0-\" is not a semantic version"},
        ContextCase{"a stray character in the build", "1.0.0+b_1", kDev,
                    "the version \"1.0.0\\+b_1\" is not a semantic version"},
        ContextCase{"an address without a scheme", "0.60.2", "127.0.0.1:1420",
                    "the development address \"127.0.0.1:1420\" is not an http\\(s\\) URL"},
        ContextCase{"an address without a host", "0.60.2", "http://",
                    "the development address \"http://\" is not an http\\(s\\) URL"},
        ContextCase{"an unclosed address", "0.60.2", "http://[::1:1420/",
                    "the development address \"http://\\[::1:1420/\" is not an http\\(s\\) URL"},
        ContextCase{"a file address", "0.60.2", "file:///srv/ui/index.html",
                    "the development address \"file:///srv/ui/index.html\" is not an http\\(s\\) URL"}),
    NV_CASE_NAMES(label));

}  // namespace
}  // namespace nv::test
