// The session token's writers: tokens from the page, the password login, the browser sign-in.
#include <gtest/gtest.h>

#include "backend/http.hpp"
#include "raw_server.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

TEST(Session, SaveSessionAndApiKeySetTheTokenAndClearForgetsIt) {
  TestContext t(false);
  ASSERT_TRUE(t.call("save_session", Value{{"token", "tok-1"}, {"user", "a@b.c"}}).ok());
  EXPECT_EQ(t.state.token(), "tok-1");

  // Arguments are checked before anything is stored, so a call without `user` leaves the earlier
  // token in place.
  auto missing_user = t.call("save_session", Value{{"token", "tok-2"}});
  ASSERT_FALSE(missing_user.ok());
  EXPECT_EQ(missing_user.error(),
            "invalid args `user` for command `save_session`: command save_session missing required key user");
  EXPECT_EQ(t.state.token(), "tok-1");

  // The capture spans the key's saving and both clears, so the checks at the end see all that
  // these calls logged: the email has to appear, the key must not.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(t.call("save_api_key", Value{{"apiKey", "key-secret-1"}, {"email", "a@b.c"}}).ok());
  EXPECT_EQ(t.state.token(), "key-secret-1");
  // Set to a value other than zero so that the reset by clear_session can be seen.
  t.state.agent_unread.set(4);
  ASSERT_TRUE(t.call("clear_session").ok());
  EXPECT_FALSE(t.state.token().has_value());
  EXPECT_EQ(t.state.agent_unread.get(), 0u);
  ASSERT_TRUE(t.call("clear_session").ok()) << "also without a token";
  auto logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("API key saved for a@b.c"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Session cleared"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("key-secret-1"), std::string::npos) << logged;
}

TEST(Session, AnEmptyApiKeyIsAPresentTokenSentAsABareBearer) {
  // Declared before the context so that it is destroyed after it and still listens while the
  // context goes away.
  RawServer raw;
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = raw.base_url();
  ASSERT_TRUE(t.call("save_api_key", Value{{"apiKey", ""}, {"email", "a@b.c"}}).ok());
  auto r = t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(raw.requests().size(), 1u);
  // The line breaks on both sides pin the whole header line, including the space after "Bearer".
  // An empty key therefore counts as a token; having none would send no such header.
  EXPECT_NE(raw.requests()[0].find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << raw.requests()[0];
}

// One scripted reply of the login endpoint and what has to come of it. The token is both the
// command's answer and the one held afterwards.
struct LoginCase {
  std::string name;
  Reply reply;
  std::optional<std::string> token;  // nullopt: refused
};

class Login : public testing::TestWithParam<LoginCase> {};

// The one text for every refusal in the table, whatever the status or body. Only a failed transfer
// reads differently, as the stalled server below shows.
const std::string kLoginRefused =
    "Login not supported in native app. Please use save_api_key with your consumer API key.";

TEST_P(Login, TakesTheTokenOrRefuses) {
  const auto& c = GetParam();
  TestContext t;
  // A token is held beforehand for two reasons: a refusal must leave it untouched, and the login
  // request must not send it.
  t.sign_in("before");
  t.service->script("POST", "/app/login", c.reply);
  auto r = t.call("auth_login", Value{{"email", "user@example.com"}, {"password", "pw"}});
  if (c.token) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Value(*c.token));
    EXPECT_EQ(t.state.token(), *c.token);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kLoginRefused);
    EXPECT_EQ(t.state.token(), "before");
  }
  auto sent = t.service->requests_to("/app/login");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as text, so the order of the keys and the absence of spaces are part of the check.
  EXPECT_EQ(sent[0].body, R"({"email":"user@example.com","password":"pw"})");
  EXPECT_EQ(sent[0].header("content-type").value_or(""), "application/json");
  EXPECT_FALSE(sent[0].header("authorization").has_value());
  EXPECT_NE(sent[0].header("accept").value_or(""), "application/json") << "no default headers of ours";
}

// The cases fix how a reply is read. `token` decides as soon as the key is present, so a null one
// is refused although a usable `api_key` stands beside it; `api_key` counts when `token` is
// absent. A value that is not a string, a reply that is not an object and a 401 carrying a good
// token are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Login,
    testing::Values(LoginCase{"token wins over api key", Reply::json(200, R"({"api_key":"k","token":"t"})"), "t"},
                    LoginCase{"api key alone", Reply::json(200, R"({"api_key":"k"})"), "k"},
                    LoginCase{"null token is not replaced", Reply::json(200, R"({"token":null,"api_key":"k"})"),
                              std::nullopt},
                    LoginCase{"numeric token", Reply::json(200, R"({"token":5})"), std::nullopt},
                    LoginCase{"neither key", Reply::json(200, R"({"ok":true})"), std::nullopt},
                    LoginCase{"array", Reply::json(200, R"(["t"])"), std::nullopt},
                    LoginCase{"html", Reply::text(200, "<html></html>", "text/html"), std::nullopt},
                    LoginCase{"401 with a token", Reply::json(401, R"({"token":"t"})"), std::nullopt},
                    LoginCase{"500", Reply::json(500, ""), std::nullopt}),
    NV_CASE_NAMES(name));

// Uses the service's own login first, where the right password gives "test-token" and a wrong one
// the usual refusal, then scripts a slow reply.
TEST(Login, AgainstTheServiceAndAStalledServer) {
  TestContext t;
  auto ok = t.call("auth_login", Value{{"email", "user@example.com"}, {"password", "test-password"}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, Value("test-token"));
  auto wrong = t.call("auth_login", Value{{"email", "user@example.com"}, {"password", "wrong-password"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), kLoginRefused);

  // A server that never answers no longer holds the command for ever.
  t.settings.timeouts.login = std::chrono::milliseconds(300);
  Reply stalled = Reply::json(200, R"({"token":"late"})");
  stalled.delay_head = std::chrono::seconds(3);
  t.service->script("POST", "/app/login", stalled);
  auto started = std::chrono::steady_clock::now();
  auto late = t.call("auth_login", Value{{"email", "user@example.com"}, {"password", "pw"}});
  ASSERT_FALSE(late.ok());
  // rfind with position 0 matches at the start only, so this is a test for a prefix; the rest of
  // the message is left open.
  EXPECT_EQ(late.error().rfind("Network error: ", 0), 0u) << late.error();
  // Two seconds lies between the 300 ms limit and the 3 s delay, so this passes only if the limit
  // ended the call and not the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // Still the token of the first login: neither the wrong password nor the time-out removed it.
  EXPECT_EQ(t.state.token(), "test-token");
}

// ---- browser sign-in ----

Value start_args() {
  return Value{{"codeChallenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
               {"stateValue", "state-1"},
               {"platform", "linux"},
               {"deviceName", "Desktop linux"}};
}

// Walks one session from start to end, each step fed by the one before: start gives the challenge
// id and the connect page, the page gives the code, the exchange gives the first tokens, the
// refresh gives new ones and the logout ends those.
TEST(BrowserSignIn, StartExchangeRefreshLogoutAgainstTheService) {
  TestContext t;
  t.state.agent_unread.set(3);
  auto start = t.call("desktop_auth_start", start_args());
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_EQ((*start)["ok"], true);
  EXPECT_EQ((*start)["state"], "state-1");
  std::string challenge = (*start)["challenge_id"];

  // The browser's part: the connect page sends it on to the app's link.
  backend::HttpRequest open_page;
  open_page.url = (*start)["connect_url"].get<std::string>();
  auto page = backend::send(backend::ClientConfig{}, open_page);
  ASSERT_TRUE(page.ok());
  std::string link = page->header("location").value_or("");
  // Checked before the link is cut up: with this prefix "code=" is at 24, so the code begins at 29
  // and runs up to the first '&'.
  ASSERT_EQ(link.rfind("norvane://auth/callback?code=", 0), 0u) << link;
  std::string code = link.substr(link.find("code=") + 5, link.find('&') - link.find("code=") - 5);

  Value exchange{{"challengeId", challenge},
                 {"code", code},
                 {"codeVerifier", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
                 {"platform", "linux"},
                 {"deviceName", "Desktop linux"}};
  auto signed_in = t.call("desktop_auth_exchange", exchange);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  std::string access = (*signed_in)["access_token"];
  std::string refresh = (*signed_in)["refresh_token"];
  // The exchange itself stores the access token, so the board request that follows needs no
  // further sign-in step.
  EXPECT_EQ(t.state.token(), access);
  EXPECT_EQ((*signed_in)["user"]["email"], "user@example.com");
  auto board = t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks"}}}});
  EXPECT_EQ((*board)["status"], 200) << "the service accepts the new token";

  // A challenge works once. Sending the same arguments again gets a 400, and the error text
  // carries both the status and the service's body.
  auto again = t.call("desktop_auth_exchange", exchange);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), R"(Desktop auth exchange failed: HTTP 400 ({"error":"unknown challenge"}))");

  auto refreshed = t.call("desktop_auth_refresh", Value{{"refreshToken", refresh}});
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(t.state.token(), (*refreshed)["access_token"]);
  // A refresh hands out a new access token and the app switches to it at once. Its answer has no
  // `user`, unlike that of the exchange.
  EXPECT_NE((*refreshed)["access_token"], access);
  EXPECT_FALSE(refreshed->contains("user"));

  auto logout = t.call("desktop_auth_logout", Value{{"refreshToken", (*refreshed)["refresh_token"]}});
  ASSERT_TRUE(logout.ok()) << logout.error();
  EXPECT_EQ(dump(*logout), R"({"ok":true,"revoked":true})");
  EXPECT_FALSE(t.state.token().has_value());
  EXPECT_EQ(t.state.agent_unread.get(), 0u);
  auto sent = t.service->requests_to("/app/auth/desktop/logout");
  // The request carries the token held when the logout began, though the app holds none
  // afterwards. The token has to be read before it is cleared.
  EXPECT_EQ(sent[0].header("authorization").value_or(""), "Bearer " + (*refreshed)["access_token"].get<std::string>());
}

TEST(BrowserSignIn, RequestsCarrySortedBodiesOnThePlainClient) {
  TestContext t;
  // The extra slashes must not reach the service: the body below names the base address without
  // them, and the request still arrives at the plain path.
  t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url() + "//";
  t.sign_in("held-token");
  ASSERT_TRUE(t.call("desktop_auth_start", start_args()).ok());
  auto sent = t.service->requests_to("/app/auth/desktop/start");
  ASSERT_EQ(sent.size(), 1u);
  // The page's camel-case arguments become snake-case keys in alphabetical order, with the app's
  // base address and redirect link added. The comparison is of the exact text.
  EXPECT_EQ(
      sent[0].body,
      R"({"app_base_url":")" + t.service->base_url() +
          R"(","code_challenge":"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM","device_name":"Desktop linux","platform":"linux","redirect_uri":"norvane://auth/callback","state":"state-1"})");
  EXPECT_EQ(sent[0].header("content-type").value_or(""), "application/json");
  EXPECT_FALSE(sent[0].header("authorization").has_value()) << "only the logout sends the token";

  // A refused refresh is no sign-out: the token held before stays, even after a 401.
  t.service->script("POST", "/app/auth/desktop/refresh", Reply::json(401, "expired"));
  ASSERT_FALSE(t.call("desktop_auth_refresh", Value{{"refreshToken", "r-1"}}).ok());
  EXPECT_EQ(t.service->requests_to("/app/auth/desktop/refresh")[0].body, R"({"refresh_token":"r-1"})");
  EXPECT_EQ(t.state.token(), "held-token");
}

// One scripted reply to one of the sign-in commands, with the answer and the token expected after
// it.
struct ReplyCase {
  std::string name;
  std::string command;
  Reply reply;
  // On success the exact JSON text, on failure the error text. An error ending in '*' is compared
  // only up to the star, for messages whose tail comes from the JSON parser.
  std::string answer_or_error;
  bool ok;
  std::optional<std::string> token_after;  // nullopt: no token
};

class SignInReplies : public testing::TestWithParam<ReplyCase> {};

// Gives each command a complete set of arguments, so that a failure in the table comes from the
// reply. Refresh and logout share the last form, as both take just the refresh token.
Value args_for(const std::string& command) {
  if (command == "desktop_auth_start") return start_args();
  if (command == "desktop_auth_exchange")
    return Value{{"challengeId", "c"},
                 {"code", "x"},
                 {"codeVerifier", "v"},
                 {"platform", "linux"},
                 {"deviceName", "d"}};
  return Value{{"refreshToken", "r"}};
}

TEST_P(SignInReplies, ReadTheRecordOrFail) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in("before");
  t.state.agent_unread.set(2);
  // Cuts the 13 characters of "desktop_auth_" off the command, so "desktop_auth_refresh" leads to
  // "/app/auth/desktop/refresh". A command in the table needs that prefix.
  std::string path = "/app/auth/desktop/" + c.command.substr(std::string("desktop_auth_").size());
  t.service->script("POST", path, c.reply);
  auto r = t.call(c.command, args_for(c.command));
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    // Compared as text, so the order of the fields in the answer counts, not only their values.
    EXPECT_EQ(dump(*r), c.answer_or_error);
  } else {
    ASSERT_FALSE(r.ok());
    // For "Parse error: *" the first 13 characters are compared. The expected text must not be
    // empty here, since back() needs a last character.
    if (c.answer_or_error.back() == '*')
      EXPECT_EQ(r.error().rfind(c.answer_or_error.substr(0, c.answer_or_error.size() - 1), 0), 0u) << r.error();
    else EXPECT_EQ(r.error(), c.answer_or_error);
    EXPECT_EQ(t.state.agent_unread.get(), 2u) << "a failure changes nothing";
  }
  // Checked for both outcomes. An empty optional means that no token is held, which is what a
  // successful logout has to leave.
  EXPECT_EQ(t.state.token(), c.token_after);
}

// Members without their braces, so a case can put its own fields in front. "duplicate key" uses
// this to have `access_token` twice in one object.
const char* kTokens = R"("access_token":"a1","refresh_token":"r1")";

// Answers are rebuilt as a fixed record: unknown keys such as `extra` vanish and absent optional
// fields become null. An array is read by position, so [true,"a1","r1","Bearer"] fills `ok`, both
// tokens and `token_type`. `ok` false does not stop the sign-in. A missing required field, a wrong
// type or a repeated key is a parse error, and an error status is reported with the full body;
// both keep the old token, for the logout too.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInReplies,
    testing::Values(
        ReplyCase{
            "exchange ok false still signs in", "desktop_auth_exchange",
            Reply::json(200, std::string(R"({"ok":false,)") + kTokens + "}"),
            R"({"ok":false,"access_token":"a1","refresh_token":"r1","token_type":null,"expires_at":null,"refresh_expires_at":null,"user":null})",
            true, "a1"},
        ReplyCase{
            "exchange user null", "desktop_auth_exchange",
            Reply::json(200, std::string(R"({"ok":true,"user":null,"extra":1,)") + kTokens + "}"),
            R"({"ok":true,"access_token":"a1","refresh_token":"r1","token_type":null,"expires_at":null,"refresh_expires_at":null,"user":null})",
            true, "a1"},
        ReplyCase{
            "exchange user fields", "desktop_auth_exchange",
            Reply::json(200,
                        std::string(R"({"ok":true,"user":{"email":"e@x"},"expires_at":"2030-01-01",)") + kTokens + "}"),
            R"({"ok":true,"access_token":"a1","refresh_token":"r1","token_type":null,"expires_at":"2030-01-01","refresh_expires_at":null,"user":{"email":"e@x","user_id":null}})",
            true, "a1"},
        ReplyCase{
            "exchange as an array", "desktop_auth_exchange", Reply::json(200, R"([true,"a1","r1","Bearer"])"),
            R"({"ok":true,"access_token":"a1","refresh_token":"r1","token_type":"Bearer","expires_at":null,"refresh_expires_at":null,"user":null})",
            true, "a1"},
        ReplyCase{"exchange without refresh token", "desktop_auth_exchange",
                  Reply::json(200, R"({"ok":true,"access_token":"a1"})"), "Parse error: missing field `refresh_token`",
                  false, "before"},
        ReplyCase{"numeric expiry", "desktop_auth_exchange",
                  Reply::json(200, std::string(R"({"ok":true,"expires_at":1700000000,)") + kTokens + "}"),
                  "Parse error: invalid type: integer `1700000000`, expected a string", false, "before"},
        ReplyCase{"duplicate key", "desktop_auth_exchange",
                  Reply::json(200, std::string(R"({"ok":true,"access_token":"x",)") + kTokens + "}"),
                  "Parse error: duplicate field `access_token`", false, "before"},
        ReplyCase{"exchange html", "desktop_auth_exchange", Reply::text(200, "<html>", "text/html"), "Parse error: *",
                  false, "before"},
        ReplyCase{"exchange refused with body", "desktop_auth_exchange", Reply::json(403, R"({"error":"denied"})"),
                  R"(Desktop auth exchange failed: HTTP 403 ({"error":"denied"}))", false, "before"},
        ReplyCase{"start 400 empty", "desktop_auth_start", Reply::json(400, ""),
                  "Desktop auth start failed: HTTP 400 ()", false, "before"},
        ReplyCase{"start whole body uncut", "desktop_auth_start", Reply::text(502, std::string(300, 'b')),
                  "Desktop auth start failed: HTTP 502 (" + std::string(300, 'b') + ")", false, "before"},
        ReplyCase{"start missing connect url", "desktop_auth_start",
                  Reply::json(200, R"({"ok":true,"challenge_id":"c","state":"s"})"),
                  "Parse error: missing field `connect_url`", false, "before"},
        ReplyCase{"start leaves the token", "desktop_auth_start",
                  Reply::json(200, R"({"ok":true,"challenge_id":"c","state":"s","connect_url":"https://x/c"})"),
                  R"({"ok":true,"challenge_id":"c","state":"s","connect_url":"https://x/c","expires_at":null})", true,
                  "before"},
        ReplyCase{
            "refresh replaces the token", "desktop_auth_refresh",
            Reply::json(200, std::string(R"({"ok":true,"user":{"email":"x"},)") + kTokens + "}"),
            R"({"ok":true,"access_token":"a1","refresh_token":"r1","token_type":null,"expires_at":null,"refresh_expires_at":null})",
            true, "a1"},
        ReplyCase{"refresh refused", "desktop_auth_refresh", Reply::json(401, "expired"),
                  "Desktop auth refresh failed: HTTP 401 (expired)", false, "before"},
        ReplyCase{"logout 204 empty", "desktop_auth_logout", Reply::json(204, ""), "Parse error: *", false, "before"},
        ReplyCase{"logout without revoked", "desktop_auth_logout", Reply::json(200, R"({"ok":true})"),
                  R"({"ok":true,"revoked":null})", true, std::nullopt},
        ReplyCase{"logout refused", "desktop_auth_logout", Reply::json(500, "down"),
                  "Desktop auth logout failed: HTTP 500 (down)", false, "before"}),
    NV_CASE_NAMES(name));

// The service does not know this refresh token and answers `revoked` false, yet the command
// succeeds and the unread counter goes to zero. With no token held, the request has no
// authorization header.
TEST(BrowserSignIn, LogoutWithoutASessionSendsNoTokenAndResetsTheCounter) {
  TestContext t;
  t.state.agent_unread.set(5);
  auto r = t.call("desktop_auth_logout", Value{{"refreshToken", "unknown"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dump(*r), R"({"ok":true,"revoked":false})");
  EXPECT_EQ(t.state.agent_unread.get(), 0u);
  EXPECT_FALSE(t.service->requests_to("/app/auth/desktop/logout")[0].header("authorization").has_value());
}

TEST(BrowserSignIn, APlainClientTimeOutIsANetworkError) {
  TestContext t;
  // The browser sign-in goes by the `client` limit, not the `login` one used for the password. At
  // 300 ms it ends well before the reply due after 1500 ms.
  t.settings.timeouts.client = std::chrono::milliseconds(300);
  Reply slow = Reply::json(200, "{}");
  slow.delay_head = std::chrono::milliseconds(1500);
  t.service->script("POST", "/app/auth/desktop/start", slow);
  auto r = t.call("desktop_auth_start", start_args());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
}

// ---- analytics ----

struct TrackCase {
  // The arguments the page passes and the exact body the service has to receive for them.
  std::string name;
  Value args;
  std::string body;
};

class Analytics : public testing::TestWithParam<TrackCase> {};

TEST_P(Analytics, SendsOneSortedEventAndAnswersNull) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("track_analytics", c.args);
  ASSERT_TRUE(r.ok()) << r.error();
  // The command gives the page nothing back: the answer is null even though the service was
  // reached.
  EXPECT_TRUE(r->is_null());
  auto sent = t.service->requests_to("/app/analytics/track");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, c.body);
  EXPECT_EQ(sent[0].header("authorization").value_or(""), "Bearer test-token");
}

// Missing and null properties both become an empty object. An object has its keys sorted, as
// `version` before `platform` in the arguments shows, while an array keeps its order, [2,1], and a
// string stays a string.
INSTANTIATE_TEST_SUITE_P(
    Table, Analytics,
    testing::Values(
        TrackCase{"no properties", Value{{"eventName", "opened"}},
                  R"({"eventName":"opened","properties":{},"providers":["countlark"],"source":"desktop"})"},
        TrackCase{"null properties", Value{{"eventName", "opened"}, {"properties", nullptr}},
                  R"({"eventName":"opened","properties":{},"providers":["countlark"],"source":"desktop"})"},
        TrackCase{
            "object sorted", Value{{"eventName", "e"}, {"properties", {{"version", "1"}, {"platform", "linux"}}}},
            R"({"eventName":"e","properties":{"platform":"linux","version":"1"},"providers":["countlark"],"source":"desktop"})"},
        TrackCase{"array unchanged", Value{{"eventName", "e"}, {"properties", Value::array({2, 1})}},
                  R"({"eventName":"e","properties":[2,1],"providers":["countlark"],"source":"desktop"})"},
        TrackCase{"string unchanged", Value{{"eventName", "e"}, {"properties", "p"}},
                  R"({"eventName":"e","properties":"p","providers":["countlark"],"source":"desktop"})"}),
    NV_CASE_NAMES(name));

TEST(Analytics, NeverFails) {
  TestContext t;
  auto no_session = t.call("track_analytics", Value{{"eventName", "e"}});
  ASSERT_TRUE(no_session.ok());
  // Has to come before the sign-in below, while the service has seen no request at all.
  EXPECT_TRUE(t.service->requests().empty()) << "nothing is sent without a session";

  t.sign_in();
  t.settings.timeouts.client = std::chrono::milliseconds(300);
  // Two replies are scripted for the same path and the loop makes two calls: one meets the 500,
  // the other the reply that comes later than the 300 ms limit. Both must still answer null.
  t.service->script("POST", "/app/analytics/track", Reply::json(500, "down"));
  Reply slow = Reply::json(200, "{}");
  slow.delay_head = std::chrono::milliseconds(1500);
  t.service->script("POST", "/app/analytics/track", slow);
  for (int i = 0; i < 2; ++i) {
    auto r = t.call("track_analytics", Value{{"eventName", "e"}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
  }
  // Delivery problems are swallowed, but a wrong argument is not: a number as the event name is
  // reported to the caller like in the other commands.
  auto bad = t.call("track_analytics", Value{{"eventName", 3}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `eventName` for command `track_analytics`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace nv::test
