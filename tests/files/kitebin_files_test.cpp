/*
 * Runs the KiteBin commands by name through a TestContext and checks both ends: the answer the
 * caller gets and the request the fake service recorded. Replies are either scripted for one
 * method and path, which lets a test feed in malformed or failing answers, or come from the sample
 * files of a SeededContext, where a share or delete changes what later calls see. A command needs
 * a signed-in context to get as far as sending. Tables of cases feed the parameterised tests, and
 * every test builds its own context, so no state passes from one to another.
 */
#include <gtest/gtest.h>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

// One path serves two operations: GET lists the files and DELETE removes those matching a filter.
// Requests are looked up by path without the query, so this finds a list call whatever its
// arguments.
constexpr const char* kFiles = "/desktop/kitebin/files";

struct QueryCase {
  std::string label;
  std::string args;    // JSON object of the page's arguments
  std::string target;  // the request target the service sees
};

class ListQuery : public ::testing::TestWithParam<QueryCase> {};

// The expected order is q, type, dateFrom, dateTo, projectId, limit, offset. For example, offset
// 50, limit 25 and projectId "p/1" become projectId=p%2F1&limit=25&offset=50, though the offset
// was given first.
TEST_P(ListQuery, IsBuiltInAFixedOrderFromThePresentArguments) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto r = t.call("list_kitebin_files", Value::parse(c.args));
  ASSERT_TRUE(r.ok()) << r.error();
  auto sent = t.service->requests_to(kFiles);
  // Stops the test here if nothing was sent, since the lines below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, c.target);
}

// Nulls, an empty text and a zero offset drop out of the query, but a zero limit is sent. The
// page's fileType travels as "type", and é is encoded as its two UTF-8 bytes, %C3%A9.
INSTANTIATE_TEST_SUITE_P(
    Table, ListQuery,
    ::testing::Values(
        QueryCase{"no arguments", "{}", "/desktop/kitebin/files"},
        QueryCase{"nulls are absent", R"({"q":null,"limit":null,"offset":null})", "/desktop/kitebin/files"},
        QueryCase{"encoded text, empty type and zero offset left out", R"({"q":"a b&c","fileType":"","offset":0})",
                  "/desktop/kitebin/files?q=a%20b%26c"},
        QueryCase{"zero limit kept", R"({"limit":0})", "/desktop/kitebin/files?limit=0"},
        QueryCase{"paging after the texts", R"({"offset":50,"limit":25,"projectId":"p/1"})",
                  "/desktop/kitebin/files?projectId=p%2F1&limit=25&offset=50"},
        QueryCase{"fixed order whatever the page's order",
                  R"({"offset":3,"limit":2,"projectId":"p","dateTo":"2026-12-31","dateFrom":"2026-01-01",)"
                  R"("fileType":"pdf","q":"r\u00e9sum\u00e9"})",
                  "/desktop/kitebin/files?q=r%C3%A9sum%C3%A9&type=pdf&dateFrom=2026-01-01&dateTo=2026-12-31"
                  "&projectId=p&limit=2&offset=3"}),
    NV_CASE_NAMES(label));

TEST(KitebinList, AnswersTheServicesFilesAndTotal) {
  TestContext t;
  t.sign_in();
  // The three entries carry the size as a number, as text and as null, and all are accepted; the
  // text "2" comes out as the number 2. An entry with no size at all is a parse error, as the
  // failure table below shows.
  t.service->script("GET", kFiles,
                    Reply::json(200,
                                R"({"ok":false,"files":[{"id":"1","file_size":1},{"id":"2","file_size":"2"},)"
                                R"({"id":"3","file_size":null,"project":{"id":"p","name":"Launch","owner":"u"}}]})"));
  auto r = t.call("list_kitebin_files");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["total"], 3) << "counted from the files when the reply has no total, whatever ok says";
  ASSERT_EQ((*r)["files"].size(), 3u);
  EXPECT_EQ((*r)["files"][1]["file_size"], 2);
  // The entry arrived with three members and leaves with ten, so the page gets the same set of
  // fields even where the service left some out. The project is cut down in the same way, losing
  // its owner.
  EXPECT_EQ((*r)["files"][2].size(), 10u) << "the service's extras do not reach the page";
  EXPECT_EQ((*r)["files"][2]["project"], (Value{{"id", "p"}, {"name", "Launch"}}));
  EXPECT_TRUE((*r)["files"][0]["project"].is_null());

  // With neither files nor total in the reply, the answer is still a complete empty list.
  t.service->script("GET", kFiles, Reply::json(200, R"({"ok":true})"));
  EXPECT_EQ(dump(*t.call("list_kitebin_files")), R"({"files":[],"total":0})");

  // A total in the reply wins over counting: 41 stays 41 although this page of results holds no
  // files.
  t.service->script("GET", kFiles, Reply::json(200, R"({"ok":true,"files":[],"total":41})"));
  EXPECT_EQ(dump(*t.call("list_kitebin_files")), R"({"files":[],"total":41})");
}

// A context whose fake service holds its handful of sample files.
struct SeededContext : TestContext {
  // The base is told false and the service is made here instead, filled with sample files. It has
  // to exist before its address can be put in the environment, which is how the commands find it.
  SeededContext() : TestContext(false) {
    service = std::make_unique<FakeService>(true);
    env["DESKTOP_QM_BASE_URL"] = service->base_url();
    sign_in();
  }
};

TEST(KitebinList, FiltersAndPagesTheStoredFiles) {
  SeededContext t;
  // Renders an answer as "total: name name ...". The total counts every match before paging, so it
  // can exceed the number of names listed.
  auto names = [&](const Value& args) {
    auto r = t.call("list_kitebin_files", args);
    EXPECT_TRUE(r.ok()) << r.error();
    std::string out = std::to_string((*r)["total"].get<int64_t>()) + ":";
    for (const auto& f : (*r)["files"]) out += " " + f["filename"].get<std::string>();
    return out;
  };
  EXPECT_EQ(names(Value{{"limit", 5}}), "27: install.sh data export.csv notes.md team-photo.jpg Quarterly report.pdf");
  // The search ignores case and matches part of a name.
  EXPECT_EQ(names(Value{{"q", "REPORT"}}), "1: Quarterly report.pdf");
  // The type filter takes a kind of file here, not an extension: "image" finds a .jpg.
  EXPECT_EQ(names(Value{{"fileType", "image"}}), "1: team-photo.jpg");
  EXPECT_EQ(names(Value{{"limit", 2}, {"offset", 1}}), "27: data export.csv notes.md");
  // Offset 25 of 27 files leaves exactly the last two.
  EXPECT_EQ(names(Value{{"limit", 2}, {"offset", 25}}), "27: Invoice 2026-10-02.pdf Invoice 2026-10-01.pdf");
  EXPECT_EQ(names(Value{{"dateFrom", "2026-12-01"}, {"dateTo", "2026-12-15"}}), "2: data export.csv notes.md");
  EXPECT_EQ(names(Value{{"projectId", "p1"}}), "2: notes.md Quarterly report.pdf");
}

// One failing call: command and args say what is run, method and path say which request gets the
// scripted reply. The error is compared whole, so a changed wording fails the case.
struct FailureCase {
  std::string label;
  std::string command;
  std::string args;
  std::string method;
  std::string path;
  Reply reply;
  std::string error;
};

class KitebinFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KitebinFailure, ReportsItsText) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script(c.method, c.path, c.reply);
  auto r = t.call(c.command, Value::parse(c.args));
  // The message reads the result's value, which exists only if the call wrongly succeeded; it is
  // evaluated only in that case.
  ASSERT_FALSE(r.ok()) << c.label << ": " << dump(*r);
  EXPECT_EQ(r.error(), c.error) << c.label;
}

// The status is judged before the body: a 503 with a well-formed body still reports HTTP 503. With
// a 200, a body of the wrong shape is a parse error, while a file that is missing or null gets its
// own message. Unsharing also needs "ok" to be present: a reply with a file but no "ok" does not
// decode.
INSTANTIATE_TEST_SUITE_P(
    Table, KitebinFailure,
    ::testing::Values(
        FailureCase{"list status", "list_kitebin_files", "{}", "GET", kFiles,
                    Reply::json(503, R"({"ok":true,"files":[]})"), "API error: HTTP 503"},
        FailureCase{"list total as text", "list_kitebin_files", "{}", "GET", kFiles,
                    Reply::json(200, R"({"ok":true,"total":"12"})"), "Parse error: error decoding response body"},
        FailureCase{"list entry without size", "list_kitebin_files", "{}", "GET", kFiles,
                    Reply::json(200, R"({"ok":true,"files":[{"id":"a"}]})"),
                    "Parse error: error decoding response body"},
        FailureCase{"list body cut", "list_kitebin_files", "{}", "GET", kFiles,
                    [] {
                      // The status line says 200 but the connection closes partway through the
                      // body. This is expected to surface as a parse error, not as a network
                      // error.
                      Reply r = Reply::json(200, R"({"ok":true,"files":[]})");
                      r.cut = Reply::Cut::CloseMidBody;
                      r.cut_after = 5;
                      return r;
                    }(),
                    "Parse error: error decoding response body"},
        FailureCase{"share 404", "share_kitebin_file", R"({"id":"kb_1"})", "POST", "/desktop/kitebin/files/kb_1/share",
                    Reply::json(404, R"({"ok":false})"), "API error: HTTP 404"},
        FailureCase{"share without file", "share_kitebin_file", R"({"id":"kb_1"})", "POST",
                    "/desktop/kitebin/files/kb_1/share", Reply::json(200, R"({"ok":true})"), "No file in response"},
        FailureCase{"unshare without file", "unshare_kitebin_file", R"({"id":"kb_1"})", "DELETE",
                    "/desktop/kitebin/files/kb_1/share", Reply::json(200, R"({"ok":true,"file":null})"),
                    "No file in response"},
        FailureCase{"unshare without ok", "unshare_kitebin_file", R"({"id":"kb_1"})", "DELETE",
                    "/desktop/kitebin/files/kb_1/share", Reply::json(200, R"({"file":{"file_size":1}})"),
                    "Parse error: error decoding response body"},
        FailureCase{"disable all null count", "unshare_all_kitebin_files", "{}", "POST",
                    "/desktop/kitebin/share/disable-all", Reply::json(200, R"({"ok":true,"disabled":null})"),
                    "Parse error: error decoding response body"},
        FailureCase{"disable all status", "unshare_all_kitebin_files", "{}", "POST",
                    "/desktop/kitebin/share/disable-all", Reply::json(500, "{}"), "API error: HTTP 500"},
        FailureCase{"delete 404", "delete_kitebin_file", R"({"id":"kb_404"})", "DELETE",
                    "/desktop/kitebin/files/kb_404", Reply::json(404, R"({"ok":false})"), "API error: HTTP 404"},
        FailureCase{"bulk delete 500", "bulk_delete_kitebin_files_matching", "{}", "DELETE", kFiles,
                    Reply::json(500, R"({"deleted":3})"), "API error: HTTP 500"}),
    NV_CASE_NAMES(label));

TEST(KitebinCommands, FailBeforeSendingWithoutASession) {
  // No sign_in here: the missing session is what the test is about.
  TestContext t;
  const char* commands[][2] = {{"list_kitebin_files", "{}"},
                               {"share_kitebin_file", R"({"id":"a"})"},
                               {"unshare_kitebin_file", R"({"id":"a"})"},
                               {"unshare_all_kitebin_files", "{}"},
                               {"delete_kitebin_file", R"({"id":"a"})"},
                               {"bulk_delete_kitebin_files_matching", "{}"}};
  for (auto& [command, args] : commands) {
    auto r = t.call(command, Value::parse(args));
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "not_authenticated") << command;
  }
  // The error text alone could also come from a service that turned the call down. The empty
  // request list shows that the commands stop before contacting it.
  EXPECT_TRUE(t.service->requests().empty());
}

// "." and ".." survive the encoding and would be read as a step up the service's paths; an empty
// id leaves "//", which a server that merges slashes reads as another endpoint.
TEST(KitebinCommands, StepAndEmptyIdsAreRefusedBeforeAnyRequest) {
  TestContext t;
  // Signed in, so that the calls get past the session check and fail on the id.
  t.sign_in();
  const char* commands[][2] = {{"open_kitebin_file", R"({"id":"..","filename":"a.txt"})"},
                               {"open_kitebin_file", R"({"id":".","filename":"a.txt"})"},
                               {"share_kitebin_file", R"({"id":"."})"},
                               {"share_kitebin_file", R"({"id":".."})"},
                               {"unshare_kitebin_file", R"({"id":".."})"},
                               {"delete_kitebin_file", R"({"id":".."})"},
                               {"delete_kitebin_file", R"({"id":"."})"},
                               {"open_kitebin_file", R"({"id":"","filename":"a.txt"})"},
                               {"share_kitebin_file", R"({"id":""})"},
                               {"unshare_kitebin_file", R"({"id":""})"},
                               {"delete_kitebin_file", R"({"id":""})"}};
  for (auto& [command, args] : commands) {
    // Kept in a variable because the expected message quotes the id back: for ".." it reads
    // Invalid id: ".." cannot be used as an id, and for an empty id the quotes stand empty.
    auto payload = Value::parse(args);
    auto r = t.call(command, payload);
    ASSERT_FALSE(r.ok()) << command << " " << args;
    EXPECT_EQ(r.error(), "Invalid id: \"" + payload["id"].get<std::string>() + "\" cannot be used as an id") << command;
  }
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(KitebinCommands, ANetworkFailureIsReportedAsSuch) {
  TestContext t;
  t.sign_in();
  // Points the commands at a loopback port where normally nothing listens, so the connection is
  // refused at once. Setting it after sign_in works because the address is looked up when the
  // command runs.
  t.env["DESKTOP_QM_BASE_URL"] = "http://127.0.0.1:1";
  auto r = t.call("list_kitebin_files");
  ASSERT_FALSE(r.ok());
  // Only the start is compared, because the rest depends on how the connection failed.
  EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
}

// The steps build on each other: each call works on the sharing state left by the one before.
TEST(KitebinShare, TurnsTheLinkOnAndOffAndAllOff) {
  SeededContext t;
  auto on = t.call("share_kitebin_file", Value{{"id", "kb_1"}});
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ((*on)["id"], "kb_1");
  EXPECT_EQ((*on)["is_public"], true);
  EXPECT_EQ((*on)["share_url"], "https://kitebin.example/s/kb_1");

  auto off = t.call("unshare_kitebin_file", Value{{"id", "kb_1"}});
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ((*off)["is_public"], false);
  // The link is reported as null once sharing is off, not left out or kept from before.
  EXPECT_EQ((*off)["share_url"], nullptr);

  // kb_1 was switched off above, so it does not count below: the two are this file and the one
  // that was already shared in the sample data.
  ASSERT_TRUE(t.call("share_kitebin_file", Value{{"id", "kb_3"}}).ok());
  auto all = t.call("unshare_all_kitebin_files");
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(*all, 2) << "kb_3 and the sample's shared photo";
  // Nothing is shared any more, so a repeated call succeeds with 0.
  EXPECT_EQ(*t.call("unshare_all_kitebin_files"), 0);

  auto sent = t.service->requests_to("/desktop/kitebin/share/disable-all");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("content-length"), "0") << "a bodyless POST declares its empty body";
}

TEST(KitebinShare, CountsWhatTheServiceDisabled) {
  TestContext t;
  t.sign_in();
  // The two scripted replies are used in the order they were added. A missing count reads as 0,
  // and a given count is answered even when ok is false. A null count, by contrast, is a parse
  // error in the failure table.
  t.service->script("POST", "/desktop/kitebin/share/disable-all", Reply::json(200, R"({"ok":true})"));
  t.service->script("POST", "/desktop/kitebin/share/disable-all", Reply::json(200, R"({"ok":false,"disabled":7})"));
  EXPECT_EQ(*t.call("unshare_all_kitebin_files"), 0);
  EXPECT_EQ(*t.call("unshare_all_kitebin_files"), 7);
}

// Only the status decides: an empty 204 and a 200 whose body says ok is false both count as
// deleted and answer null.
TEST(KitebinDelete, AnswersNullForAnySuccessAndEncodesTheId) {
  TestContext t;
  t.sign_in();
  // Scripts and lookups use the decoded path, with the id as the page gave it; the encoded form
  // shows only in the recorded target.
  t.service->script("DELETE", "/desktop/kitebin/files/a b/c", Reply::text(204, ""));
  t.service->script("DELETE", "/desktop/kitebin/files/a b/c", Reply::json(200, R"({"ok":false})"));
  for (int i = 0; i < 2; ++i) {
    auto r = t.call("delete_kitebin_file", Value{{"id", "a b/c"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
  }
  auto sent = t.service->requests_to("/desktop/kitebin/files/a b/c");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "DELETE");
  // The slash inside the id has to become %2F. Sent as it is, it would split the id into two path
  // segments and address something else.
  EXPECT_EQ(sent[0].target, "/desktop/kitebin/files/a%20b%2Fc");
  EXPECT_EQ(sent[0].body, "");
}

// The body is the complete JSON text, compared character by character, so key order and the
// absence of spaces count too.
struct BulkBodyCase {
  std::string label;
  std::string args;
  std::string body;
};

class BulkDeleteBody : public ::testing::TestWithParam<BulkBodyCase> {};

// Unlike the list query, which leaves out absent filters, this body names all four, with an empty
// text for one that is missing or null. Given q "invoice" and fileType "pdf", both dates are sent
// as "" and the type under the key "type".
TEST_P(BulkDeleteBody, AlwaysCarriesTheFourFilterTextsInSortedOrder) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  ASSERT_TRUE(t.call("bulk_delete_kitebin_files_matching", Value::parse(c.args)).ok());
  auto sent = t.service->requests_to(kFiles);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].body, c.body);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BulkDeleteBody,
    ::testing::Values(BulkBodyCase{"no arguments", "{}", R"({"filter":{"dateFrom":"","dateTo":"","q":"","type":""}})"},
                      BulkBodyCase{"text and type", R"({"q":"invoice","fileType":"pdf"})",
                                   R"({"filter":{"dateFrom":"","dateTo":"","q":"invoice","type":"pdf"}})"},
                      BulkBodyCase{"nulls and empties",
                                   R"({"q":null,"fileType":"","dateFrom":"2026-01-01","dateTo":null})",
                                   R"({"filter":{"dateFrom":"2026-01-01","dateTo":"","q":"","type":""}})"}),
    NV_CASE_NAMES(label));

struct DeletedCase {
  std::string label;
  Reply reply;
  uint32_t deleted;
};

class BulkDeleteCount : public ::testing::TestWithParam<DeletedCase> {};

// After a successful status the call does not fail over the count: a reply without a usable
// number, or one that is not JSON at all, gives 0. The same reply with status 500 would be an
// error, as the failure table shows.
TEST_P(BulkDeleteCount, IsANonNegativeIntegerOrZero) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  t.service->script("DELETE", kFiles, c.reply);
  auto r = t.call("bulk_delete_kitebin_files_matching");
  ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
  EXPECT_EQ(*r, c.deleted) << c.label;
}

// The count is kept in 32 bits: 4294967298 is 2^32 + 2, so 2 remains. A negative number does not
// wrap round in this way but gives 0, and a fraction is not rounded.
INSTANTIATE_TEST_SUITE_P(Table, BulkDeleteCount,
                         ::testing::Values(DeletedCase{"number", Reply::json(200, R"({"deleted":12})"), 12},
                                           DeletedCase{"string", Reply::json(200, R"({"deleted":"12"})"), 0},
                                           DeletedCase{"negative", Reply::json(200, R"({"deleted":-1})"), 0},
                                           DeletedCase{"fraction", Reply::json(200, R"({"deleted":2.5})"), 0},
                                           DeletedCase{"null", Reply::json(200, R"({"deleted":null})"), 0},
                                           DeletedCase{"missing", Reply::json(200, R"({"ok":true})"), 0},
                                           DeletedCase{"low 32 bits", Reply::json(200, R"({"deleted":4294967298})"), 2},
                                           DeletedCase{"empty body", Reply::text(200, ""), 0},
                                           DeletedCase{"not JSON", Reply::text(200, "<html>done</html>"), 0},
                                           DeletedCase{"an array", Reply::json(200, "[12]"), 0}),
                         NV_CASE_NAMES(label));

TEST(KitebinDelete, RemovesFromTheServicesStore) {
  SeededContext t;
  ASSERT_TRUE(t.call("delete_kitebin_file", Value{{"id", "kb_1"}}).ok());
  // The second delete of the same id reaches the service, which no longer has the file, so
  // repeating a delete is an error and not a silent success.
  EXPECT_EQ(t.call("delete_kitebin_file", Value{{"id", "kb_1"}}).error(), "API error: HTTP 404");
  // The filter ignores case, as the list search does, and matches only notes.md.
  EXPECT_EQ(*t.call("bulk_delete_kitebin_files_matching", Value{{"q", "NOTES"}}), 1u);
  auto left = t.call("list_kitebin_files");
  ASSERT_TRUE(left.ok()) << left.error();
  // 27 sample files less kb_1 and notes.md.
  EXPECT_EQ((*left)["total"], 25);
}

}  // namespace
}  // namespace nv::test
