// The pass-through commands over real HTTP against the fake service.
#include <gtest/gtest.h>

#include "raw_server.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Drives the pass-through commands from page arguments to the request the service receives and
// back to the answer. Most tests are tables: a row is handed to a parameterized test, which builds
// its own TestContext, signs in, makes the call and compares the answer and the recorded requests.
// Refused calls must leave the request list empty, so a correct error text alone is not enough.
// Together the tables fix the order of checks: session, path, then method. Signing in comes before
// the call under test, because without a session the other checks are not reached.
Value args(const std::string& method, const std::string& path) {
  return Value{{"args", {{"method", method}, {"path", path}}}};
}
// This form always writes the body key, while the shorter one leaves it out. The body tests show
// that an absent body and a null one are sent alike.
Value args(const std::string& method, const std::string& path, const Value& body) {
  return Value{{"args", {{"method", method}, {"path", path}, {"body", body}}}};
}

// One path sent with GET through one command, with the exact refusal text or an empty error when
// it must go through.
struct PathCase {
  std::string name;
  std::string command;
  std::string path;
  std::string error;  // empty: accepted and sent
};

// Carries no state of its own; it only ties the table of paths to the test below.
class PassThroughPaths : public testing::TestWithParam<PathCase> {};

// An accepted path must produce exactly one request whose target equals the input byte for byte,
// so any normalizing on the way, such as dropping "/./", fails the row. A refused path must give
// the exact text and send nothing.
TEST_P(PassThroughPaths, AcceptsOrRefusesBeforeSending) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script_always("GET", "/unused", Reply::json(200, "{}"));
  auto r = t.call(c.command, args("GET", c.path));
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error();
    auto reqs = t.service->requests();
    // Fatal on purpose: indexing the first request is only valid once the count is known.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.path) << "the path reaches the service exactly as given";
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // A refusal that came after sending would still carry the right text, so the request list is
    // checked too.
    EXPECT_TRUE(t.service->requests().empty());
  }
}

// The refusal texts are compared in full, so a row also shows which check fired first.
// "/app/other\t" has a control character but is expected to give this text, which puts the family
// check ahead of the control check.
const std::string kNonTasks = "Refusing to proxy non-tasks path";
// Wins over the encoded-dot text when a segment decodes to two dots: "/app/tasks/.%2e/x" gives
// this one, while "/app/tasks/x%2e" gives kDots.
const std::string kParent = "Refusing to proxy path with parent-directory segments";
// Also covers encoded backslashes, and wins over the parent text: "x%2F..%2F..%2Fadmin" gives this
// one.
const std::string kSlashes = "Refusing to proxy path with encoded slashes";
const std::string kDots = "Refusing to proxy path with encoded dots";
// "%252e" would decode to "%2e" and only on a second pass to a dot, so it is refused by its own
// check. A lone "%25" at the end of a query, as in "?q=100%25", is let through.
const std::string kDouble = "Refusing to proxy path with double-encoded characters";
const std::string kNonTheme = "Refusing to proxy non-theme path";
const std::string kNonStash = "Refusing to proxy non-stash path";
const std::string kNonTakeover = "Refusing to proxy non-desktop-takeover path";
const std::string kControl = "Refusing to proxy path with control characters";

// A family prefix must be followed by the end of the path, a slash or a question mark, so
// "/app/tasks/" passes and "/app/tasksx" does not. Some entries are exact instead, such as the
// theme presets, where "/app/theme/presets/1" is refused. The parent check looks for a segment
// that begins with two dots, not only one equal to them: "/app/tasks/..b" is refused and
// "/app/tasks/a..b" passes. It reads the query as well: "?q=.." passes, but "?q=/.." and
// "?q=%2e%2E" do not.
INSTANTIATE_TEST_SUITE_P(
    Table, PassThroughPaths,
    testing::Values(
        PathCase{"exact", "tasks_request", "/app/tasks", ""},
        PathCase{"trailing slash", "tasks_request", "/app/tasks/", ""},
        PathCase{"bare query mark", "tasks_request", "/app/tasks?", ""},
        PathCase{"query", "tasks_request", "/app/tasks?status=open", ""},
        PathCase{"sub path", "tasks_request", "/app/tasks/42/comments", ""},
        PathCase{"two dots inside a segment", "tasks_request", "/app/tasks/a..b", ""},
        PathCase{"one dot segment kept", "tasks_request", "/app/tasks/./x", ""},
        PathCase{"dots in query", "tasks_request", "/app/tasks?q=..", ""},
        PathCase{"encoded slash in query", "stash_request", "/app/stash?url=https%3A%2F%2Fexample.com", ""},
        PathCase{"public profile", "stash_request", "/app/me/public-profile", ""},
        PathCase{"public profile sub path", "stash_request", "/app/me/public-profile/x", kNonStash},
        PathCase{"public profile with query", "stash_request", "/app/me/public-profile?u=1", kNonStash},
        PathCase{"rest of me", "stash_request", "/app/me", kNonStash},
        PathCase{"public profile elsewhere", "projects_request", "/app/me/public-profile",
                 "Refusing to proxy non-projects path"},
        PathCase{"percent in query", "tasks_request", "/app/tasks?q=100%25", ""},
        PathCase{"longer prefix", "tasks_request", "/app/tasksx", kNonTasks},
        PathCase{"shorter prefix", "tasks_request", "/app/task", kNonTasks},
        PathCase{"upper case", "tasks_request", "/APP/tasks", kNonTasks},
        PathCase{"relative", "tasks_request", "app/tasks", kNonTasks},
        PathCase{"empty", "tasks_request", "", kNonTasks},
        PathCase{"other family first", "tasks_request", "/app/other/../tasks", kNonTasks},
        PathCase{"parent segment", "tasks_request", "/app/tasks/../admin", kParent},
        PathCase{"encoded lower", "tasks_request", "/app/tasks/%2e%2e/x", kParent},
        PathCase{"encoded upper", "tasks_request", "/app/tasks/%2E%2E/x", kParent},
        PathCase{"encoded mixed", "tasks_request", "/app/tasks/%2e%2E/x", kParent},
        PathCase{"encoded mixed other way", "tasks_request", "/app/tasks/%2E%2e/x", kParent},
        PathCase{"dot and encoded dot", "tasks_request", "/app/tasks/.%2e/x", kParent},
        PathCase{"encoded dot and dot", "tasks_request", "/app/tasks/%2E./x", kParent},
        PathCase{"segment starting with two dots", "tasks_request", "/app/tasks/..b", kParent},
        PathCase{"parent in query", "tasks_request", "/app/tasks?q=/..", kParent},
        PathCase{"mixed encoded parent in query", "tasks_request", "/app/tasks?q=%2e%2E", kParent},
        PathCase{"backslashes", "tasks_request", "/app/tasks/x\\..\\..\\admin", kParent},
        // A standard URL parser drops tabs and line breaks: ".<TAB>." would be read as a step up.
        PathCase{"tab between dots", "tasks_request", "/app/tasks/.\t./admin", kControl},
        PathCase{"line feed between dots", "tasks_request", "/app/tasks/.\n./admin", kControl},
        PathCase{"carriage return between dots", "tasks_request", "/app/tasks/.\r./admin", kControl},
        PathCase{"control byte", "tasks_request", "/app/tasks/x\x01", kControl},
        PathCase{"delete byte", "tasks_request", "/app/tasks/x\x7f", kControl},
        PathCase{"tab in the query", "tasks_request", "/app/tasks?q=a\tb", kControl},
        PathCase{"control byte outside the family", "tasks_request", "/app/other\t", kNonTasks},
        PathCase{"encoded slashes", "tasks_request", "/app/tasks/x%2F..%2F..%2Fadmin", kSlashes},
        PathCase{"encoded slash lower", "tasks_request", "/app/tasks/x%2fy", kSlashes},
        PathCase{"encoded backslash", "tasks_request", "/app/tasks/x%5C..%5Cadmin", kSlashes},
        PathCase{"encoded backslash lower", "tasks_request", "/app/tasks/x%5cy", kSlashes},
        PathCase{"single encoded dot", "tasks_request", "/app/tasks/x%2e", kDots},
        PathCase{"double encoded dots", "tasks_request", "/app/tasks/%252e%252e/admin", kDouble},
        PathCase{"double encoded slash", "tasks_request", "/app/tasks/x%252F..", kDouble},
        PathCase{"theme with query", "theme_request", "/app/settings/theme?x=1", ""},
        PathCase{"presets", "theme_request", "/app/theme/presets", ""},
        PathCase{"advanced", "theme_request", "/app/settings/advanced", ""},
        PathCase{"notification email", "theme_request", "/app/notification-emails/5", ""},
        PathCase{"theme sub path", "theme_request", "/app/settings/theme/x", kNonTheme},
        PathCase{"presets sub path", "theme_request", "/app/theme/presets/1", kNonTheme},
        PathCase{"notification emails longer", "theme_request", "/app/notification-emailsx", kNonTheme},
        PathCase{"takeover query", "desktop_takeover_request", "/app/desktop/takeover?id=1", ""},
        PathCase{"keepalive", "desktop_takeover_request", "/app/computer/keepalive", ""},
        PathCase{"done", "desktop_takeover_request", "/app/desktop/takeover/done", ""},
        PathCase{"done with query", "desktop_takeover_request", "/app/desktop/takeover/done?x=1", kNonTakeover},
        PathCase{"status with query", "desktop_takeover_request", "/app/computer/status?x=1", kNonTakeover},
        PathCase{"computer slash", "desktop_takeover_request", "/app/computer/", kNonTakeover},
        PathCase{"paused close", "desktop_takeover_request", "/app/computer/close?pause=1", ""},
        PathCase{"close with another query", "desktop_takeover_request", "/app/computer/close?pause=0", kNonTakeover},
        PathCase{"paused close and more", "desktop_takeover_request", "/app/computer/close?pause=1&x=1", kNonTakeover},
        PathCase{"a stream before any session", "desktop_takeover_request", "/app/computer/sessions/s1/stream",
                 kNonTakeover},
        PathCase{"quick chat", "quick_chat_request", "/app/quick-chat/conversations", ""},
        PathCase{"mcp", "mcp_servers_request", "/app/mcp-servers/3", ""},
        PathCase{"mcp of another family", "pages_request", "/app/mcp-servers", "Refusing to proxy non-pages path"}),
    NV_CASE_NAMES(name));

// The Computer's stream path is the one the service's last session reply named, for GET only.
struct StreamCase {
  // Read by the name generator at the end of the table; gtest needs distinct test names within a
  // suite, so each row needs its own.
  std::string name;
  // More than one reply plays several sessions in a row, and the last one decides what is
  // admitted.
  std::vector<Reply> sessions;  // replies to POST /app/computer/session, in order
  std::string method;
  std::string path;
  std::string error;  // empty: accepted and sent
};

// Ties the session rows to the test below; what the app remembers of a session lives in the
// TestContext of each run.
class ComputerStream : public testing::TestWithParam<StreamCase> {};

// Plays the session replies through the same command first, since the admitted path is learned
// from them, and only then asks for the row's path.
TEST_P(ComputerStream, AdmitsOnlyTheStreamOfTheSessionJustReturned) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // Each reply is scripted just before the call that uses it. The call must succeed even for the
  // row with status 500, because a service error is passed on as an answer and not as a command
  // error.
  for (const auto& reply : c.sessions) {
    t.service->script("POST", "/app/computer/session", reply);
    ASSERT_TRUE(t.call("desktop_takeover_request", args("POST", "/app/computer/session", Value::object())).ok());
  }
  // Drops the session requests, so that the counts below are about the stream request alone.
  t.service->clear_requests();
  // The path is scripted in refused rows too, so a path let through by mistake would get a good
  // answer and show up as a success.
  t.service->script_always("GET", c.path, Reply::json(200, R"({"url":"http://x/"})"));
  auto r = t.call("desktop_takeover_request", args(c.method, c.path));
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error();
    auto reqs = t.service->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.path);
  } else {
    ASSERT_FALSE(r.ok());
    // Most refused rows expect the family text, but a url that breaks a general path rule is
    // reported with that rule's text.
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(t.service->requests().empty());
  }
}

// The status can be changed to play a failed session that still carries a url.
Reply session(const std::string& body, int status = 200) { return Reply::json(status, body); }
// The admitted path is the url with "/stream" added, here "/app/computer/sessions/s1/stream".
const Reply kS1 = session(R"({"url":"/app/computer/sessions/s1"})");
// Lies outside "/app", which shows that the reply and not a fixed prefix decides what is admitted.
const Reply kS2 = session(R"({"url":"/live/s2"})");

// Only an exact match of the current session's stream is admitted: the session itself, a longer
// path or an added query is refused. After kS1 and then kS2 the path of s1 is refused, and a
// failed reply or one without a url also clears what kS1 had set. A url with a host, with two
// leading slashes or with a query admits nothing. A url such as "/s/a%2Fb" still has to pass the
// general path checks, hence kSlashes there.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputerStream,
    testing::Values(
        StreamCase{"its stream", {kS1}, "GET", "/app/computer/sessions/s1/stream", ""},
        StreamCase{"a stream outside app", {kS2}, "GET", "/live/s2/stream", ""},
        StreamCase{"lower case get", {kS1}, "get", "/app/computer/sessions/s1/stream", ""},
        StreamCase{"posted to", {kS1}, "POST", "/app/computer/sessions/s1/stream", kNonTakeover},
        StreamCase{"another session", {kS1}, "GET", "/app/computer/sessions/s2/stream", kNonTakeover},
        StreamCase{"the session itself", {kS1}, "GET", "/app/computer/sessions/s1", kNonTakeover},
        StreamCase{"below the stream", {kS1}, "GET", "/app/computer/sessions/s1/stream/x", kNonTakeover},
        StreamCase{"with a query", {kS1}, "GET", "/app/computer/sessions/s1/stream?x=1", kNonTakeover},
        StreamCase{"replaced by the next session", {kS1, kS2}, "GET", "/app/computer/sessions/s1/stream", kNonTakeover},
        StreamCase{"forgotten after a failed session",
                   {kS1, session(R"({"url":"/x"})", 500)},
                   "GET",
                   "/app/computer/sessions/s1/stream",
                   kNonTakeover},
        StreamCase{"forgotten after a reply without url",
                   {kS1, session("{}")},
                   "GET",
                   "/app/computer/sessions/s1/stream",
                   kNonTakeover},
        StreamCase{"another host's address",
                   {session(R"({"url":"https://elsewhere.example/s"})")},
                   "GET",
                   "https://elsewhere.example/s/stream",
                   kNonTakeover},
        StreamCase{"a network path",
                   {session(R"({"url":"//elsewhere.example/s"})")},
                   "GET",
                   "//elsewhere.example/s/stream",
                   kNonTakeover},
        StreamCase{"a url with a query", {session(R"({"url":"/s?a=1"})")}, "GET", "/s?a=1/stream", kNonTakeover},
        StreamCase{"a parent segment in the url",
                   {session(R"({"url":"/app/computer/../admin"})")},
                   "GET",
                   "/app/computer/../admin/stream",
                   kParent},
        StreamCase{"an encoded slash in the url",
                   {session(R"({"url":"/s/a%2Fb"})")},
                   "GET",
                   "/s/a%2Fb/stream",
                   kSlashes}),
    NV_CASE_NAMES(name));

// A command with one path of its family and the text it gives for a path outside it.
struct FamilyCase {
  std::string command;
  std::string path;
  std::string refusal;
};

// Runs the same three checks over all the families in the table, so a new family needs only a row.
class EveryFamily : public testing::TestWithParam<FamilyCase> {};

// Fixes the order of the checks by making calls that are wrong in more than one way and looking at
// which error comes back.
TEST_P(EveryFamily, ForwardsItsOwnPathsAndRefusesOthers) {
  const auto& c = GetParam();
  TestContext t;
  t.service->script_always("GET", c.path, Reply::json(200, R"({"ok":true})"));
  // Session, path and method are all wrong here, so the error shows which is looked at first.
  auto no_session = t.call(c.command, args("BREW", "/elsewhere"));
  ASSERT_FALSE(no_session.ok());
  EXPECT_EQ(no_session.error(), "not_authenticated") << "a missing session is reported first";

  t.sign_in();
  // The lower-case method must be accepted by each family, not just by the one tested in the
  // method table.
  auto r = t.call(c.command, args("get", c.path));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dump(*r), R"({"status":200,"json":{"ok":true}})");
  // "/app/agents" is in none of the table's families, so one path serves for all rows.
  auto other = t.call(c.command, args("GET", "/app/agents"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), c.refusal);
  // With the path and the method both wrong, the path's text must win; "Unsupported method: BREW"
  // would mean the order had changed.
  auto outside_and_bad_method = t.call(c.command, args("BREW", "/app/agents"));
  ASSERT_FALSE(outside_and_bad_method.ok());
  EXPECT_EQ(outside_and_bad_method.error(), c.refusal) << "the path is checked before the method";
}

// Tests are named after the command, so a command can have only one row here; further paths of a
// family belong in the path table.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryFamily,
    testing::Values(FamilyCase{"tasks_request", "/app/tasks", "Refusing to proxy non-tasks path"},
                    FamilyCase{"pages_request", "/app/pages", "Refusing to proxy non-pages path"},
                    FamilyCase{"stash_request", "/app/stash", "Refusing to proxy non-stash path"},
                    FamilyCase{"projects_request", "/app/projects", "Refusing to proxy non-projects path"},
                    FamilyCase{"project_templates_request", "/app/project-templates",
                               "Refusing to proxy non-project-templates path"},
                    FamilyCase{"runbooks_request", "/app/runbooks", "Refusing to proxy non-runbooks path"},
                    FamilyCase{"runbook_templates_request", "/app/runbook-templates",
                               "Refusing to proxy non-runbook-templates path"},
                    FamilyCase{"mailboxes_request", "/app/mailboxes", "Refusing to proxy non-mailboxes path"},
                    FamilyCase{"tidelist_request", "/app/tidelist", "Refusing to proxy non-tidelist path"},
                    FamilyCase{"phone_request", "/app/phone", "Refusing to proxy non-phone path"},
                    FamilyCase{"mcp_servers_request", "/app/mcp-servers", "Refusing to proxy non-mcp-servers path"},
                    FamilyCase{"quick_chat_request", "/app/quick-chat", "Refusing to proxy non-quick-chat path"},
                    FamilyCase{"theme_request", "/app/settings/theme", "Refusing to proxy non-theme path"},
                    FamilyCase{"desktop_takeover_request", "/app/computer/status",
                               "Refusing to proxy non-desktop-takeover path"}),
    NV_CASE_NAMES(command));

// One method on one path of a family, since the allowed set can depend on the path as well as on
// the command.
struct MethodCase {
  std::string name;
  std::string command;
  std::string path;
  std::string method;
  // Its meaning follows the flag below: "GET" is compared with the recorded request, "Unsupported
  // method: PATCH" with the error.
  std::string sent_or_error;  // the method on the wire, or the error text
  bool ok;
};

// Links the method rows to the test below and holds nothing itself.
class PassThroughMethods : public testing::TestWithParam<MethodCase> {};

// Looks at the method the service recorded rather than at the answer, so it proves that the
// upper-cased form is what was sent.
TEST_P(PassThroughMethods, UpperCasesAndChecksTheFamilysSet) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call(c.command, args(c.method, c.path));
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    auto reqs = t.service->requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The service has no reply scripted for these paths; only the recorded method counts, whatever
    // status came back.
    EXPECT_EQ(reqs[0].method, c.sent_or_error);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.sent_or_error);
    EXPECT_TRUE(t.service->requests().empty());
  }
}

// PUT is allowed in the quick chat family for exactly one template,
// "/app/quick-chat/templates/t1", but not for the list or anything below it. A path admitted for
// one method only is refused with the path text under another, as with GET on checkout. Upper
// casing follows Unicode: sharp s becomes SS and long s becomes S, so the latter row ends as a
// valid POST. Blanks are not trimmed, which explains the two spaces in "Unsupported method:  GET".
// The literal with sharp s is split because the "e" would otherwise be read as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Table, PassThroughMethods,
    testing::Values(
        MethodCase{"lower get", "tasks_request", "/app/tasks", "get", "GET", true},
        MethodCase{"mixed delete", "tasks_request", "/app/tasks/1", "DeLeTe", "DELETE", true},
        MethodCase{"patch on stash", "stash_request", "/app/stash/1", "patch", "PATCH", true},
        MethodCase{"public profile read", "stash_request", "/app/me/public-profile", "get", "GET", true},
        MethodCase{"public profile never changed", "stash_request", "/app/me/public-profile", "PATCH",
                   "Refusing to proxy non-stash path", false},
        MethodCase{"public profile never removed", "stash_request", "/app/me/public-profile", "delete",
                   "Refusing to proxy non-stash path", false},
        MethodCase{"patch on tasks", "tasks_request", "/app/tasks", "patch", "Unsupported method: PATCH", false},
        MethodCase{"put on quick chat", "quick_chat_request", "/app/quick-chat", "PUT", "Unsupported method: PUT",
                   false},
        MethodCase{"put on one template", "quick_chat_request", "/app/quick-chat/templates/t1", "put", "PUT", true},
        MethodCase{"put on the template list", "quick_chat_request", "/app/quick-chat/templates", "PUT",
                   "Unsupported method: PUT", false},
        MethodCase{"put below a template", "quick_chat_request", "/app/quick-chat/templates/t1/x", "PUT",
                   "Unsupported method: PUT", false},
        MethodCase{"put on a template with a query", "quick_chat_request", "/app/quick-chat/templates/t1?x=1", "PUT",
                   "Unsupported method: PUT", false},
        MethodCase{"put on an encoded parent", "quick_chat_request", "/app/quick-chat/templates/.%2E", "PUT",
                   "Refusing to proxy path with parent-directory segments", false},
        MethodCase{"post to checkout", "quick_chat_request", "/app/billing/checkout-session", "POST", "POST", true},
        MethodCase{"get on checkout", "quick_chat_request", "/app/billing/checkout-session", "GET",
                   "Refusing to proxy non-quick-chat path", false},
        MethodCase{"checkout with a query", "quick_chat_request", "/app/billing/checkout-session?x=1", "POST",
                   "Refusing to proxy non-quick-chat path", false},
        MethodCase{"checkout through another family", "tasks_request", "/app/billing/checkout-session", "POST",
                   "Refusing to proxy non-tasks path", false},
        MethodCase{"delete on takeover", "desktop_takeover_request", "/app/computer/close", "DELETE",
                   "Unsupported method: DELETE", false},
        MethodCase{"leading blank kept", "tasks_request", "/app/tasks", " GET", "Unsupported method:  GET", false},
        MethodCase{"unicode upper casing", "tasks_request", "/app/tasks",
                   "stra\xc3\x9f"
                   "e",
                   "Unsupported method: STRASSE", false},
        MethodCase{"long s upper cases to S", "tasks_request", "/app/tasks", "po\xc5\xbft", "POST", true},
        MethodCase{"control bytes never sent", "tasks_request", "/app/tasks", "GET\r\nX: y",
                   "Unsupported method: GET\r\nX: Y", false}),
    NV_CASE_NAMES(name));

// One argument record and the exact bytes expected as the request body.
struct BodyCase {
  std::string name;
  // Holds the full record, because the args helpers build only the object form and the table also
  // needs arrays.
  Value args;                       // the `args` record
  std::optional<std::string> sent;  // the body on the wire; nullopt: none
};

// Binds the body rows to the test below.
class PassThroughBodies : public testing::TestWithParam<BodyCase> {};

// Compares the raw body text, so key order and spacing count, and checks the headers that must not
// depend on whether there is a body.
TEST_P(PassThroughBodies, SendsTheBodyWithSortedKeysWhateverTheMethod) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("tasks_request", Value{{"args", c.args}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  // A row without a body expects an empty string here; an empty object is different and must
  // arrive as "{}".
  EXPECT_EQ(reqs[0].body, c.sent.value_or(""));
  EXPECT_EQ(reqs[0].header("content-type").value_or(""), "application/json") << "also without a body";
  EXPECT_EQ(reqs[0].header("accept").value_or(""), "application/json");
  // The token is the one that sign_in uses when called without an argument.
  EXPECT_EQ(reqs[0].header("authorization").value_or(""), "Bearer test-token");
  // With an Expect header a client may hold the body back until the service sends an interim
  // reply.
  EXPECT_FALSE(reqs[0].header("expect").has_value());
}

// The array form is read by position as method, path and body, and the body may be left out. Keys
// are sorted inside nested objects too, so {"b":1,"a":{"z":1,"y":2}} goes out as
// {"a":{"y":2,"z":1},"b":1}, while array elements keep their order: [3,1] stays [3,1].
INSTANTIATE_TEST_SUITE_P(
    Table, PassThroughBodies,
    testing::Values(
        BodyCase{"null body", Value{{"method", "POST"}, {"path", "/app/tasks"}, {"body", nullptr}}, std::nullopt},
        BodyCase{"absent body", Value{{"method", "POST"}, {"path", "/app/tasks"}}, std::nullopt},
        BodyCase{"empty object", Value{{"method", "POST"}, {"path", "/app/tasks"}, {"body", Value::object()}}, "{}"},
        BodyCase{"keys sorted at every depth",
                 Value{{"method", "PUT"}, {"path", "/app/tasks/1"}, {"body", {{"b", 1}, {"a", {{"z", 1}, {"y", 2}}}}}},
                 R"({"a":{"y":2,"z":1},"b":1})"},
        BodyCase{"array form", Value::array({"POST", "/app/tasks", Value::array({3, 1})}), "[3,1]"},
        BodyCase{"array form without body", Value::array({"GET", "/app/tasks"}), std::nullopt}),
    NV_CASE_NAMES(name));

// Uses a server that keeps the request as text, so the request line, the blank line and the body
// can be checked as they were sent.
TEST(PassThrough, GetAndDeleteCarryTheirBodyOnTheWire) {
  RawServer raw;
  // This context is pointed at the raw server through the environment, which has to happen before
  // the first call.
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = raw.base_url();
  t.sign_in();
  ASSERT_TRUE(t.call("tasks_request", args("GET", "/app/tasks/./x?q=1", Value{{"b", 1}, {"a", 2}})).ok());
  ASSERT_TRUE(t.call("tasks_request", args("DELETE", "/app/tasks/1", Value{{"why", "done"}})).ok());
  auto wire = raw.requests();
  ASSERT_EQ(wire.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The "/./" must still be in the request line.
  EXPECT_EQ(wire[0].rfind("GET /app/tasks/./x?q=1 HTTP/1.1\r\n", 0), 0u) << wire[0];
  // The blank line ends the headers, so a match proves that the sorted JSON follows directly as
  // the body.
  EXPECT_NE(wire[0].find("\r\n\r\n{\"a\":2,\"b\":1}"), std::string::npos) << wire[0];
  EXPECT_EQ(wire[1].rfind("DELETE /app/tasks/1 HTTP/1.1\r\n", 0), 0u) << wire[1];
  EXPECT_NE(wire[1].find("\r\n\r\n{\"why\":\"done\"}"), std::string::npos) << wire[1];
  EXPECT_EQ(wire[0].find("Expect:"), std::string::npos);
  // A form content type would be wrong for these JSON bodies.
  EXPECT_EQ(wire[0].find("x-www-form-urlencoded"), std::string::npos);
}

// A scripted service reply and the full text of the answer the page gets for it.
struct ReplyCase {
  std::string name;
  Reply reply;
  std::string answer;  // the command's whole answer
};

// Links the reply rows to the test below.
class PassThroughReplies : public testing::TestWithParam<ReplyCase> {};

// Whatever the service's status, the command must succeed and carry the status inside its answer,
// so the page can tell a 404 from a network error.
TEST_P(PassThroughReplies, AnswersStatusAndJson) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/app/tasks/x", c.reply);
  auto r = t.call("tasks_request", args("GET", "/app/tasks/x"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dump(*r), c.answer);
}

// The body is 29 characters long, so a cut after 5 falls well inside it and leaves no complete
// JSON value.
Reply cut(Reply::Cut how) {
  Reply r = Reply::json(200, R"({"tasks":[1,2,3,4,5,6,7,8,9]})");
  r.cut = how;
  r.cut_after = 5;
  return r;
}

// A body that does not parse as one JSON value, such as HTML, nothing at all or "{} {}", becomes
// an empty object, while a real JSON null stays null. The million nested brackets must end the
// same way and not exhaust the stack. Keys inside the reply are sorted, but the outer answer keeps
// status before json.
INSTANTIATE_TEST_SUITE_P(
    Table, PassThroughReplies,
    testing::Values(ReplyCase{"error object on 404", Reply::json(404, R"({"error":"gone"})"),
                              R"({"status":404,"json":{"error":"gone"}})"},
                    ReplyCase{"no content", Reply::json(204, ""), R"({"status":204,"json":{}})"},
                    ReplyCase{"html page", Reply::text(200, "<html><body>hi</body></html>", "text/html"),
                              R"({"status":200,"json":{}})"},
                    ReplyCase{"array", Reply::json(200, "[1, 2]"), R"({"status":200,"json":[1,2]})"},
                    ReplyCase{"json null", Reply::json(200, "null"), R"({"status":200,"json":null})"},
                    ReplyCase{"string", Reply::json(500, R"("boom")"), R"({"status":500,"json":"boom"})"},
                    ReplyCase{"keys sorted at every depth",
                              Reply::json(200, R"({"z":{"b":1,"a":2},"a":[{"y":1,"x":2}]})"),
                              R"({"status":200,"json":{"a":[{"x":2,"y":1}],"z":{"a":2,"b":1}}})"},
                    ReplyCase{"two values", Reply::json(200, "{} {}"), R"({"status":200,"json":{}})"},
                    ReplyCase{"nesting past the bound",
                              Reply::json(200, std::string(1'000'000, '[') + std::string(1'000'000, ']')),
                              R"({"status":200,"json":{}})"}),
    NV_CASE_NAMES(name));

// A body that breaks off is no answer of the service's: the page must not read it as one.
class PassThroughBrokenBodies : public testing::TestWithParam<Reply::Cut> {};

// The short time-out is what ends the stalled body; the closed one fails by itself. Both must give
// an error and not an answer with an empty object, which is what unreadable but complete bodies
// get.
TEST_P(PassThroughBrokenBodies, FailAsANetworkError) {
  TestContext t;
  t.sign_in();
  t.settings.timeouts.client = std::chrono::milliseconds(400);
  t.service->script("GET", "/app/tasks", cut(GetParam()));
  auto r = t.call("tasks_request", args("GET", "/app/tasks"));
  ASSERT_FALSE(r.ok()) << dump(*r);
  // Only the prefix is fixed, since the rest depends on how the connection failed.
  EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
}

// The values are plain enumerators without a name field, so the suite brings its own name
// function.
INSTANTIATE_TEST_SUITE_P(Cuts, PassThroughBrokenBodies,
                         testing::Values(Reply::Cut::CloseMidBody, Reply::Cut::StallMidBody), [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in these names.
                           return info.param == Reply::Cut::CloseMidBody ? "ClosedMidway" : "StalledPastTheTimeOut";
                         });

// The reply head comes after 900 ms, between the two limits of 300 and 5000 ms. The tasks call
// must therefore fail and the quick chat call succeed, which shows that the two commands use
// different time-outs.
TEST(PassThrough, HeadLaterThanTheClientTimeOutFailsButNotUnderTheLongClient) {
  TestContext t;
  t.sign_in();
  t.settings.timeouts.client = std::chrono::milliseconds(300);
  t.settings.timeouts.client_long = std::chrono::milliseconds(5000);
  Reply slow = Reply::json(200, R"({"ok":1})");
  slow.delay_head = std::chrono::milliseconds(900);
  t.service->script_always("GET", "/app/tasks", slow);
  t.service->script_always("GET", "/app/quick-chat", slow);

  auto fast = t.call("tasks_request", args("GET", "/app/tasks"));
  ASSERT_FALSE(fast.ok());
  EXPECT_EQ(fast.error().rfind("Network error: ", 0), 0u) << fast.error();
  auto chat = t.call("quick_chat_request", args("GET", "/app/quick-chat"));
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(dump(*chat), R"({"status":200,"json":{"ok":1}})");
}

// Covers a base with no address at all and one on a local port where no service is expected to
// listen; both must fail like any lost connection.
TEST(PassThrough, UnreachableOrEmptyBaseIsANetworkError) {
  for (std::string base : {"", "http://127.0.0.1:1"}) {
    // A new context for each base, so that nothing carries over from the first.
    TestContext t(false);
    t.env["DESKTOP_QM_BASE_URL"] = base;
    t.sign_in();
    auto r = t.call("pages_request", args("GET", "/app/pages"));
    ASSERT_FALSE(r.ok()) << base;
    EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
  }
}

// The path starts inside the tasks family, so the control character check is what has to stop it.
// Sent as given, its line breaks would end the request line and turn the rest into a header and a
// second request.
TEST(PassThrough, PathWithLineBreakNeverReachesTheService) {
  TestContext t;
  t.sign_in();
  auto r = t.call("tasks_request", args("GET", "/app/tasks/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /app/admin"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kControl);
  EXPECT_TRUE(t.service->requests().empty());
}

// A complete payload, since the args key itself may be missing, and the exact error expected for
// it.
struct ArgsCase {
  std::string name;
  Value payload;
  std::string error;
};

// Binds the unreadable payloads to the test below.
class PassThroughArgs : public testing::TestWithParam<ArgsCase> {};

// Signed in like the other tables, so the error can only be about the arguments; the payload must
// be refused before anything is sent.
TEST_P(PassThroughArgs, UnreadableArgsUseTheBridgeText) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("tasks_request", c.payload);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), c.error);
  EXPECT_TRUE(t.service->requests().empty());
}

// The texts name the command, the argument and what was found, so they differ from the refusals of
// the path and method checks. For the array form the body table shows lengths 2 and 3 accepted;
// here 1 is too short and 4 too long, and each has its own wording.
INSTANTIATE_TEST_SUITE_P(
    Table, PassThroughArgs,
    testing::Values(
        ArgsCase{"missing", Value::object(),
                 "invalid args `args` for command `tasks_request`: command tasks_request missing required key args"},
        ArgsCase{"a string", Value{{"args", "GET /app/tasks"}},
                 "invalid args `args` for command `tasks_request`: invalid type: string \"GET /app/tasks\", expected "
                 "struct TasksRequestArgs"},
        ArgsCase{"no path", Value{{"args", {{"method", "GET"}}}},
                 "invalid args `args` for command `tasks_request`: missing field `path`"},
        ArgsCase{"numeric method", Value{{"args", {{"method", 1}, {"path", "/app/tasks"}}}},
                 "invalid args `args` for command `tasks_request`: invalid type: integer `1`, expected a string"},
        ArgsCase{"short array", Value{{"args", Value::array({"GET"})}},
                 "invalid args `args` for command `tasks_request`: invalid length 1, expected struct "
                 "TasksRequestArgs with 3 elements"},
        ArgsCase{"long array", Value{{"args", Value::array({"GET", "/app/tasks", nullptr, 1})}},
                 "invalid args `args` for command `tasks_request`: invalid length 4, expected fewer elements in "
                 "array"}),
    NV_CASE_NAMES(name));

// Runs against a service started with data in it, to show that reading, creating and reading back
// work through the real commands.
TEST(PassThrough, SeededCollectionsAnswerThroughTheirFamilies) {
  // Created before the context and so destroyed after it, which keeps the service up for as long
  // as the context may use it.
  auto svc = std::make_unique<FakeService>(true);
  TestContext t(false);
  t.env["DESKTOP_QM_BASE_URL"] = svc->base_url();
  t.sign_in();
  for (auto [command, path, key] :
       {std::tuple{"tasks_request", "/app/tasks", "tasks"}, std::tuple{"pages_request", "/app/pages", "pages"},
        std::tuple{"stash_request", "/app/stash", "items"}, std::tuple{"projects_request", "/app/projects", "projects"},
        std::tuple{"runbooks_request", "/app/runbooks", "runbooks"}}) {
    // The collection's key is not always the family's name: the stash answers under "items".
    auto r = t.call(command, args("GET", path));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["status"], 200) << path;
    EXPECT_FALSE((*r)["json"][key].empty()) << path << ": " << dump(*r);
  }
  auto created = t.call("tasks_request", args("POST", "/app/tasks", Value{{"title", "New"}}));
  ASSERT_TRUE(created.ok());
  // The new id comes from the service, and reading it back proves that the task was stored and not
  // just echoed.
  std::string id = (*created)["json"]["task"]["id"];
  auto read = t.call("tasks_request", args("GET", "/app/tasks/" + id));
  EXPECT_EQ((*read)["json"]["task"]["title"], "New");
  // Replaces the session with one that the service rejects. The refusal still comes back as a
  // normal answer with status 401, not as a command error.
  t.sign_in("wrong-token");
  auto refused = t.call("tasks_request", args("GET", "/app/tasks"));
  EXPECT_EQ(dump(*refused), R"({"status":401,"json":{"error":"unauthorized"}})");
}

}  // namespace
}  // namespace nv::test
