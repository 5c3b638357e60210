/*
 * Checks how a command name is looked up, how its arguments are read from the payload and how its
 * answer is delivered. Name lookup is tried on the app's own table and on one made for the
 * purpose. The argument and timing tests use probe_table, whose commands count their runs, so a
 * test can tell a command that was stopped early from one that ran. Commands marked OnCaller
 * answer through the callback before dispatch returns; those marked OnPool answer later from
 * another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/command.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct NameCase {
  const char* name;
  bool found;
};

class DispatcherNames : public ::testing::TestWithParam<NameCase> {};

// Only presence is compared: find gives a null pointer for an unknown name, and no command is run.
TEST_P(DispatcherNames, MatchesWholeNamesCaseSensitively) {
  TestContext t(false);
  auto& p = GetParam();
  EXPECT_EQ(t.commands.find(p.name) != nullptr, p.found) << p.name;
}

TEST(CommandTable, FindsNamesOfAnyLength) {
  CommandTable table;
  // Lengths 1, 8, 38 and 200, so that lookup cannot depend on a range of usual name lengths.
  const std::vector<std::string> names{"a", "log_even", std::string(38, 'x'), std::string(200, 'y')};
  for (const auto& name : names) table.add(command(name, Runs::OnCaller, [] {}));
  for (const auto& name : names) EXPECT_NE(table.find(name), nullptr) << name.size() << " characters";
  EXPECT_EQ(table.find("b"), nullptr);
  // One character shorter than a stored name: a prefix must not count as a match.
  EXPECT_EQ(table.find(std::string(37, 'x')), nullptr);
}

// The near misses differ from a name by case, by a trailing space or by one missing letter, and
// the empty name must not match either.
INSTANTIATE_TEST_SUITE_P(Table, DispatcherNames,
                         ::testing::Values(NameCase{"get_app_info", true}, NameCase{"Get_App_Info", false},
                                           NameCase{"GET_APP_INFO", false}, NameCase{"get_app_info ", false},
                                           NameCase{"log_even", false},  // 8 characters
                                           NameCase{"log_event", true},  // 9, the shortest
                                           NameCase{"macos_request_notification_permissionX", false},  // 38
                                           NameCase{"no_such_command", false}, NameCase{"", false}),
                         NV_CASE_NAMES(name));

// A table of small commands that show how arguments are read.
CommandTable probe_table(std::atomic<int>& runs) {
  CommandTable t;
  // The counter is captured by reference in the probes, so it has to outlive the table.
  t.add(command("probe_count", Runs::OnCaller, fields(arg<uint32_t>("count")), [&runs](uint32_t n) {
    ++runs;
    return n;
  }));
  t.add(command("probe_two_keys", Runs::OnCaller,
                fields(arg<std::string>("requestId"), arg<uint32_t>("limit"), optional_arg<std::string>("cursor")),
                [&runs](const std::string& first, uint32_t second, const std::optional<std::string>& extra) {
                  ++runs;
                  return Value{{"first", first}, {"second", second}, {"cursor", extra}};
                }));
  t.add(command("probe_async", Runs::OnPool, [&runs] {
    // The pause gives the caller time to see that dispatch has returned while the command has not
    // yet counted its run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++runs;
    return "later";
  }));
  return t;
}

// Runs a command and returns its answer directly. The callback writes to a local variable, so this
// is only for commands that answer on the caller's thread; a later answer would find the variable
// gone.
Result<Value> run_sync(const CommandTable& table, Context& ctx, const std::string& name, const Value& payload) {
  std::optional<Result<Value>> answer;
  dispatch(table, ctx, Invocation{name, payload, [&](Result<Value> r) { answer = std::move(r); }});
  EXPECT_TRUE(answer.has_value()) << "a synchronous command answers before dispatch returns";
  // Lets the calling test report a normal failure instead of reading an empty optional.
  return answer ? *answer : Err("no answer");
}

struct ArgCase {
  const char* label;
  const char* command;
  const char* payload;
  const char* error;  // nullptr: succeeds
};

class DispatcherArgs : public ::testing::TestWithParam<ArgCase> {};

// A failing case must give exactly the expected text and leave the counter at 0, which shows that
// arguments are read before the function is entered. A succeeding case must run it exactly once.
TEST_P(DispatcherArgs, ReadsArgumentsStrictlyWithTheBridgeTexts) {
  TestContext t(false);
  std::atomic<int> runs{0};
  auto table = probe_table(runs);
  auto& c = GetParam();
  auto r = run_sync(table, *t.ctx, c.command, Value::parse(c.payload));
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
    EXPECT_EQ(runs, 0) << "a failing argument stops the command: " << c.label;
  } else {
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
    EXPECT_EQ(runs, 1);
  }
}

// Numbers are not converted: 4294967295, the largest 32-bit value, passes and 4294967296 fails,
// while 7.0 is refused as a floating point number even though it is whole. A payload that is an
// array reads as one with the key missing. With {"limit": "x"} the error names requestId, because
// that key is checked first. Null counts as absent for an optional key but is an error for a
// required one.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherArgs,
    ::testing::Values(
        ArgCase{"plain count", "probe_count", R"({"count": 7})", nullptr},
        ArgCase{"largest u32", "probe_count", R"({"count": 4294967295})", nullptr},
        ArgCase{"extra keys ignored", "probe_count", R"({"count": 1, "other": "x"})", nullptr},
        ArgCase{"missing key", "probe_count", R"({})",
                "invalid args `count` for command `probe_count`: command probe_count missing required key count"},
        ArgCase{"negative", "probe_count", R"({"count": -1})",
                "invalid args `count` for command `probe_count`: invalid value: integer `-1`, expected u32"},
        ArgCase{"fraction", "probe_count", R"({"count": 3.7})",
                "invalid args `count` for command `probe_count`: invalid type: floating point `3.7`, expected u32"},
        ArgCase{"whole float", "probe_count", R"({"count": 7.0})",
                "invalid args `count` for command `probe_count`: invalid type: floating point `7.0`, expected u32"},
        ArgCase{"digit string", "probe_count", R"({"count": "3"})",
                "invalid args `count` for command `probe_count`: invalid type: string \"3\", expected u32"},
        ArgCase{"too large", "probe_count", R"({"count": 4294967296})",
                "invalid args `count` for command `probe_count`: invalid value: integer `4294967296`, expected u32"},
        ArgCase{"null for a required key", "probe_count", R"({"count": null})",
                "invalid args `count` for command `probe_count`: invalid type: null, expected u32"},
        ArgCase{"payload not an object", "probe_count", R"([7])",
                "invalid args `count` for command `probe_count`: command probe_count missing required key count"},
        ArgCase{"first failing key wins", "probe_two_keys", R"({"limit": "x"})",
                "invalid args `requestId` for command `probe_two_keys`: command probe_two_keys missing required key "
                "requestId"},
        ArgCase{"second key checked after the first", "probe_two_keys", R"({"requestId": "a", "limit": true})",
                "invalid args `limit` for command `probe_two_keys`: invalid type: boolean `true`, expected u32"},
        ArgCase{"optional null is absent", "probe_two_keys", R"({"requestId": "a", "limit": 1, "cursor": null})",
                nullptr},
        ArgCase{"optional of the wrong type", "probe_two_keys", R"({"requestId": "a", "limit": 1, "cursor": 5})",
                "invalid args `cursor` for command `probe_two_keys`: invalid type: integer `5`, expected a string"}),
    NV_CASE_NAMES(label));

TEST(Dispatcher, AsyncCommandsReturnAtOnceAndAnswerLater) {
  TestContext t(false);
  std::atomic<int> runs{0};
  auto table = probe_table(runs);
  // Declared outside the callback, which refers to it, because the answer arrives from another
  // thread after dispatch has returned.
  std::promise<Result<Value>> answered;
  dispatch(table, *t.ctx,
           Invocation{"probe_async", Value::object(), [&](Result<Value> r) { answered.set_value(std::move(r)); }});
  // Relies on the probe's 20 ms pause: a dispatcher that waited for the command would already show
  // 1 here.
  EXPECT_EQ(runs, 0) << "the dispatcher does not wait for an asynchronous command";
  auto f = answered.get_future();
  // The limit turns an answer that never comes into a failure instead of a hang. Taking the future
  // after dispatch loses nothing, since the promise keeps a value that was set earlier.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get().value(), Value("later"));
}

TEST(Dispatcher, UnknownCommandsGetTheNotFoundText) {
  TestContext t(false);
  std::optional<Result<Value>> answer;
  dispatch(t.commands, *t.ctx,
           Invocation{"nope_not_here", Value::object(), [&](Result<Value> r) { answer = r; }, "main"});
  // Read straight after dispatch, so an unknown name has to be answered before dispatch returns,
  // with an error passed to the callback.
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_EQ(answer->error(), "Command nope_not_here not found");
}

}  // namespace
}  // namespace nv::test
