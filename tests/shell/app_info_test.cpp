#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

TEST(AppInfo, ReportsVersionPlatformBaseUrlAndUnreadCount) {
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = "http://127.0.0.1:9/base//";
  auto r = t.call("get_app_info");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(
      dump(*r),
      R"({"version":"0.60.2","platform":"linux","arch":"x86_64","base_url":"http://127.0.0.1:9/base","agent_unread":0})");
  t.state.agent_unread.set(7);
  EXPECT_EQ((*t.call("get_app_info"))["agent_unread"], 7);
}

// The page's first questions are answered on the main thread while the window opens: reporting
// the base URL must not open the network library, which brings some thirty libraries with it,
// even for a plain-http base whose host only a request needs read. In a process of its own.
TEST(AppInfoDeathTest, AnswersWithoutOpeningTheNetworkLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto loaded = [] { return dlopen("libcurl-gnutls.so.4", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
        const bool before = loaded();  // 2: opened, 3: no answer
        TestContext t(false, /*start_network=*/false);
        t.env["DESKTOP_QM_BASE_URL"] = "http://192.0.2.1:9";
        const bool answered = t.call("get_app_info").ok();
        std::_Exit(before || loaded() ? 2 : answered ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LogEvent, EscapesLineBreaksAndAnswersNull) {
  TestContext t(false);
  testing::internal::CaptureStderr();
  auto r = t.call("log_event", Value{{"level", "ERROR"}, {"message", "one\r\n2026-01-01 ERROR forged"}});
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  EXPECT_NE(err.find("[frontend] one\\r\\n2026-01-01 ERROR forged"), std::string::npos) << err;
  EXPECT_NE(err.find("info"), std::string::npos) << "an unknown level is written at info: " << err;
}

TEST(LogEvent, MissingMessageIsAnArgumentError) {
  TestContext t(false);
  auto r = t.call("log_event", Value{{"level", "info"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `message` for command `log_event`: command log_event missing required key message");
}

TEST(InputMonitoring, AnswersAClearErrorOnLinux) {
  TestContext t(false);
  auto r = t.call("open_input_monitoring_settings");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to open settings: ", 0), 0u);
}

}  // namespace
}  // namespace nv::test
