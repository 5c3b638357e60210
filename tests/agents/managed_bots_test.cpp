/*
 * Runs the commands request_managed_bot_agent and poll_managed_bot_request through a TestContext
 * and checks both what the caller gets back and what reaches the service. A parameterised test
 * signs in, scripts a reply where the outcome depends on one, makes the call, then compares the
 * result or the recorded requests. Scripting has to come before the call, because the command
 * sends its request during it. Each parameterised run builds its own context, so rows share
 * nothing but the constant kRequest. The last test swaps in a service that keeps a count of
 * agents, so there the order of calls matters.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Valid arguments without the optional ones. The body tests overlay keys on a copy of it, so a
// change here also changes the JSON texts expected there.
const Value kRequest{{"name", "Cleo"}, {"suggestedUsername", "cleo_bot"}, {"roleSlugs", {"writer", "analyst"}}};

// One scripted reply, as status and body, with the complete error text the command must turn it
// into.
struct RefusalCase {
  std::string label;
  int status;
  std::string body;
  std::string error;
  // GoogleTest finds this friend through the type of its argument and prints the label when a row
  // fails, instead of a dump of the object's bytes.
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ManagedBotRefusal, GivesTheTextThePageMatches) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("POST", "/app/managed-bots/requests", Reply::json(c.status, c.body));
  auto r = t.call("request_managed_bot_agent", kRequest);
  // The streamed message is evaluated only when the assertion fails, which is when r holds a value
  // that can be dumped. ASSERT rather than EXPECT ends the test there, so error() is not read from
  // a success.
  ASSERT_FALSE(r.ok()) << dump(*r);
  EXPECT_EQ(r.error(), c.error);
}

// The rows fix an order of checks: the telegram flag, then the quantity flag, then a string under
// "error", then the fixed fallback text. A flag counts only as JSON true, so "true" and 1 are
// passed over. Quantities must be integers within signed 64 bits; otherwise current becomes 0 and
// required becomes 1. So 2.0, "2", 1e2 and 9223372036854775808, one above the maximum, give
// QUANTITY_CONFIRM:0:1, while -2 with 4 stays QUANTITY_CONFIRM:-2:4. An empty error string is
// still a string and is passed on without the fallback.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ManagedBotRefusal,
    testing::Values(
        RefusalCase{"telegram", 403, R"({"requires_telegram_link":true,"error":"link first"})", "TELEGRAM_REQUIRED"},
        RefusalCase{"telegram before quantity", 409,
                    R"({"requires_quantity_confirmation":true,"requires_telegram_link":true,"current_quantity":3})",
                    "TELEGRAM_REQUIRED"},
        RefusalCase{"telegram as text is not telegram", 403, R"({"requires_telegram_link":"true","error":"nope"})",
                    "nope"},
        RefusalCase{"telegram as 1 falls to quantity", 409,
                    R"({"requires_telegram_link":1,"requires_quantity_confirmation":true,"current_quantity":3,)"
                    R"("required_quantity":5})",
                    "QUANTITY_CONFIRM:3:5"},
        RefusalCase{"quantity defaults", 409, R"({"requires_quantity_confirmation":true})", "QUANTITY_CONFIRM:0:1"},
        RefusalCase{"negative quantity kept", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":-2,"required_quantity":4})",
                    "QUANTITY_CONFIRM:-2:4"},
        RefusalCase{"fraction counts as missing", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":2.0,"required_quantity":2.0})",
                    "QUANTITY_CONFIRM:0:1"},
        RefusalCase{"text counts as missing", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":"2","required_quantity":"7"})",
                    "QUANTITY_CONFIRM:0:1"},
        RefusalCase{"above the signed range counts as missing", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":9223372036854775808,)"
                    R"("required_quantity":9223372036854775808})",
                    "QUANTITY_CONFIRM:0:1"},
        RefusalCase{"largest signed kept", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":9223372036854775807,)"
                    R"("required_quantity":-9223372036854775808})",
                    "QUANTITY_CONFIRM:9223372036854775807:-9223372036854775808"},
        RefusalCase{"exponent counts as missing", 409,
                    R"({"requires_quantity_confirmation":true,"current_quantity":1e2,"required_quantity":null})",
                    "QUANTITY_CONFIRM:0:1"},
        RefusalCase{"confirmation false falls to error", 409,
                    R"({"requires_quantity_confirmation":false,"error":"Busy"})", "Busy"},
        RefusalCase{"empty error string", 400, R"({"error":""})", ""},
        RefusalCase{"not json", 409, "<html>conflict</html>", "Failed to create agent"},
        RefusalCase{"numeric error", 500, R"({"error":5})", "Failed to create agent"},
        RefusalCase{"array reply", 500, R"([{"requires_telegram_link":true}])", "Failed to create agent"}),
    NV_CASE_NAMES(label));

// Arguments to lay over kRequest, and the exact request body they must produce.
struct CreationCase {
  std::string label;
  Value extra;
  std::string body;
  friend void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotBody : public testing::TestWithParam<CreationCase> {};

TEST_P(ManagedBotBody, IsSortedWithTheNameTwice) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("POST", "/app/managed-bots/requests", Reply::json(201, "{}"));
  Value args = kRequest;
  // Replaces keys that kRequest already has and adds the others. In "all given" the name becomes
  // empty, while suggestedUsername keeps its value from kRequest.
  for (auto it = c.extra.begin(); it != c.extra.end(); ++it) args[it.key()] = it.value();
  auto r = t.call("request_managed_bot_agent", args);
  ASSERT_TRUE(r.ok()) << r.error();
  auto reqs = t.service->requests_to("/app/managed-bots/requests");
  // Stops the test unless exactly one request was recorded, so that indexing reqs[0] below is
  // valid.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, c.body);
}

// Bodies are compared as text, so key order counts: keys are sorted, but array elements are not,
// and "writer" stays before "analyst". The name goes out as both agentName and suggestedName. A
// missing or null confirmation is sent as false, while functionalityDescriptor is left out when
// absent and sent when given as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ManagedBotBody,
    testing::Values(
        CreationCase{"defaults", Value::object(),
                     R"({"agentName":"Cleo","confirmQuantityIncrease":false,"roleSlugs":["writer","analyst"],)"
                     R"("suggestedName":"Cleo","suggestedUsername":"cleo_bot"})"},
        CreationCase{"confirmation null", Value{{"confirmQuantityIncrease", nullptr}},
                     R"({"agentName":"Cleo","confirmQuantityIncrease":false,"roleSlugs":["writer","analyst"],)"
                     R"("suggestedName":"Cleo","suggestedUsername":"cleo_bot"})"},
        CreationCase{"all given",
                     Value{{"confirmQuantityIncrease", true},
                           {"functionalityDescriptor", ""},
                           {"name", ""},
                           {"roleSlugs", Value::array()}},
                     R"({"agentName":"","confirmQuantityIncrease":true,"functionalityDescriptor":"","roleSlugs":[],)"
                     R"("suggestedName":"","suggestedUsername":"cleo_bot"})"}),
    NV_CASE_NAMES(label));

// Arguments that must be refused, and the key the error has to name.
struct ArgCase {
  std::string label;
  Value args;
  std::string key;
  friend void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotArgs : public testing::TestWithParam<ArgCase> {};

TEST_P(ManagedBotArgs, FailBeforeAnyRequest) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("request_managed_bot_agent", c.args);
  ASSERT_FALSE(r.ok());
  // rfind with start position 0 can match only at index 0, so this is a prefix check. The detail
  // after the colon is left open, but a failing row prints it.
  EXPECT_EQ(r.error().rfind("invalid args `" + c.key + "` for command `request_managed_bot_agent`: ", 0), 0u)
      << r.error();
  EXPECT_TRUE(t.service->requests().empty());
}

// Missing, null and wrongly typed values are all refused, and one bad element is enough to refuse
// the whole roleSlugs array. The last row has several faults at once, no name, a numeric
// suggestedUsername and no roleSlugs, and so fixes that name is reported first.
INSTANTIATE_TEST_SUITE_P(
    Args, ManagedBotArgs,
    testing::Values(ArgCase{"role slugs missing", Value{{"name", "n"}, {"suggestedUsername", "u"}}, "roleSlugs"},
                    ArgCase{"role slugs null", Value{{"name", "n"}, {"suggestedUsername", "u"}, {"roleSlugs", nullptr}},
                            "roleSlugs"},
                    ArgCase{"number among role slugs",
                            Value{{"name", "n"}, {"suggestedUsername", "u"}, {"roleSlugs", {"a", 2}}}, "roleSlugs"},
                    ArgCase{"confirmation as text",
                            Value{{"name", "n"},
                                  {"suggestedUsername", "u"},
                                  {"roleSlugs", Value::array()},
                                  {"confirmQuantityIncrease", "yes"}},
                            "confirmQuantityIncrease"},
                    ArgCase{"name missing first", Value{{"suggestedUsername", 3}}, "name"}),
    NV_CASE_NAMES(label));

// A reply with a 2xx status and the result expected from it. Rows that leave out ok expect
// success.
struct SuccessCase {
  std::string label;
  int status;
  std::string body;
  std::string answer;  // JSON text, or the error text when `ok` is false
  bool ok = true;
  friend void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotAccepted : public testing::TestWithParam<SuccessCase> {};

TEST_P(ManagedBotAccepted, AnswersTheReplyAsItCame) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("POST", "/app/managed-bots/requests", Reply::json(c.status, c.body));
  auto r = t.call("request_managed_bot_agent", kRequest);
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.answer);
  } else {
    ASSERT_FALSE(r.ok()) << dump(*r);
    EXPECT_EQ(r.error(), c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ManagedBotAccepted,
    testing::Values(SuccessCase{"refusal keys ignored on success", 201,
                                R"({"requires_telegram_link":true,"b":{"z":1,"a":2}})",
                                R"({"b":{"a":2,"z":1},"requires_telegram_link":true})"},
                    SuccessCase{"empty body", 200, "", "null"}, SuccessCase{"not json", 202, "accepted", "null"},
                    SuccessCase{"https creation link", 201,
                                R"({"requestId":"r1","creationLink":"https://t.me/newbot/x/cleo_bot"})",
                                R"({"creationLink":"https://t.me/newbot/x/cleo_bot","requestId":"r1"})"},
                    SuccessCase{"upper-case scheme", 201, R"({"creation_link":"HTTPS://t.me/x"})",
                                R"({"creation_link":"HTTPS://t.me/x"})"},
                    SuccessCase{"plain http creation link", 201, R"({"requestId":"r1","creationLink":"http://t.me/x"})",
                                "The service returned a creation link that is not https", false},
                    SuccessCase{"program link", 201, R"({"request_id":"r1","creation_link":"tg://resolve?domain=x"})",
                                "The service returned a creation link that is not https", false},
                    SuccessCase{"file link", 201, R"({"creationLink":"file:///etc/passwd"})",
                                "The service returned a creation link that is not https", false},
                    SuccessCase{"https without a host", 201, R"({"creationLink":"https:///x"})",
                                "The service returned a creation link that is not https", false}),
    NV_CASE_NAMES(label));

// A poll reply and its outcome: answer is the exact JSON text when ok is true, and otherwise only
// the start of the error text.
struct PollCase {
  std::string label;
  int status;
  std::string body;
  std::string answer;
  bool ok;
  friend void PrintTo(const PollCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotPoll : public testing::TestWithParam<PollCase> {};

TEST_P(ManagedBotPoll, AnswersTheReplyOrFails) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/app/managed-bots/requests/r1", Reply::json(c.status, c.body));
  auto r = t.call("poll_managed_bot_request", Value{{"requestId", "r1"}});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.answer);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.answer, 0), 0u) << r.error();
  }
}

// Polling is stricter than requesting: an empty or non-JSON body is a parse error here, not null.
// A reply need not be an object, so the plain string "done" is returned as it is. For status 404
// the error starts with the HTTP status and not with the body's own "error" text.
INSTANTIATE_TEST_SUITE_P(Replies, ManagedBotPoll,
                         testing::Values(PollCase{"object sorted", 200, R"({"status":"pending","error_message":null})",
                                                  R"({"error_message":null,"status":"pending"})", true},
                                         PollCase{"a plain string", 200, R"("done")", R"("done")", true},
                                         PollCase{"empty body", 200, "", "Parse error: ", false},
                                         PollCase{"not json", 200, "<html>", "Parse error: ", false},
                                         PollCase{"status 404", 404, R"({"error":"x"})", "API error: HTTP 404", false}),
                         NV_CASE_NAMES(label));

struct PollIdCase {
  std::string label;
  std::string id;
  std::string target;  // empty: refused
  friend void PrintTo(const PollIdCase& c, std::ostream* os) { *os << c.label; }
};

class ManagedBotPollIds : public testing::TestWithParam<PollIdCase> {};

// Rows that send a request do not check r, because no reply is scripted for them. What counts is
// the recorded target, and the empty query shows that a question mark in the id did not begin one.
TEST_P(ManagedBotPollIds, StayInThePath) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("poll_managed_bot_request", Value{{"requestId", c.id}});
  auto reqs = t.service->requests();
  if (c.target.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid requestId: \"" + c.id + "\" cannot be used as an id");
    EXPECT_TRUE(reqs.empty());
  } else {
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_TRUE(reqs[0].query.empty());
  }
}

// Reserved characters are percent-encoded so that the id stays a single path segment: "a/b"
// becomes a%2Fb. Encoding cannot help with "." and "..", which contain nothing to escape and have
// a special meaning in URL paths, so these and the empty id are refused.
INSTANTIATE_TEST_SUITE_P(Ids, ManagedBotPollIds,
                         testing::Values(PollIdCase{"question mark", "r1?x=1", "/app/managed-bots/requests/r1%3Fx%3D1"},
                                         PollIdCase{"slash", "a/b", "/app/managed-bots/requests/a%2Fb"},
                                         PollIdCase{"empty", "", ""}, PollIdCase{"dot", ".", ""},
                                         PollIdCase{"dot dot", "..", ""}),
                         NV_CASE_NAMES(label));

// sign_in is left out on purpose. Both commands must fail before sending, which the empty request
// list confirms for the two calls together.
TEST(ManagedBots, WithoutSessionSendNothing) {
  TestContext t;
  auto a = t.call("request_managed_bot_agent", kRequest);
  auto b = t.call("poll_managed_bot_request", Value{{"requestId", "r1"}});
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error(), "not_authenticated");
  EXPECT_EQ(b.error(), "not_authenticated");
  EXPECT_TRUE(t.service->requests().empty());
}

// The service remembers accepted requests, so the same arguments succeed once and are then refused
// with 3 as the current and 4 as the required quantity. Repeating them with the confirmation set
// gets through.
TEST(ManagedBots, TheSampleServiceAsksToConfirmAHigherQuantity) {
  TestContext t(false);
  t.service = std::make_unique<FakeService>(true);
  // The base URL has to come from the new service, so it is set after the replacement and before
  // the first command.
  t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
  t.sign_in();
  ASSERT_TRUE(t.call("request_managed_bot_agent", kRequest).ok());  // the third agent fits
  auto refused = t.call("request_managed_bot_agent", kRequest);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "QUANTITY_CONFIRM:3:4");
  Value confirmed = kRequest;
  confirmed["confirmQuantityIncrease"] = true;
  auto accepted = t.call("request_managed_bot_agent", confirmed);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ((*accepted)["creationLink"].get<std::string>().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace nv::test
