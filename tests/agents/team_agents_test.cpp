/*
 * Checks the commands that list, maintain, change and destroy team agents, and the one that stores
 * the unread count. Most tests are tables: a case gives a command and a scripted reply, and the
 * test compares the answer and the request that was sent. There is no shared fixture, so each test
 * builds its own context and signs in itself when the command needs a session. The final test
 * scripts nothing and relies on the fake service's own state, carrying one agent from creation to
 * removal.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// The output for an agent of which only the id is known: all nine keys in their declared order,
// with null for the missing ones. Cases below splice it into their expected text.
constexpr const char* kAgentOnlyId =
    R"({"id":"a1","display_name":null,"bot_username":null,"status":null,"setup_step":null,"agent_id":null,)"
    R"("agent_nickname":null,"role_slugs":null,"functionality_descriptor":null})";

// The friend function between the fields doesn't affect initialization, so the table entries list
// label, status, body, expected and ok in that order. Without `PrintTo`, the test library would
// fall back on a generic dump of the parameter.
struct ListCase {
  std::string label;
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }
  int status;
  std::string body;
  std::string expected;  // the answer as JSON text, or the start of the error text
  bool ok;
};

class AgentList : public testing::TestWithParam<ListCase> {};

TEST_P(AgentList, AnswersTheAgentsOrFails) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/desktop/agents", Reply::json(c.status, c.body));
  auto r = t.call("list_team_agents");
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    // Compared as text so that key order and explicit nulls count, which a comparison of parsed
    // values could miss.
    EXPECT_EQ(dump(*r), c.expected);
  } else {
    ASSERT_FALSE(r.ok()) << dump(*r);
    EXPECT_EQ(r.error().rfind(c.expected, 0), 0u) << r.error();
  }
}

// `ok` must be present and a boolean, but its value isn't acted on: false still yields the agents.
// A missing or null `agents` gives an empty list, while one malformed agent fails the whole reply.
// Records may come as arrays, matched by position, and then no element may be left out: `[true]`
// is an error although `{"ok":true}` is not. Repeated keys are errors too. With status 401 the
// body `<html>` gives an API error, not a parse error, because the status is judged first.
INSTANTIATE_TEST_SUITE_P(
    Replies, AgentList,
    testing::Values(
        ListCase{"no agents key", 200, R"({"ok":true})", "[]", true},
        ListCase{"agents null", 200, R"({"ok":true,"agents":null})", "[]", true},
        ListCase{"ok false still answers its agents", 200,
                 R"({"ok":false,"agents":[{"id":"a1"},{"id":"a2","display_name":"Two"}]})",
                 std::string("[") + kAgentOnlyId +
                     R"(,{"id":"a2","display_name":"Two","bot_username":null,"status":null,"setup_step":null,)"
                     R"("agent_id":null,"agent_nickname":null,"role_slugs":null,"functionality_descriptor":null}])",
                 true},
        ListCase{"only id written with all nine keys, extra keys dropped", 200,
                 R"({"ok":true,"agents":[{"extra":1,"id":"a1"}]})", std::string("[") + kAgentOnlyId + "]", true},
        ListCase{"full agent in declared order", 200,
                 R"({"agents":[{"functionality_descriptor":"f","role_slugs":["r1","r2"],"agent_nickname":"n",)"
                 R"("agent_id":"x","setup_step":"s","status":"active","bot_username":"b","display_name":"d",)"
                 R"("id":"a1"}],"ok":true})",
                 R"([{"id":"a1","display_name":"d","bot_username":"b","status":"active","setup_step":"s",)"
                 R"("agent_id":"x","agent_nickname":"n","role_slugs":["r1","r2"],"functionality_descriptor":"f"}])",
                 true},
        ListCase{"records as arrays", 200, R"([true,[["a1",null,null,null,null,null,null,["r"],null]]])",
                 R"([{"id":"a1","display_name":null,"bot_username":null,"status":null,"setup_step":null,)"
                 R"("agent_id":null,"agent_nickname":null,"role_slugs":["r"],"functionality_descriptor":null}])",
                 true},
        ListCase{"ok missing", 200, R"({"agents":[]})", "Parse error: ", false},
        ListCase{"ok as text", 200, R"({"ok":"true","agents":[]})", "Parse error: ", false},
        ListCase{"agent without id", 200, R"({"ok":true,"agents":[{"id":"a1"},{"display_name":"x"}]})",
                 "Parse error: ", false},
        ListCase{"number in role_slugs", 200, R"({"ok":true,"agents":[{"id":"a1","role_slugs":["r",3]}]})",
                 "Parse error: ", false},
        ListCase{"duplicate key in an agent", 200, R"({"ok":true,"agents":[{"id":"a1","id":"a2"}]})",
                 "Parse error: ", false},
        ListCase{"duplicate key in the reply", 200, R"({"ok":true,"agents":[],"agents":[{"id":"a1"}]})",
                 "Parse error: ", false},
        ListCase{"array record of the wrong length", 200, R"([true])", "Parse error: ", false},
        ListCase{"not json", 200, "<html>", "Parse error: ", false},
        ListCase{"empty body", 200, "", "Parse error: ", false},
        ListCase{"status 401, body not read", 401, "<html>", "API error: HTTP 401", false}),
    NV_CASE_NAMES(label));

// A plain test can share the name `AgentList` with the parameterized suite, whose instances run
// under the prefix `Replies/`.
TEST(AgentList, WithoutSessionSendsNothing) {
  TestContext t;
  auto r = t.call("list_team_agents");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not_authenticated");
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(AgentList, SendsTheBearerTokenAndJsonHeaders) {
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/desktop/agents", Reply::json(200, R"({"ok":true})"));
  ASSERT_TRUE(t.call("list_team_agents").ok());
  // Narrowed to the one path, so requests to other paths wouldn't disturb the count.
  auto reqs = t.service->requests_to("/desktop/agents");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer test-token");
  EXPECT_EQ(reqs[0].header("accept"), "application/json");
}

struct MaintenanceCase {
  std::string label;
  friend void PrintTo(const MaintenanceCase& c, std::ostream* os) { *os << c.label; }
  std::string command;
  std::string path;
  int status;
  std::string body;
  // An empty string is different from none: it means that the command fails with an empty message.
  std::optional<std::string> error;  // none: answers null
};

class Maintenance : public testing::TestWithParam<MaintenanceCase> {};

TEST_P(Maintenance, FoldsTheReply) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // A 204 reply has no content, so it is scripted as empty text instead of JSON.
  t.service->script("POST", c.path, c.status == 204 ? Reply::text(204, "") : Reply::json(c.status, c.body));
  auto r = t.call(c.command, Value{{"agentId", "a1"}});
  if (!c.error) {
    ASSERT_TRUE(r.ok()) << r.error();
    // Success carries no data, whatever the body of the reply was.
    EXPECT_TRUE(r->is_null());
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), *c.error);
  }
  auto reqs = t.service->requests_to(c.path);
  ASSERT_EQ(reqs.size(), 1u);
  // The id travels in the path only; the body is an empty JSON object, not an empty string.
  EXPECT_EQ(reqs[0].body, "{}");
}

// On success the body is ignored, so `junk` with status 200 is fine. On failure the reply's
// `error` is used if the body is an object and that member is a string, even an empty one.
// Anything else, such as HTML, the number 42 or the array `["error"]`, falls back to the fixed
// message of the command.
INSTANTIATE_TEST_SUITE_P(
    Replies, Maintenance,
    testing::Values(
        MaintenanceCase{"reset 204", "reset_agent", "/app/team/agents/a1/reset", 204, "", std::nullopt},
        MaintenanceCase{"reset 200 with junk body", "reset_agent", "/app/team/agents/a1/reset", 200, "junk",
                        std::nullopt},
        MaintenanceCase{"reset 500 not json", "reset_agent", "/app/team/agents/a1/reset", 500, "<html>oops",
                        "Failed to reset agent"},
        MaintenanceCase{"reset 400 error string", "reset_agent", "/app/team/agents/a1/reset", 400,
                        R"({"error":"Agent is busy"})", "Agent is busy"},
        MaintenanceCase{"reset 400 empty error string", "reset_agent", "/app/team/agents/a1/reset", 400,
                        R"({"error":""})", ""},
        MaintenanceCase{"reset numeric error", "reset_agent", "/app/team/agents/a1/reset", 400, R"({"error":42})",
                        "Failed to reset agent"},
        MaintenanceCase{"repair 500", "repair_agent", "/app/team/agents/a1/repair", 500, "", "Failed to repair agent"},
        MaintenanceCase{"repair 200", "repair_agent", "/app/team/agents/a1/repair", 200, "{}", std::nullopt},
        MaintenanceCase{"reboot 503", "reboot_agent_instance", "/app/team/agents/a1/instance/reboot", 503,
                        R"(["error"])", "Failed to reboot instance"},
        MaintenanceCase{"reboot 409 error", "reboot_agent_instance", "/app/team/agents/a1/instance/reboot", 409,
                        R"({"error":"Already rebooting"})", "Already rebooting"}),
    NV_CASE_NAMES(label));

struct IdCase {
  std::string label;
  friend void PrintTo(const IdCase& c, std::ostream* os) { *os << c.label; }
  std::string id;
  // A prefix of the target, ending in a slash, since each command adds its own last part.
  std::optional<std::string> raw_path;  // none: refused before any request
};

class AgentIds : public testing::TestWithParam<IdCase> {};

TEST_P(AgentIds, StayOneSegmentOrAreRefused) {
  const auto& c = GetParam();
  // The same id rule has to hold for all six commands. A fresh context for each one keeps the
  // request count at zero before the call.
  for (std::string command : {"reset_agent", "repair_agent", "reboot_agent_instance", "destroy_agent",
                              "repurpose_agent", "list_agent_notes"}) {
    // Adds the command's name to a failure message, which otherwise wouldn't tell which round of
    // the loop failed.
    SCOPED_TRACE(command);
    TestContext t;
    t.sign_in();
    auto r = t.call(command, Value{{"agentId", c.id}});
    auto reqs = t.service->requests();
    if (!c.raw_path) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Invalid agentId: \"" + c.id + "\" cannot be used as an id");
      EXPECT_TRUE(reqs.empty());
    } else {
      // No reply is scripted, so whether the call succeeds isn't checked here; only the target
      // that was sent matters.
      ASSERT_EQ(reqs.size(), 1u);
      // The slash at the end of the prefix proves that the encoded id fills exactly one path
      // segment.
      EXPECT_EQ(reqs[0].target.rfind(*c.raw_path, 0), 0u) << reqs[0].target;
    }
  }
}

// `a/b` is sent as `a%2Fb` and `a b?c` as `a%20b%3Fc`, so neither a slash nor a question mark can
// change the route. Only a whole id of one or two dots is refused, because as a path segment it
// would mean the current or parent level; `a..b` is ordinary text and passes unchanged.
INSTANTIATE_TEST_SUITE_P(Ids, AgentIds,
                         testing::Values(IdCase{"slash", "a/b", "/app/team/agents/a%2Fb/"},
                                         IdCase{"empty", "", std::nullopt},
                                         IdCase{"space and question mark", "a b?c", "/app/team/agents/a%20b%3Fc/"},
                                         IdCase{"dots inside", "a..b", "/app/team/agents/a..b/"},
                                         IdCase{"dot", ".", std::nullopt}, IdCase{"dot dot", "..", std::nullopt}),
                         NV_CASE_NAMES(label));

TEST(AgentCommands, WithoutSessionFailBeforeAnyRequest) {
  TestContext t;
  for (std::string command :
       {"reset_agent", "repair_agent", "reboot_agent_instance", "destroy_agent", "repurpose_agent"}) {
    // The id `.` would be refused by itself, so this answer shows that the session is checked
    // before the id.
    auto r = t.call(command, Value{{"agentId", "."}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "not_authenticated") << command;
  }
  // One context serves the whole loop, so this single check covers all five commands.
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(AgentCommands, MissingAgentIdIsTheBridgeError) {
  TestContext t;
  t.sign_in();
  // The key differs from `agentId` only in the case of one letter, so this also shows that
  // argument names are case-sensitive.
  auto r = t.call("reset_agent", Value{{"agentid", "a1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `agentId` for command `reset_agent`: command reset_agent missing required key agentId");
  EXPECT_TRUE(t.service->requests().empty());
}

// `args` leaves out the agent id, which the test adds, and `body` is the exact text expected on
// the wire.
struct BodyCase {
  std::string label;
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.label; }
  std::string command;
  Value args;
  std::string body;
};

class ChangeBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(ChangeBodies, AreSortedAndCarryOnlyWhatWasGiven) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // The parameter is const and belongs to the table, so the id is added to a copy.
  Value args = c.args;
  args["agentId"] = "a1";
  auto r = t.call(c.command, args);
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  // An exact text match pins the key order and shows that options which weren't given are left out
  // instead of being sent as null.
  EXPECT_EQ(reqs[0].body, c.body);
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
}

// For destroying, a missing or null flag counts as true, so only an explicit false changes what is
// sent. For repurposing, presence decides, not content: an empty name, false and an empty list are
// all sent, and `name` goes out as `agentName`. Keys are sorted, but list elements keep the
// caller's order, as `zeta` before `alpha` shows.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChangeBodies,
    testing::Values(BodyCase{"destroy without flag", "destroy_agent", Value::object(),
                             R"({"destroyImmediately":true})"},
                    BodyCase{"destroy with null", "destroy_agent", Value{{"destroyImmediately", nullptr}},
                             R"({"destroyImmediately":true})"},
                    BodyCase{"destroy false", "destroy_agent", Value{{"destroyImmediately", false}},
                             R"({"destroyImmediately":false})"},
                    BodyCase{"repurpose nothing", "repurpose_agent", Value::object(), "{}"},
                    BodyCase{"repurpose name only", "repurpose_agent", Value{{"name", ""}}, R"({"agentName":""})"},
                    BodyCase{"repurpose all, sorted", "repurpose_agent",
                             Value{{"roleSlugs", Value::array()},
                                   {"resetIdentity", false},
                                   {"functionalityDescriptor", "d"},
                                   {"name", "N"}},
                             R"({"agentName":"N","functionalityDescriptor":"d","resetIdentity":false,"roleSlugs":[]})"},
                    BodyCase{"repurpose role order kept", "repurpose_agent", Value{{"roleSlugs", {"zeta", "alpha"}}},
                             R"({"roleSlugs":["zeta","alpha"]})"}),
    NV_CASE_NAMES(label));

struct AnswerCase {
  std::string label;
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.label; }
  std::string command;
  int status;
  std::string body;
  std::string expected;  // answer as JSON text or the error text
  bool ok;
};

class DestroyRepurposeReplies : public testing::TestWithParam<AnswerCase> {};

// Unlike the maintenance commands, these two hand the body of a successful reply on to the caller.
TEST_P(DestroyRepurposeReplies, PassTheReplyOrFold) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // Just these two commands occur in the table; a third one would need its own path here.
  std::string path = c.command == "destroy_agent" ? "/app/team/agents/a1/destroy" : "/app/team/agents/a1/repurpose";
  t.service->script("POST", path, Reply::json(c.status, c.body));
  auto r = t.call(c.command, Value{{"agentId", "a1"}});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.expected);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  }
}

// The reply's keys are sorted at every depth, also inside arrays: `{"z":1,"a":{"y":2,"b":3}}`
// becomes `{"a":{"b":3,"y":2},"z":1}`. A 200 whose body is empty or not JSON still succeeds and
// answers null. Failures follow the same rule as the maintenance commands, with a string `error`
// used as it is and a number replaced by the fixed message.
INSTANTIATE_TEST_SUITE_P(
    Replies, DestroyRepurposeReplies,
    testing::Values(
        AnswerCase{"destroy 200 empty", "destroy_agent", 200, "", "null", true},
        AnswerCase{"destroy 200 not json", "destroy_agent", 200, "ok!", "null", true},
        AnswerCase{"destroy 200 object sorted deep", "destroy_agent", 200, R"({"z":1,"a":{"y":2,"b":3}})",
                   R"({"a":{"b":3,"y":2},"z":1})", true},
        AnswerCase{"destroy 500 not json", "destroy_agent", 500, "boom", "Failed to destroy agent", false},
        AnswerCase{"destroy 403 error", "destroy_agent", 403, R"({"error":"Not yours"})", "Not yours", false},
        AnswerCase{"repurpose 200 array", "repurpose_agent", 200, R"([{"b":1,"a":2}])", R"([{"a":2,"b":1}])", true},
        AnswerCase{"repurpose 422 numeric error", "repurpose_agent", 422, R"({"error":1})", "Failed to repurpose agent",
                   false}),
    NV_CASE_NAMES(label));

struct UnreadCase {
  std::string label;
  friend void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.label; }
  // A JSON value rather than an integer, so that the table can also hold text, null and numbers
  // out of range.
  Value count;
  bool ok;
};

class AgentUnread : public testing::TestWithParam<UnreadCase> {};

TEST_P(AgentUnread, StoresAnUnsigned32BitCountOrKeepsTheOld) {
  const auto& c = GetParam();
  TestContext t;  // no session needed
  // 9 occurs in none of the cases, so a rejected count that was stored anyway, or reset to zero,
  // is noticed.
  t.state.agent_unread.set(9);
  auto r = t.call("set_agent_unread", Value{{"count", c.count}});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(Value(t.state.agent_unread.get()), c.count);
    // Reads the count back through a second command as well, to show that both work on the same
    // state.
    EXPECT_EQ((*t.call("get_app_info"))["agent_unread"], c.count);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("invalid args `count` for command `set_agent_unread`: ", 0), 0u) << r.error();
    EXPECT_EQ(t.state.agent_unread.get(), 9u);
  }
}

// 4294967295 is 2^32 - 1, the largest value that fits; 4294967296 would wrap to 0 if it were
// merely cut to 32 bits. The fraction case is 7.0, refused for its type although its value is
// whole.
INSTANTIATE_TEST_SUITE_P(Counts, AgentUnread,
                         testing::Values(UnreadCase{"zero", 0, true}, UnreadCase{"seven", 7, true},
                                         UnreadCase{"largest", 4294967295ull, true},
                                         UnreadCase{"one above", 4294967296ull, false},
                                         UnreadCase{"negative", -1, false}, UnreadCase{"fraction", 7.0, false},
                                         UnreadCase{"text", "3", false}, UnreadCase{"null", nullptr, false}),
                         NV_CASE_NAMES(label));

// Calls `dispatch` directly, because the helper `call` hands back just the result and wouldn't
// show when the answer came.
TEST(AgentUnread, AnswersBeforeDispatchReturns) {
  TestContext t;
  Invocation inv{"set_agent_unread", Value{{"count", 5}}, nullptr};
  bool answered = false;
  // Captures a local by reference, which is fine only as long as the callback runs before this
  // test ends. It has to be set before `inv` is moved into `dispatch`.
  inv.respond = [&](Result<Value>) { answered = true; };
  dispatch(t.commands, *t.ctx, std::move(inv));
  // Read right after `dispatch` with no waiting, so an answer posted for later would fail here.
  EXPECT_TRUE(answered);
  EXPECT_EQ(t.state.agent_unread.get(), 5u);
}

// The steps build on each other, so most use `ASSERT` to stop at the first failure: without the
// agent's id, nothing after it has a meaning.
TEST(AgentsAgainstTheService, ListRepurposeAndDestroyRoundTrip) {
  TestContext t;
  t.sign_in();
  auto req = t.call("request_managed_bot_agent",
                    Value{{"name", "Cleo"}, {"suggestedUsername", "cleo_bot"}, {"roleSlugs", {"writer"}}});
  ASSERT_TRUE(req.ok()) << req.error();
  std::string id = (*req)["requestId"];
  // The first poll is only required to succeed; it is the second one that must report the request
  // as completed and carry the new agent.
  ASSERT_TRUE(t.call("poll_managed_bot_request", Value{{"requestId", id}}).ok());
  auto done = t.call("poll_managed_bot_request", Value{{"requestId", id}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["status"], "completed");
  std::string agent = (*done)["team_agent"]["id"];

  ASSERT_TRUE(t.call("repurpose_agent", Value{{"agentId", agent}, {"name", "Cleo II"}}).ok());
  auto list = t.call("list_team_agents");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["display_name"], "Cleo II");
  // The roles weren't part of the change, so the service must have kept them: options that are
  // left out mean no change.
  EXPECT_EQ((*list)[0]["role_slugs"], Value({"writer"}));

  ASSERT_TRUE(t.call("reset_agent", Value{{"agentId", agent}}).ok());
  ASSERT_TRUE(t.call("destroy_agent", Value{{"agentId", agent}}).ok());
  EXPECT_EQ(dump(*t.call("list_team_agents")), "[]");
  auto gone = t.call("repair_agent", Value{{"agentId", agent}});
  ASSERT_FALSE(gone.ok());
  // This differs from the command's fixed message, `Failed to repair agent`, so the text comes
  // from the service's own error reply.
  EXPECT_EQ(gone.error(), "Agent not found");
}

}  // namespace
}  // namespace nv::test
