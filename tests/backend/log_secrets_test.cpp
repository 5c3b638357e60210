// No log line carries a token, a password or the session record: every backend command runs
// with the most verbose log level, successes and failures alike, and the log is searched.
#include <gtest/gtest.h>

#include "app/logging.hpp"
#include "platform/linux/keychain.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Plants known secrets in command arguments, scripted service replies and the session token, then
// searches the captured stderr text for each of them. Commands run in session order: login, page
// session, pass-through, desktop sign-in, saved session, clearing. Results that may be errors are
// cast to void, because only what they log matters here. Capture has to start before the first
// command and end after the last, and one expected login line shows that the search had text to
// work on.
TEST(LogSecrets, NoTokenPasswordOrRecordInAnyLogLine) {
  TestContext t;
  platform::linux_impl::SecretServiceKeychain keychain("Norvane Desktop session (test)");
  // The process id keeps the identifier different between test processes running at the same time.
  t.app_context->config.identifier = "io.quellmarch.desktop.test.logs." + std::to_string(getpid());
  t.services.keychain = &keychain;
  spdlog::set_level(spdlog::level::trace);
  testing::internal::CaptureStderr();

  std::vector<std::string> secrets{"test-password",
                                   "pw-Secret-4711",
                                   "apikey-Secret-0815",
                                   "page-Token-42",
                                   "record-Refresh-99",
                                   "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                                   "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
  // A failed command is recorded but does not end the test, so the log search at the end still
  // runs.
  auto must = [&](const char* cmd, const Value& args) {
    auto r = t.call(cmd, args);
    EXPECT_TRUE(r.ok()) << cmd << ": " << r.error();
    return r.ok() ? *r : Value(nullptr);
  };

  must("auth_login", Value{{"email", "user@example.com"}, {"password", "test-password"}});
  (void)t.call("auth_login", Value{{"email", "user@example.com"}, {"password", "pw-Secret-4711"}});
  must("save_api_key", Value{{"apiKey", "apikey-Secret-0815"}, {"email", "user@example.com"}});
  must("save_session", Value{{"token", "page-Token-42"}, {"user", "user@example.com"}});
  (void)t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  (void)t.call("track_analytics", Value{{"eventName", "opened"}});
  // The session token itself holds a line break and a planted secret, so the request that follows
  // would expose it if the token were logged.
  t.sign_in("bad-token\r\nX: page-Token-42");
  (void)t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  (void)t.call("desktop_auth_logout", Value{{"refreshToken", "record-Refresh-99"}});

  auto start = must("desktop_auth_start", Value{{"codeChallenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
                                                {"stateValue", "s"},
                                                {"platform", "linux"},
                                                {"deviceName", "d"}});
  std::string challenge = start.value("challenge_id", "");
  (void)t.call("desktop_auth_exchange", Value{{"challengeId", challenge},
                                              {"code", "wrong"},
                                              {"codeVerifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
                                              {"platform", "linux"},
                                              {"deviceName", "d"}});
  // Scripted only after the exchange with the wrong code, so that this reply is there for the next
  // one.
  t.service->script("POST", "/app/auth/desktop/exchange",
                    Reply::json(200, R"({"ok":true,"access_token":"x-Access-1","refresh_token":"x-Refresh-1"})"));
  must("desktop_auth_exchange", Value{{"challengeId", challenge},
                                      {"code", "c"},
                                      {"codeVerifier", "v"},
                                      {"platform", "linux"},
                                      {"deviceName", "d"}});
  // These two tokens first appear in a service reply, not in an argument.
  secrets.push_back("x-Access-1");
  secrets.push_back("x-Refresh-1");
  (void)t.call("desktop_auth_refresh", Value{{"refreshToken", "record-Refresh-99"}});

  Value record{{"accessToken", "x-Access-1"}, {"refreshToken", "record-Refresh-99"}, {"v", 3}};
  must("store_saved_session", Value{{"record", record}});
  must("load_saved_session", Value::object());
  must("delete_saved_session", Value::object());
  // Storing the same record without a keychain takes another route, which must not log it either.
  t.services.keychain = nullptr;
  (void)t.call("store_saved_session", Value{{"record", record}});
  must("clear_session", Value::object());

  // Lines still buffered in the logger would be missing from the captured text.
  spdlog::default_logger()->flush();
  std::string logged = testing::internal::GetCapturedStderr();
  // The level is global to the process, so it is set back for tests that run later.
  spdlog::set_level(spdlog::level::info);
  // On an empty capture each search below would pass without proving anything.
  EXPECT_NE(logged.find("Login successful for user@example.com"), std::string::npos) << "the log was captured";
  for (const auto& secret : secrets) EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in:\n" << logged;
}

}  // namespace
}  // namespace nv::test
