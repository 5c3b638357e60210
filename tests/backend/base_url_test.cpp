// The base URL from the environment, the request layer's headers, and the token bytes that
// may or may not become a header.
#include <gtest/gtest.h>

#include "backend/http.hpp"
#include "raw_server.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct BaseCase {
  std::string name;
  std::optional<std::string> desktop;   // DESKTOP_QM_BASE_URL; nullopt: not set
  std::optional<std::string> qm;        // QM_BASE_URL
  std::optional<std::string> expected;  // nullopt: the built-in default
};

class BaseUrl : public testing::TestWithParam<BaseCase> {};

TEST_P(BaseUrl, ComesFromTheFirstSetVariableWithoutTrailingSlashes) {
  const auto& c = GetParam();
  TestContext t(false);
  if (c.desktop) t.env["DESKTOP_QM_BASE_URL"] = *c.desktop;
  if (c.qm) t.env["QM_BASE_URL"] = *c.qm;
  auto base = backend::qm_base_url(t.settings, t.app_context->config);
  if (c.expected) {
    EXPECT_EQ(base, *c.expected);
  } else {
    EXPECT_EQ(base, t.app_context->config.default_base_url);
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_NE(base.back(), '/');
  }
  EXPECT_EQ(backend::api_url(*t.ctx, "/app/tasks?status=open&x=%2C"), base + "/app/tasks?status=open&x=%2C");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaseUrl,
    testing::Values(BaseCase{"set but empty wins", "", "http://127.0.0.1:9", ""},
                    BaseCase{"all trailing slashes go", "http://127.0.0.1:9///", std::nullopt, "http://127.0.0.1:9"},
                    BaseCase{"slash alone", "/", std::nullopt, ""},
                    BaseCase{"slash then blank kept", "http://127.0.0.1:9/ ", std::nullopt, "http://127.0.0.1:9/ "},
                    BaseCase{"path kept", "http://127.0.0.1:9/api/", std::nullopt, "http://127.0.0.1:9/api"},
                    BaseCase{"second variable", std::nullopt, "http://127.0.0.1:8/", "http://127.0.0.1:8"},
                    BaseCase{"invalid utf8 is unset", "http://127.0.0.1:9/\xff", "http://127.0.0.1:8",
                             "http://127.0.0.1:8"},
                    BaseCase{"both invalid", "\xc0\xaf", "\xed\xa0\x80", std::nullopt},
                    BaseCase{"neither", std::nullopt, std::nullopt, std::nullopt},
                    BaseCase{"not a url used unchanged", " not a url", std::nullopt, " not a url"}),
    NV_CASE_NAMES(name));

TEST(BaseUrl, PlainHttpToARemoteHostIsWarnedAboutOnce) {
  TestContext t(false);
  testing::internal::CaptureStderr();
  for (std::string loopback : {"http://localhost:1", "http://127.0.0.1:1", "http://[::1]:1", "HTTP://LOCALHOST",
                               "https://remote.example", "http://127.255.0.1/x"}) {
    t.env["DESKTOP_QM_BASE_URL"] = loopback;
    (void)backend::qm_base_url(t.settings, t.app_context->config);
  }
  auto quiet = testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet.find("plain http"), std::string::npos) << quiet;

  testing::internal::CaptureStderr();
  t.env["DESKTOP_QM_BASE_URL"] = "http://user:secret-pw@127.0.0.1.evil.example:8080/";
  (void)backend::qm_base_url(t.settings, t.app_context->config);
  (void)backend::qm_base_url(t.settings, t.app_context->config);
  t.env["DESKTOP_QM_BASE_URL"] = "http://other.example";
  (void)backend::qm_base_url(t.settings, t.app_context->config);
  auto logged = testing::internal::GetCapturedStderr();
  auto first = logged.find("plain http to 127.0.0.1.evil.example");
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("plain http", first + 1), std::string::npos) << "warned once: " << logged;
  EXPECT_EQ(logged.find("secret-pw"), std::string::npos) << logged;
}

TEST(Clients, HeadersAndTimeOutsOfTheFourProfiles) {
  TestContext t(false);
  t.settings.timeouts.client = std::chrono::milliseconds(1500);
  t.settings.timeouts.client_long = std::chrono::milliseconds(9000);
  t.settings.timeouts.stream_connect = std::chrono::milliseconds(700);
  auto c = backend::client(*t.ctx, "tok");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(c->default_headers, (std::vector<backend::Header>{{"Content-Type", "application/json"},
                                                              {"Accept", "application/json"},
                                                              {"Authorization", "Bearer tok"}}));
  EXPECT_EQ(backend::client_long(*t.ctx, "tok")->timeout, std::chrono::milliseconds(9000));
  auto s = backend::client_stream(*t.ctx, "tok");
  EXPECT_FALSE(s->timeout.has_value());
  EXPECT_EQ(s->connect_timeout, std::chrono::milliseconds(700));
  auto plain = backend::plain_json_client(*t.ctx);
  EXPECT_TRUE(plain.default_headers.empty());
  EXPECT_EQ(plain.timeout, std::chrono::milliseconds(1500));
}

TEST(Clients, ARequestsOwnTimeOutReplacesTheClients) {
  FakeService svc;
  Reply slow = Reply::json(200, "{}");
  slow.delay_head = std::chrono::milliseconds(600);
  svc.script_always("GET", "/slow", slow);
  backend::ClientConfig quick;
  quick.timeout = std::chrono::milliseconds(200);
  backend::HttpRequest request;
  request.url = svc.base_url() + "/slow";
  EXPECT_FALSE(backend::send(quick, request).ok());
  request.timeout = std::chrono::milliseconds(3000);
  auto r = backend::send(quick, request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
}

TEST(Clients, RedirectsAreNotFollowed) {
  FakeService svc;
  Reply moved = Reply::json(302, "");
  moved.headers.emplace_back("Location", svc.base_url() + "/elsewhere");
  svc.script_always("GET", "/app/tasks", moved);
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = svc.base_url();
  t.sign_in();
  auto r = t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["status"], 302);
  EXPECT_TRUE(svc.requests_to("/elsewhere").empty());
}

TEST(Clients, AResponseBodyCutAfterTheHeadIsNotANetworkError) {
  FakeService svc;
  Reply cut = Reply::json(503, std::string(1000, 'x'));
  cut.cut = Reply::Cut::CloseMidBody;
  cut.cut_after = 10;
  svc.script("GET", "/cut", cut);
  backend::ClientConfig config;
  config.timeout = std::chrono::milliseconds(2000);
  backend::HttpRequest request;
  request.url = svc.base_url() + "/cut";
  auto r = backend::send(config, request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 503);
  EXPECT_TRUE(r->body_error.has_value());
}

struct TokenCase {
  std::string name;
  std::string token;
  bool sent;
};

class TokenBytes : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenBytes, ControlBytesAreRefusedBeforeAnythingIsSent) {
  const auto& c = GetParam();
  RawServer raw;
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = raw.base_url();
  t.sign_in(c.token);
  auto pass = t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  auto track = t.call("track_analytics", Value{{"eventName", "e"}});
  auto logout = t.call("desktop_auth_logout", Value{{"refreshToken", "r"}});
  ASSERT_TRUE(track.ok());
  EXPECT_TRUE(track->is_null());
  auto wire = raw.requests();
  if (c.sent) {
    ASSERT_TRUE(pass.ok()) << pass.error();
    ASSERT_TRUE(logout.ok()) << logout.error();
    ASSERT_EQ(wire.size(), 3u);
    for (const auto& w : wire)
      EXPECT_NE(w.find("\r\nAuthorization: Bearer " + c.token + "\r\n"), std::string::npos) << w;
  } else {
    ASSERT_FALSE(pass.ok());
    EXPECT_EQ(pass.error().rfind("Network error: ", 0), 0u) << pass.error();
    ASSERT_FALSE(logout.ok());
    EXPECT_EQ(logout.error().rfind("Network error: ", 0), 0u) << logout.error();
    EXPECT_TRUE(wire.empty()) << wire.front();
    EXPECT_EQ(t.state.token(), c.token) << "a failed logout keeps the session";
  }
}

std::vector<TokenCase> token_cases() {
  std::vector<TokenCase> cases;
  for (int b : {0, 1, 8, 10, 11, 13, 27, 31, 127})
    cases.push_back({"byte " + std::to_string(b), std::string("ab") + char(b) + "cd", false});
  cases.push_back({"header injection", "tok\r\nX-Admin: 1", false});
  cases.push_back({"tab", "ab\tcd", true});
  cases.push_back({"bytes from 128", "t\xc3\xa9st\x80\xff", true});
  cases.push_back({"empty", "", true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, TokenBytes, testing::ValuesIn(token_cases()), NV_CASE_NAMES(name));

TEST(Percent, EncodesEverythingButUnreservedBytes) {
  EXPECT_EQ(backend::percent_encode("a-Z_0.9~"), "a-Z_0.9~");
  EXPECT_EQ(backend::percent_encode("a b,c/d?e%f"), "a%20b%2Cc%2Fd%3Fe%25f");
  EXPECT_EQ(backend::percent_encode("\xc3\xa9\n"), "%C3%A9%0A");
}

}  // namespace
}  // namespace nv::test
