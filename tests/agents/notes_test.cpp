/*
 * Checks listing, creating and deleting an agent's notes through a TestContext, looking at both
 * the command's result and the requests the service recorded. Table rows script a reply or supply
 * bad ids, and each row runs in a fresh, signed-in context. Listing turns a reply into notes of
 * one fixed shape, while creating and deleting answer null or an error text. The closing test uses
 * a service that stores notes, so its calls depend on the ones before them.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Expected output is compared as text, so the key order here matters. All five keys are present,
// with null for those the reply did not give.
constexpr const char* kNoteA =
    R"({"id":"n1","content":"hello","created_at":null,"created_by_email":null,"can_delete":null})";
constexpr const char* kNoteB =
    R"({"id":"n2","content":null,"created_at":"2026-12-01","created_by_email":"a@b.c","can_delete":false})";

// A list reply and its outcome. Malformed notes still count as ok with the answer "[]"; ok is
// false for a bad status or a body that is not JSON.
struct ListCase {
  std::string label;
  int status;
  std::string body;
  std::string answer;  // JSON text, or the start of the error text when `ok` is false
  bool ok;
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }
};

class NoteList : public testing::TestWithParam<ListCase> {};

TEST_P(NoteList, IsTakenWholeOrNotAtAll) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("GET", "/app/team/agents/a1/notes", Reply::json(c.status, c.body));
  auto r = t.call("list_agent_notes", Value{{"agentId", "a1"}});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), c.answer);
  } else {
    ASSERT_FALSE(r.ok()) << dump(*r);
    EXPECT_EQ(r.error().rfind(c.answer, 0), 0u) << r.error();
  }
}

const std::string kTwo = std::string("[") + kNoteA + "," + kNoteB + "]";

// One malformed note empties the whole list: in "one note without id" the valid n1 and n3 are
// dropped too. Only id is required, as a string; other keys may be missing and unknown ones are
// discarded. A note may also be an array of five values in the order id, content, created_at,
// created_by_email, can_delete, and a shorter array is malformed. If a key is repeated, the last
// value wins, so "x" then "n1" gives n1.
INSTANTIATE_TEST_SUITE_P(
    Replies, NoteList,
    testing::Values(
        ListCase{"two notes in order, all five keys", 200,
                 R"({"notes":[{"content":"hello","id":"n1","extra":[1]},)"
                 R"({"can_delete":false,"created_by_email":"a@b.c","created_at":"2026-12-01","id":"n2"}]})",
                 kTwo, true},
        ListCase{"note as an array", 200, R"({"notes":[["n1","hello",null,null,null]]})",
                 std::string("[") + kNoteA + "]", true},
        ListCase{"a key given twice keeps the last", 200, R"({"notes":[{"id":"x","id":"n1","content":"hello"}]})",
                 std::string("[") + kNoteA + "]", true},
        ListCase{"empty notes", 200, R"({"notes":[]})", "[]", true},
        ListCase{"no notes key", 200, R"({"items":[{"id":"n1"}]})", "[]", true},
        ListCase{"notes null", 200, R"({"notes":null})", "[]", true},
        ListCase{"notes an object", 200, R"({"notes":{"id":"n1"}})", "[]", true},
        ListCase{"reply an array", 200, R"([{"id":"n1"}])", "[]", true},
        ListCase{"one note without id", 200, R"({"notes":[{"id":"n1"},{"content":"x"},{"id":"n3"}]})", "[]", true},
        ListCase{"can_delete as text", 200, R"({"notes":[{"id":"n1"},{"id":"n2","can_delete":"yes"},{"id":"n3"}]})",
                 "[]", true},
        ListCase{"numeric id", 200, R"({"notes":[{"id":7}]})", "[]", true},
        ListCase{"short array note", 200, R"({"notes":[["n1","hello"]]})", "[]", true},
        ListCase{"not json", 200, "<html>", "Parse error: ", false},
        ListCase{"empty body", 200, "", "Parse error: ", false},
        ListCase{"status 403", 403, R"({"notes":[]})", "API error: HTTP 403", false}),
    NV_CASE_NAMES(label));

// One create or delete call, the request it must send and the reply it gets. An error of nullopt
// means the command must succeed with null; otherwise the whole text has to match.
struct ChangeCase {
  std::string label;
  std::string command;
  Value args;
  std::string method;
  std::string target;
  int status;
  std::string reply;
  std::optional<std::string> error;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }
};

class NoteChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(NoteChanges, SendThePathAndFoldTheReply) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  // A 204 response carries no content, so it is built as empty text and the row's reply field is
  // not used.
  Reply reply = c.status == 204 ? Reply::text(204, "") : Reply::json(c.status, c.reply);
  // All three routes get the same reply whatever the row does. A command that used the wrong one
  // would still be answered, and is caught by the method and target checks below.
  t.service->script_always("POST", "/app/team/agents/a1/notes", reply);
  t.service->script_always("DELETE", "/app/team/agents/a1/notes/n1", reply);
  // Scripted with a plain slash, although the target expected for this id is the encoded n%2F1.
  t.service->script_always("DELETE", "/app/team/agents/a1/notes/n/1", reply);
  auto r = t.call(c.command, c.args);
  if (!c.error) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), *c.error);
  }
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, c.method);
  EXPECT_EQ(reqs[0].target, c.target);
  // Dumping the text argument gives it the same JSON quoting as in the body, so an empty text
  // yields {"content":""}. Rows that use POST must therefore have a "text" argument.
  if (c.method == "POST") EXPECT_EQ(reqs[0].body, R"({"content":)" + dump(c.args["text"]) + "}");
  else EXPECT_TRUE(reqs[0].body.empty());
}

const Value kCreate{{"agentId", "a1"}, {"text", "Remember the milk"}};
const Value kDelete{{"agentId", "a1"}, {"noteId", "n1"}};

// On success the reply body does not matter, so "not json" with 201 still gives null. On failure a
// string under "error" is passed on, and a body that is not JSON gives the fallback text of that
// command.
INSTANTIATE_TEST_SUITE_P(
    Changes, NoteChanges,
    testing::Values(ChangeCase{"create 201 body unread", "create_agent_note", kCreate, "POST",
                               "/app/team/agents/a1/notes", 201, "not json", std::nullopt},
                    ChangeCase{"create empty text", "create_agent_note", Value{{"agentId", "a1"}, {"text", ""}}, "POST",
                               "/app/team/agents/a1/notes", 200, "{}", std::nullopt},
                    ChangeCase{"create 400 error", "create_agent_note", kCreate, "POST", "/app/team/agents/a1/notes",
                               400, R"({"error":"Too long"})", "Too long"},
                    ChangeCase{"create 500 not json", "create_agent_note", kCreate, "POST", "/app/team/agents/a1/notes",
                               500, "oops", "Failed to create note"},
                    ChangeCase{"delete 204", "delete_agent_note", kDelete, "DELETE", "/app/team/agents/a1/notes/n1",
                               204, "", std::nullopt},
                    ChangeCase{"delete 404 not json", "delete_agent_note", kDelete, "DELETE",
                               "/app/team/agents/a1/notes/n1", 404, "missing", "Failed to delete note"},
                    ChangeCase{"delete 403 error", "delete_agent_note", kDelete, "DELETE",
                               "/app/team/agents/a1/notes/n1", 403, R"({"error":"Not yours"})", "Not yours"},
                    ChangeCase{"delete id with slash", "delete_agent_note", Value{{"agentId", "a1"}, {"noteId", "n/1"}},
                               "DELETE", "/app/team/agents/a1/notes/n%2F1", 204, "", std::nullopt}),
    NV_CASE_NAMES(label));

struct IdCase {
  std::string label;
  std::string command;
  Value args;
  std::string key;
  friend void PrintTo(const IdCase& c, std::ostream* os) { *os << c.label; }
};

class NoteIds : public testing::TestWithParam<IdCase> {};

// The error must name the id that was refused. Dot segments can be resolved away in a URL path, so
// deleting note ".." could address the agent a1 instead of one of its notes.
TEST_P(NoteIds, StepsAndEmptyIdsAreRefusedBeforeAnyRequest) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call(c.command, c.args);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Invalid " + c.key + ": ", 0), 0u) << r.error();
  EXPECT_TRUE(t.service->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ids, NoteIds,
    testing::Values(
        IdCase{"create under dot dot", "create_agent_note", Value{{"agentId", ".."}, {"text", "x"}}, "agentId"},
        IdCase{"delete note dot", "delete_agent_note", Value{{"agentId", "a1"}, {"noteId", "."}}, "noteId"},
        IdCase{"delete note dot dot", "delete_agent_note", Value{{"agentId", "a1"}, {"noteId", ".."}}, "noteId"},
        IdCase{"list under dot", "list_agent_notes", Value{{"agentId", "."}}, "agentId"},
        IdCase{"create under empty", "create_agent_note", Value{{"agentId", ""}, {"text", "x"}}, "agentId"},
        IdCase{"delete empty note", "delete_agent_note", Value{{"agentId", "a1"}, {"noteId", ""}}, "noteId"}),
    NV_CASE_NAMES(label));

// One context that never signs in serves all three commands, so the single check after the loop
// covers every call.
TEST(Notes, WithoutSessionSendNothing) {
  TestContext t;
  for (auto [command, args] : std::vector<std::pair<std::string, Value>>{{"list_agent_notes", Value{{"agentId", "a1"}}},
                                                                         {"create_agent_note", kCreate},
                                                                         {"delete_agent_note", kDelete}}) {
    auto r = t.call(command, args);
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "not_authenticated") << command;
  }
  EXPECT_TRUE(t.service->requests().empty());
}

// A number is refused instead of being converted to the text "5".
TEST(Notes, TextMustBeAString) {
  TestContext t;
  t.sign_in();
  auto r = t.call("create_agent_note", Value{{"agentId", "a1"}, {"text", 5}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `text` for command `create_agent_note`: invalid type: integer `5`, expected a string");
}

// The counts follow from the order of calls: two notes at the start, three after the create with
// the new one last, no change from the refused delete of note-2, and two again once note-1 is
// gone.
TEST(Notes, RoundTripAgainstTheSampleService) {
  TestContext t(false);
  t.service = std::make_unique<FakeService>(true);
  t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
  t.sign_in();
  auto before = t.call("list_agent_notes", Value{{"agentId", "agent-ada"}});
  ASSERT_TRUE(before.ok()) << before.error();
  ASSERT_EQ(before->size(), 2u);
  ASSERT_TRUE(t.call("create_agent_note", Value{{"agentId", "agent-ada"}, {"text", "New one"}}).ok());
  auto after = t.call("list_agent_notes", Value{{"agentId", "agent-ada"}});
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[2]["content"], "New one");
  auto refused = t.call("delete_agent_note", Value{{"agentId", "agent-ada"}, {"noteId", "note-2"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "You cannot delete this note");
  ASSERT_TRUE(t.call("delete_agent_note", Value{{"agentId", "agent-ada"}, {"noteId", "note-1"}}).ok());
  EXPECT_EQ(t.call("list_agent_notes", Value{{"agentId", "agent-ada"}})->size(), 2u);
}

}  // namespace
}  // namespace nv::test
