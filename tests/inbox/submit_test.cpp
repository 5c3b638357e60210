/*
 * Sends the submit_to_inbox command through a signed-in TestContext and compares three things: the
 * request the service received, the answer the caller got and the text written to stderr. One
 * table pairs each payload with an exact request body or a refusal, and a second pairs each
 * service reply with an answer and a log line. Two single tests cover what the log shows of long
 * replies and of source addresses. A scripted reply has to be in place before the call, and stderr
 * is captured just around it.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct Submit : testing::Test {
  TestContext t;
  void SetUp() override { t.sign_in(); }
};

// An empty `body` selects the refusal branch of the test, so a row fills in either `body` or
// `error`.
struct BodyCase {
  std::string name;
  Value payload;     // the command's `payload` argument
  std::string body;  // the body sent, or "" when the argument is refused
  // Holds just the text after the fixed "invalid args `payload` ..." prefix, which the test puts
  // in front.
  std::string error = "";
};

class SubmitBody : public Submit, public testing::WithParamInterface<BodyCase> {};

TEST_P(SubmitBody, SendsAllNineKeysInOrder) {
  const auto& c = GetParam();
  testing::internal::CaptureStderr();
  // The outer key is the command's argument, and the inbox item has a field of the same name,
  // hence rows such as {"payload": {"payload": 1}}.
  auto r = t.call("submit_to_inbox", Value{{"payload", c.payload}});
  auto log = testing::internal::GetCapturedStderr();
  if (c.body.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `payload` for command `submit_to_inbox`: " + c.error);
    // Arguments must be refused before anything is sent. The check covers requests to every path,
    // so it also relies on sign_in() leaving none on record.
    EXPECT_TRUE(t.service->requests().empty());
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error();
  // Compared as text, not as parsed JSON: key order, explicit nulls and the lack of spaces are all
  // part of what is checked.
  EXPECT_EQ(t.service->requests_to("/bridge/inbox").at(0).body, c.body);
  // A row with `sourceUrl` comes through here too, since that key does not count as `source_url`.
  // The array row is skipped because it is not an object.
  if (c.payload.is_object() && !c.payload.contains("source_url")) {
    EXPECT_NE(log.find("Submitting to agent inbox: None\n"), std::string::npos) << log;
  }
}

// Ends in a comma so that a row can append its "payload" key directly.
const std::string kNulls = R"("source_url":null,"page_title":null,"selected_text":null,"intent":null,)";

// The first row gives b before a and expects a before b: keys inside the payload come out sorted,
// while the outer nine keep their fixed order even when given in reverse, as in the second row. An
// absent `source` or `client_version` takes its default, but null differs between them: it is kept
// for the version and refused for the source. The array form fills fields by position, so its
// seven elements end at `notes` and the last two fields take defaults.
INSTANTIATE_TEST_SUITE_P(
    Table, SubmitBody,
    testing::Values(
        BodyCase{
            "only payload", Value{{"payload", {{"b", 1}, {"a", 2}}}},
            "{" + kNulls +
                R"("payload":{"a":2,"b":1},"tags":null,"notes":null,"source":"desktop","client_version":"0.60.2"})"},
        BodyCase{"everything given",
                 Value{{"notes", "n"},
                       {"source", "ext"},
                       {"client_version", "9"},
                       {"tags", {"x", "y"}},
                       {"payload", 1},
                       {"intent", "i"},
                       {"selected_text", "s"},
                       {"page_title", "p"},
                       {"source_url", "https://u/"}},
                 R"({"source_url":"https://u/","page_title":"p","selected_text":"s","intent":"i","payload":1,)"
                 R"("tags":["x","y"],"notes":"n","source":"ext","client_version":"9"})"},
        BodyCase{"client version null stays null", Value{{"payload", nullptr}, {"client_version", nullptr}},
                 "{" + kNulls + R"("payload":null,"tags":null,"notes":null,"source":"desktop","client_version":null})"},
        BodyCase{"camelCase keys are ignored", Value{{"payload", "p"}, {"sourceUrl", "https://u/"}, {"pageTitle", "t"}},
                 "{" + kNulls +
                     R"("payload":"p","tags":null,"notes":null,"source":"desktop","client_version":"0.60.2"})"},
        BodyCase{"array form with defaults",
                 Value::array({"https://u/", nullptr, nullptr, nullptr, Value{{"k", 1}}, nullptr, "n"}),
                 R"({"source_url":"https://u/","page_title":null,"selected_text":null,"intent":null,"payload":{"k":1},)"
                 R"("tags":null,"notes":"n","source":"desktop","client_version":"0.60.2"})"},
        BodyCase{"source null is refused", Value{{"payload", 1}, {"source", nullptr}}, "",
                 "invalid type: null, expected a string at `source`"},
        BodyCase{"missing payload is refused", Value{{"intent", "i"}}, "", "missing field `payload`"},
        BodyCase{"numeric tag is refused", Value{{"payload", 1}, {"tags", {"a", 2}}}, "",
                 "invalid type: integer `2`, expected a string at `tags`"},
        BodyCase{"not an object", Value("text"), "",
                 "invalid type: string \"text\", expected struct InboxSubmitPayload"}),
    NV_CASE_NAMES(name));

// The first character of `answer` decides the branch: '{' means the call succeeds with that JSON,
// anything else is the start of an error text. It must not be empty, because the test calls
// front() on it.
struct ReplyCase {
  std::string name;
  int status;
  std::string body;
  std::string answer;  // JSON, or the error text (prefix for "Parse error: ")
  std::string logged;  // a line the log must hold, "" for none at error level
};

class SubmitReply : public Submit, public testing::WithParamInterface<ReplyCase> {};

TEST_P(SubmitReply, IsAnsweredOrNamed) {
  const auto& c = GetParam();
  t.service->script("POST", "/bridge/inbox", Reply::json(c.status, c.body));
  testing::internal::CaptureStderr();
  // The smallest accepted item, with null as its payload, so that the outcome depends on the
  // scripted reply alone.
  auto r = t.call("submit_to_inbox", Value{{"payload", {{"payload", nullptr}}}});
  auto log = testing::internal::GetCapturedStderr();
  if (c.answer.front() == '{') {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.answer);
  } else {
    ASSERT_FALSE(r.ok());
    // A prefix is enough because the detail after "Parse error: " is not fixed by the table. An
    // error shorter than the expected text still fails, as substr then returns all of it.
    EXPECT_EQ(r.error().substr(0, c.answer.size()), c.answer);
  }
  if (c.logged.empty()) {
    EXPECT_EQ(log.find(" error "), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

// A body of this length must appear in the log whole, unlike the 10,000 characters in the capping
// test below.
const std::string k1000(1000, 'z');

// The created row carries an extra "x" that must be dropped, and the row with `ok` alone must
// answer null for both absent fields and log "?" as the id. A 401 and a 403 give the same answer
// whatever their body, with nothing at error level. A 200 is still an error when `ok` is absent,
// the body is empty or `id` is a number.
INSTANTIATE_TEST_SUITE_P(
    Table, SubmitReply,
    testing::Values(ReplyCase{"created with id", 201, R"({"ok":true,"id":"n1","created_at":"c","x":0})",
                              R"({"ok":true,"id":"n1","created_at":"c"})", "Inbox item created: id=n1\n"},
                    ReplyCase{"ok alone", 200, R"({"ok":true})", R"({"ok":true,"id":null,"created_at":null})",
                              "Inbox item created: id=?\n"},
                    ReplyCase{"401", 401, R"({"error":"x"})", "not_authenticated", ""},
                    ReplyCase{"403", 403, "", "not_authenticated", ""},
                    ReplyCase{"500 with a long body", 500, k1000, "Server error: HTTP 500",
                              "Inbox submit failed (500): " + k1000 + "\n"},
                    ReplyCase{"without ok", 200, R"({"id":"n"})", "Parse error: ", ""},
                    ReplyCase{"empty body", 200, "", "Parse error: ", ""},
                    ReplyCase{"id of another type", 200, R"({"ok":true,"id":5})", "Parse error: ", ""}),
    NV_CASE_NAMES(name));

TEST_F(Submit, LoggedBodiesAreCappedAndLineBreaksEscaped) {
  t.service->script("POST", "/bridge/inbox", Reply::text(502, "line one\nforged line " + std::string(10000, 'q')));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(t.call("submit_to_inbox", Value{{"payload", {{"payload", 1}}}}).ok());
  auto log = testing::internal::GetCapturedStderr();
  // The doubled backslash stands for a backslash and an n in the log, so the second line of the
  // reply stays on the entry's own line.
  EXPECT_NE(log.find("Inbox submit failed (502): line one\\nforged line qqq"), std::string::npos) << log.substr(0, 300);
  // The bound is well under the 10,000 characters sent, yet leaves room for the rest of the log
  // without tying the test to an exact cap.
  EXPECT_LT(log.size(), 6000u);
  // A cut body ends in three dots right before the line break.
  EXPECT_NE(log.find("q...\n"), std::string::npos);
}

TEST_F(Submit, TheLogLineCarriesNoQueryOfTheSourceAddress) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(t.call("submit_to_inbox",
                     Value{{"payload", {{"payload", 1}, {"source_url", "https://s.example/a\"b?token=SECRET#frag"}}}})
                  .ok());
  auto log = testing::internal::GetCapturedStderr();
  // The query and the fragment are both gone, and the quote inside the path is escaped so that it
  // cannot end the quoted address early.
  EXPECT_NE(log.find("Submitting to agent inbox: Some(\"https://s.example/a\\\"b\")\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  EXPECT_EQ(t.service->requests_to("/bridge/inbox").at(0).body.find("token=SECRET#frag") != std::string::npos, true)
      << "the service still gets the whole address";
}

}  // namespace
}  // namespace nv::test
