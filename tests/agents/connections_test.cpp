/*
 * Checks the commands that list, connect, rename and disconnect a user's linked apps, by the
 * requests they send and the answers they give. Most tests script one reply of a fake service,
 * sign in, call a command by name and compare its result, often with the recorded request as well.
 * Tables of cases supply the replies, so a new case is one more entry. The last two tests call the
 * commands without a session and then run them in sequence against a service that keeps its state.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// One account as the service sends it, with camel-case keys. The constant after it is the same
// account as the command must write it, with snake-case keys in this order.
constexpr const char* kAccount =
    R"({"id":"ca1","toolkitSlug":"gmail","toolkitName":"Gmail","toolkitLogoUrl":"https://l/g.svg",)"
    R"("status":"ACTIVE","connectedAt":"2026-11-20","displayLabel":"Work"})";
constexpr const char* kAccountWritten =
    R"({"id":"ca1","toolkit_slug":"gmail","toolkit_name":"Gmail","toolkit_logo_url":"https://l/g.svg",)"
    R"("status":"ACTIVE","connected_at":"2026-11-20","display_label":"Work"})";
// An account that came with nothing but an id: the other keys are still written, as null, so a
// reader finds the same set of keys on each account.
constexpr const char* kBareAccountWritten =
    R"({"id":"ca2","toolkit_slug":null,"toolkit_name":null,"toolkit_logo_url":null,"status":null,)"
    R"("connected_at":null,"display_label":null})";

// Wraps a JSON array of accounts in a reply with one connected toolkit. The array is pasted in as
// text, so a case can also pass accounts of the wrong shape.
std::string toolkits(const std::string& accounts, const std::string& extra = "") {
  return R"({"toolkits":[{"slug":"gmail","name":"Gmail","isConnected":true,"connectedAccounts":)" + accounts + extra +
         "}]}";
}

struct ListCase {
  std::string label;
  int status;
  std::string body;
  // For a success the whole written list; for a failure only the beginning of the error text.
  std::string answer;
  bool ok = true;
  // GoogleTest prints this label for a failing case instead of the struct's bytes.
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }
};

class ToolkitList : public testing::TestWithParam<ListCase> {};

TEST_P(ToolkitList, IsRewrittenToSnakeCaseWholeOrNotAtAll) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/app/composio/toolkits", Reply::json(c.status, c.body));
  auto r = t.call("list_composio_toolkits");
  if (c.ok) {
    // ASSERT ends the test here, since reading the value of a failed result below would make no
    // sense.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.answer);
  } else {
    ASSERT_FALSE(r.ok()) << dump(*r);
    // rfind from position 0 can match only at the start, so this is a prefix test: "Parse error: "
    // is enough without the parser's own wording.
    EXPECT_EQ(r.error().rfind(c.answer, 0), 0u) << r.error();
  }
}

// One bad account or a missing required key empties the whole list and is still a success; the bad
// record is not just left out. Only unreadable JSON and an error status fail. In the UTF-8 case
// the text up to the opening quote takes 13 columns, so the bad byte is at column 14. The nesting
// case opens 100,000 arrays against a bound of 512, which must give an error and not exhaust the
// stack.
INSTANTIATE_TEST_SUITE_P(
    Replies, ToolkitList,
    testing::Values(
        ListCase{"two accounts, all keys in order", 200,
                 toolkits(std::string("[") + kAccount + R"(,{"id":"ca2","extra":true}])"),
                 std::string(R"([{"slug":"gmail","name":"Gmail","logo":null,"description":null,"is_connected":true,)") +
                     R"("connected_accounts":[)" + kAccountWritten + "," + kBareAccountWritten + "]}]"},
        ListCase{
            "no accounts", 200,
            R"({"toolkits":[{"connectedAccounts":[],"isConnected":false,"description":"d","logo":"l","slug":"gh"}]})",
            R"([{"slug":"gh","name":null,"logo":"l","description":"d","is_connected":false,"connected_accounts":[]}])"},
        ListCase{
            "records as arrays", 200,
            R"({"toolkits":[["gh",null,null,null,false,[["ca9",null,null,null,null,null,null]]]]})",
            R"([{"slug":"gh","name":null,"logo":null,"description":null,"is_connected":false,"connected_accounts":[)"
            R"({"id":"ca9","toolkit_slug":null,"toolkit_name":null,"toolkit_logo_url":null,"status":null,)"
            R"("connected_at":null,"display_label":null}]}])"},
        ListCase{"empty list", 200, R"({"toolkits":[]})", "[]"},
        ListCase{"no toolkits key", 200, R"({"items":[]})", "[]"},
        ListCase{"toolkits null", 200, R"({"toolkits":null})", "[]"},
        ListCase{"toolkits an object", 200, R"({"toolkits":{"slug":"gmail"}})", "[]"},
        ListCase{"reply an array", 200, R"([])", "[]"},
        ListCase{"account without id", 200, toolkits(R"([{"toolkitSlug":"gmail"}])"), "[]"},
        ListCase{"numeric account id", 200, toolkits(R"([{"id":12}])"), "[]"},
        ListCase{"account status a number", 200, toolkits(R"([{"id":"ca1","status":1}])"), "[]"},
        ListCase{"accounts missing", 200, R"({"toolkits":[{"slug":"gmail","isConnected":true}]})", "[]"},
        ListCase{"snake case flag is not read", 200,
                 R"({"toolkits":[{"slug":"gmail","is_connected":true,"connectedAccounts":[]}]})", "[]"},
        ListCase{"snake case account keys are ignored", 200,
                 toolkits(R"([{"id":"ca2","toolkit_slug":"gmail","display_label":"x"}])"),
                 std::string(R"([{"slug":"gmail","name":"Gmail","logo":null,"description":null,"is_connected":true,)") +
                     R"("connected_accounts":[)" + kBareAccountWritten + "]}]"},
        ListCase{"not json", 200, "<html>", "Parse error: ", false},
        ListCase{"bytes that are not UTF-8", 200, "{\"toolkits\":\"\xff\"}",
                 "Parse error: [json.exception.parse_error.101] parse error at line 1, column 14: syntax error while "
                 "parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xEF\xBF\xBD'",
                 false},
        ListCase{"nesting past the bound", 200, std::string(100'000, '[') + std::string(100'000, ']'),
                 "Parse error: nesting deeper than 512 levels", false},
        ListCase{"status 502", 502, "{}", "API error: HTTP 502", false}),
    NV_CASE_NAMES(label));

struct ConnectCase {
  std::string label;
  int status;
  std::string body;
  std::string answer;  // the address, or the error text
  // Has no default, unlike the flag in ListCase, so each case states which way it goes.
  bool ok;
  friend void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.label; }
};

class Connect : public testing::TestWithParam<ConnectCase> {};

// Compares the whole error text, not a prefix, because the cases tell a message from the service
// apart from the command's own.
TEST_P(Connect, AnswersAnHttpsAddressOrFails) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("POST", "/app/composio/connect", Reply::json(c.status, c.body));
  auto r = t.call("connect_composio_app", Value{{"toolkitSlug", "gmail"}});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Value(c.answer));
  } else {
    ASSERT_FALSE(r.ok()) << dump(*r);
    EXPECT_EQ(r.error(), c.answer);
  }
  // Checked for failures too: a bad reply must not lead to a second request. The argument
  // toolkitSlug goes out as "toolkit", beside two fixed fields.
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"platform":"desktop","redirect_scheme":"norvane","toolkit":"gmail"})");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Connect,
    testing::Values(ConnectCase{"https address", 200, R"({"redirectUrl":"https://connect.example/x?y=1"})",
                                "https://connect.example/x?y=1", true},
                    ConnectCase{"empty address as it stands", 200, R"({"redirectUrl":""})", "", true},
                    ConnectCase{"only a snake case key", 200, R"({"redirect_url":"https://connect.example/x"})",
                                "No redirect URL returned", false},
                    ConnectCase{"address not a string", 201, R"({"redirectUrl":42})", "No redirect URL returned",
                                false},
                    ConnectCase{"empty body", 200, "", "No redirect URL returned", false},
                    ConnectCase{"plain http", 200, R"({"redirectUrl":"http://connect.example/x"})",
                                "The service returned a connection link that is not https", false},
                    ConnectCase{"script address", 200, R"j({"redirectUrl":"javascript:alert(1)"})j",
                                "The service returned a connection link that is not https", false},
                    ConnectCase{"app scheme", 200, R"({"redirectUrl":"norvane://auth/callback?code=x"})",
                                "The service returned a connection link that is not https", false},
                    ConnectCase{"https lookalike", 200, R"({"redirectUrl":"https:/connect.example"})",
                                "The service returned a connection link that is not https", false},
                    ConnectCase{"500 not json", 500, "<html>", "Failed to create connection link", false},
                    ConnectCase{"400 error string", 400, R"({"error":"Unknown toolkit"})", "Unknown toolkit", false},
                    ConnectCase{"400 empty error", 400, R"({"error":"","redirectUrl":"https://x"})", "", false}),
    NV_CASE_NAMES(label));

struct AccountCase {
  std::string label;
  std::string command;
  Value args;
  std::string path;
  std::string body;
  int status;
  std::string reply;
  // Empty means the command must succeed and answer null.
  std::optional<std::string> error;
  friend void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.label; }
};

class AccountChanges : public testing::TestWithParam<AccountCase> {};

// Runs both commands through one body, since they differ only in name, path and arguments. The
// reply's content matters only when the command fails.
TEST_P(AccountChanges, SendTheirBodyAndFoldTheReply) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // A 204 reply has no content, so it is scripted as empty text instead of JSON.
  t.service->script("POST", c.path, c.status == 204 ? Reply::text(204, "") : Reply::json(c.status, c.reply));
  auto r = t.call(c.command, c.args);
  if (!c.error) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), *c.error);
  }
  // Counts the requests to this path alone, and expects exactly one whether or not the command
  // succeeded.
  auto reqs = t.service->requests_to(c.path);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, c.body);
}

const Value kDisconnect{{"connectedAccountId", "ca1"}};
// The name comes first here, but the expected bodies start with connectedAccountId: the order of
// the arguments must not reach the request. The empty name must be sent as it is, not left out or
// refused.
const Value kRename{{"displayName", ""}, {"connectedAccountId", "ca1"}};

// A rename answered 200 with "not json" still succeeds, so the body of a success is not parsed. An
// "error" that is a number is not used as text, and the command's fixed message takes its place.
INSTANTIATE_TEST_SUITE_P(
    Changes, AccountChanges,
    testing::Values(
        AccountCase{"disconnect 204", "disconnect_composio_app", kDisconnect, "/app/composio/disconnect",
                    R"({"connectedAccountId":"ca1"})", 204, "", std::nullopt},
        AccountCase{"disconnect 404 numeric error", "disconnect_composio_app", kDisconnect, "/app/composio/disconnect",
                    R"({"connectedAccountId":"ca1"})", 404, R"({"error":404})", "Failed to disconnect app"},
        AccountCase{"disconnect 400 error", "disconnect_composio_app", kDisconnect, "/app/composio/disconnect",
                    R"({"connectedAccountId":"ca1"})", 400, R"({"error":"Already gone"})", "Already gone"},
        AccountCase{"rename empty name", "rename_composio_app", kRename, "/app/composio/rename",
                    R"({"connectedAccountId":"ca1","displayName":""})", 200, "not json", std::nullopt},
        AccountCase{"rename 500 not json", "rename_composio_app", kRename, "/app/composio/rename",
                    R"({"connectedAccountId":"ca1","displayName":""})", 500, "<html>", "Failed to rename connection"}),
    NV_CASE_NAMES(label));

struct SlugCase {
  std::string label;
  std::string slug;
  // The path and query exactly as sent, before any decoding.
  std::string target;
  friend void PrintTo(const SlugCase& c, std::ostream* os) { *os << c.label; }
};

class ToolkitDetails : public testing::TestWithParam<SlugCase> {};

// Looks at the query twice: as raw text, which fixes the encoding, and decoded, which must give
// back the slug.
TEST_P(ToolkitDetails, EncodeTheSlugAsOneQueryValue) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // The keys are out of order at both levels and the answer has them sorted. Nothing is renamed or
  // dropped, so the details pass through as they came, unlike the toolkit list.
  t.service->script("GET", "/app/composio/toolkit-details", Reply::json(200, R"({"z":[{"b":1,"a":2}],"a":null})"));
  auto r = t.call("get_composio_toolkit_details", Value{{"toolkitSlug", c.slug}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dump(*r), R"({"a":null,"z":[{"a":2,"b":1}]})");
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, c.target);
  // Without encoding, "a&b=c" would arrive as two parameters, toolkit with the value "a" and b
  // with "c".
  EXPECT_EQ(reqs[0].query.size(), 1u);
  EXPECT_EQ(reqs[0].query["toolkit"], c.slug);
}

// A space must become %20 and not a plus sign. An empty slug still sends the parameter, with
// nothing after the equals sign.
INSTANTIATE_TEST_SUITE_P(
    Slugs, ToolkitDetails,
    testing::Values(SlugCase{"plain", "gmail", "/app/composio/toolkit-details?toolkit=gmail"},
                    SlugCase{"two words", "google sheets", "/app/composio/toolkit-details?toolkit=google%20sheets"},
                    SlugCase{"ampersand", "a&b=c", "/app/composio/toolkit-details?toolkit=a%26b%3Dc"},
                    SlugCase{"empty", "", "/app/composio/toolkit-details?toolkit="}),
    NV_CASE_NAMES(label));

// The two replies for the same path are used up in the order they were scripted, so the first call
// meets the 404 and the second the unreadable body. The 404's own "error" text is not passed on
// here, unlike in the connect command.
TEST(ToolkitDetailsFailures, FoldTheStatusAndUnreadableBodies) {
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/app/composio/toolkit-details", Reply::json(404, R"({"error":"x"})"));
  t.service->script("GET", "/app/composio/toolkit-details", Reply::text(200, "nope"));
  auto missing = t.call("get_composio_toolkit_details", Value{{"toolkitSlug", "x"}});
  auto unreadable = t.call("get_composio_toolkit_details", Value{{"toolkitSlug", "x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "API error: HTTP 404");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().rfind("Parse error: ", 0), 0u);
}

// There is no sign_in, and no replies are scripted. The empty request log at the end shows that
// the session is tested before anything goes out, not that the service turned the calls down.
TEST(Connections, WithoutSessionSendNothing) {
  TestContext t;
  for (auto [command, args] :
       std::vector<std::pair<std::string, Value>>{{"list_composio_toolkits", Value::object()},
                                                  {"get_composio_toolkit_details", Value{{"toolkitSlug", "g"}}},
                                                  {"connect_composio_app", Value{{"toolkitSlug", "g"}}},
                                                  {"disconnect_composio_app", kDisconnect},
                                                  {"rename_composio_app",
                                                   Value{{"connectedAccountId", "c"}, {"displayName", "d"}}}}) {
    // The command name is added to the messages below, since one loop covers five commands and the
    // line number alone would not tell which one failed.
    auto r = t.call(command, args);
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "not_authenticated") << command;
  }
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(Connections, RoundTripAgainstTheSampleService) {
  TestContext t(false);
  t.service = std::make_unique<FakeService>(true);
  // The context's service was just replaced, so its address has to be set anew, before signing in
  // and the first call.
  t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
  t.sign_in();
  auto list = t.call("list_composio_toolkits");
  ASSERT_TRUE(list.ok()) << list.error();
  // The steps below find toolkits by position, so this count and the slug check after it guard
  // what index 1 means.
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ((*list)[1]["slug"], "github");
  EXPECT_EQ((*list)[0]["connected_accounts"][0]["display_label"], "Work mail");
  // Asking for the link is enough for this service to count the app as connected; no page has to
  // be opened in between.
  auto link = t.call("connect_composio_app", Value{{"toolkitSlug", "github"}});
  ASSERT_TRUE(link.ok()) << link.error();
  auto after = t.call("list_composio_toolkits");
  ASSERT_EQ((*after)[1]["is_connected"], true);
  // The service chooses the id, so it is read from the new list and then used to rename and
  // disconnect that account.
  std::string id = (*after)[1]["connected_accounts"][0]["id"];
  ASSERT_TRUE(t.call("rename_composio_app", Value{{"connectedAccountId", id}, {"displayName", "Mine"}}).ok());
  // Each change is checked by listing again, because the commands themselves answer only null.
  EXPECT_EQ((*t.call("list_composio_toolkits"))[1]["connected_accounts"][0]["display_label"], "Mine");
  ASSERT_TRUE(t.call("disconnect_composio_app", Value{{"connectedAccountId", id}}).ok());
  EXPECT_EQ((*t.call("list_composio_toolkits"))[1]["is_connected"], false);
  auto details = t.call("get_composio_toolkit_details", Value{{"toolkitSlug", "gmail"}});
  ASSERT_TRUE(details.ok()) << details.error();
  EXPECT_EQ((*details)["name"], "Gmail");
}

}  // namespace
}  // namespace nv::test
