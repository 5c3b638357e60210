/*
 * Checks how the service's JSON replies are turned into records, and how those records are written
 * out again for the page. The table tests pass whole reply bodies to the readers and compare the
 * exact error text, where an empty expected error means the reply must be readable. The remaining
 * tests fix the key order, the defaults and the nulls of the written JSON.
 */
#include <gtest/gtest.h>

#include "files/kitebin_records.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using namespace files;

// One entry inside a listing reply, so every case goes through a whole reply as the commands read it.
std::string listing_with(const std::string& entry) { return R"({"ok":true,"files":[)" + entry + "]}"; }

struct SizeCase {
  std::string label;
  std::string file_size;  // JSON text of the value
  std::optional<int64_t> expected;
  std::string error;  // empty: readable
};

class FileSize : public ::testing::TestWithParam<SizeCase> {};

// One unreadable size fails the whole listing; the entry is not skipped. An accepted size takes
// the second half, which checks both the value read and the value written.
TEST_P(FileSize, IsAnIntegerOrADigitStringOrTheWholeReplyIsUnreadable) {
  const auto& c = GetParam();
  // For the digit string case the body becomes
  // {"ok":true,"files":[{"id":"a","file_size":"1024"}]}.
  auto r = read_list_response(listing_with(R"({"id":"a","file_size":)" + c.file_size + "}"));
  if (!c.error.empty()) {
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
    return;
  }
  ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
  // Stops the test here if the list has another length, since front() on an empty list is
  // undefined.
  ASSERT_EQ(r->files->size(), 1u);
  EXPECT_EQ(r->files->front().file_size, c.expected) << c.label;
  // Written to the page as a plain integer, or null.
  Value written = Value(r->files->front())["file_size"];
  // A size that arrived as the string "1024" leaves as the number 1024, so the page meets one type
  // only.
  EXPECT_EQ(written, c.expected ? Value(*c.expected) : Value(nullptr)) << c.label;
}

// Strings and numbers fail differently: a string that does not fit is quoted in "cannot parse",
// while a number that does not fit is "i64 overflow". That second message also covers numbers
// written as floats, so 12.0 is refused although its value is whole. The range rows sit on the
// edge: 9223372036854775807 is the largest 64-bit value, and one more fails in either form.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSize,
    ::testing::Values(SizeCase{"integer", "1024", 1024, ""}, SizeCase{"digit string", R"("1024")", 1024, ""},
                      SizeCase{"plus sign", R"("+7")", 7, ""}, SizeCase{"minus sign", R"("-3")", -3, ""},
                      SizeCase{"null is absent", "null", std::nullopt, ""},
                      SizeCase{"most negative string", R"("-9223372036854775808")", INT64_MIN, ""},
                      SizeCase{"largest integer", "9223372036854775807", INT64_MAX, ""},
                      SizeCase{"leading space", R"(" 1")", std::nullopt, "cannot parse ' 1' as i64"},
                      SizeCase{"empty string", R"("")", std::nullopt, "cannot parse '' as i64"},
                      SizeCase{"sign alone", R"("-")", std::nullopt, "cannot parse '-' as i64"},
                      SizeCase{"fraction string", R"("1.5")", std::nullopt, "cannot parse '1.5' as i64"},
                      SizeCase{"string beyond range", R"("9223372036854775808")", std::nullopt,
                               "cannot parse '9223372036854775808' as i64"},
                      SizeCase{"integer beyond range", "9223372036854775808", std::nullopt, "i64 overflow"},
                      SizeCase{"whole float", "12.0", std::nullopt, "i64 overflow"},
                      SizeCase{"exponent", "1e3", std::nullopt, "i64 overflow"},
                      SizeCase{"boolean", "true", std::nullopt, "unexpected type for i64 field: boolean `true`"},
                      SizeCase{"array", "[1]", std::nullopt, "unexpected type for i64 field: sequence"}),
    NV_CASE_NAMES(label));

enum class Record { Upload, List, Share, DisableAll };

struct ReplyCase {
  std::string label;
  Record record;
  std::string body;
  std::string error;  // empty: readable
};

// Brings the four readers down to one string, empty on success, so a single table can cover them
// all. The generic lambda accepts whichever result type a reader returns.
std::string read_error(Record record, const std::string& body) {
  auto error_of = [](const auto& r) { return r.ok() ? std::string() : r.error(); };
  switch (record) {
    case Record::Upload: return error_of(read_upload_response(body));
    case Record::List: return error_of(read_list_response(body));
    case Record::Share: return error_of(read_share_response(body));
    case Record::DisableAll: return error_of(read_disable_all_response(body));
  }
  // The switch has no default and returns for each named record, so this line is reached only by a
  // value outside the enum.
  return "unknown record";
}

class ReplyShape : public ::testing::TestWithParam<ReplyCase> {};

// A single comparison serves both kinds of row: a readable reply gives an empty string, which
// equals the row's empty error.
TEST_P(ReplyShape, IsReadStrictly) {
  const auto& c = GetParam();
  EXPECT_EQ(read_error(c.record, c.body), c.error) << c.label;
}

// The key `ok` is required and must be a boolean, but false is a readable answer and not an error.
// Absent and null are not the same everywhere: `file_size` may be null but not missing, `disabled`
// may be missing but not null, and a share's `file` may be either. A repeated key is refused at
// the top level and inside an entry, so neither value silently wins.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyShape,
    ::testing::Values(
        ReplyCase{"list without total", Record::List, R"({"ok":true,"files":[]})", ""},
        ReplyCase{"list with ok false", Record::List, R"({"ok":false})", ""},
        ReplyCase{"list total as string", Record::List, R"({"ok":true,"total":"12"})",
                  R"(invalid type: string "12", expected i64)"},
        ReplyCase{"list without ok", Record::List, R"({"files":[]})", "missing field `ok`"},
        ReplyCase{"list ok as string", Record::List, R"({"ok":"true"})",
                  R"(invalid type: string "true", expected a boolean)"},
        ReplyCase{"list key twice", Record::List, R"({"ok":true,"total":1,"total":2})", "duplicate field `total`"},
        ReplyCase{"list key twice inside an entry", Record::List, listing_with(R"({"id":"a","id":"b","file_size":1})"),
                  "duplicate field `id`"},
        ReplyCase{"list entry without file_size", Record::List, listing_with(R"({"id":"a"})"),
                  "missing field `file_size`"},
        ReplyCase{"list entry id as number", Record::List, listing_with(R"({"id":42,"file_size":1})"),
                  "invalid type: integer `42`, expected a string"},
        ReplyCase{"list entry is_public as string", Record::List, listing_with(R"({"file_size":1,"is_public":"yes"})"),
                  R"(invalid type: string "yes", expected a boolean)"},
        ReplyCase{"list entry not an object", Record::List, listing_with("7"),
                  "invalid type: integer `7`, expected struct KitebinFileEntry"},
        ReplyCase{"list not an object", Record::List, "[]",
                  "invalid type: sequence, expected struct KitebinListResponse"},
        ReplyCase{"share without file", Record::Share, R"({"ok":true})", ""},
        ReplyCase{"share file null", Record::Share, R"({"ok":true,"file":null})", ""},
        ReplyCase{"upload files null", Record::Upload, R"({"ok":false,"files":null})", ""},
        ReplyCase{"upload files not a list", Record::Upload, R"({"ok":true,"files":{}})",
                  "invalid type: map, expected a sequence"},
        ReplyCase{"disable only ok", Record::DisableAll, R"({"ok":true})", ""},
        ReplyCase{"disable null count", Record::DisableAll, R"({"ok":true,"disabled":null})",
                  "invalid type: null, expected i64"},
        ReplyCase{"disable without ok", Record::DisableAll, R"({"disabled":3})", "missing field `ok`"},
        ReplyCase{"disable count as string", Record::DisableAll, R"({"ok":true,"disabled":"3"})",
                  R"(invalid type: string "3", expected i64)"}),
    NV_CASE_NAMES(label));

// The input keys are shuffled on purpose of the check: the output order must come from the record,
// not from the reply.
TEST(KitebinFileEntry, KeepsExactlyItsKeysInOrder) {
  auto r = read_list_response(listing_with(
      R"({"project":{"id":"p1","name":"Launch","color":"#fff"},"shared_at":null,"id":"kb_1","file_size":"2048",)"
      R"("filename":"a.pdf","x":[1],"is_public":true,"share_url":"https://s/1","created_at":"2026-12-01",)"
      R"("mime_type":"application/pdf"})"));
  ASSERT_TRUE(r.ok()) << r.error();
  // The unknown key `x` and the project's `color` are gone, the size string has become a number,
  // and `file_size_formatted`, absent from the input, is written as null.
  EXPECT_EQ(dump(Value(r->files->at(0))),
            R"({"id":"kb_1","filename":"a.pdf","file_size":2048,"file_size_formatted":null,)"
            R"("mime_type":"application/pdf","created_at":"2026-12-01","is_public":true,)"
            R"("share_url":"https://s/1","shared_at":null,"project":{"id":"p1","name":"Launch"}})");
}

// The file's project passes with its id and name only; any other shape is left out and the rest
// of the listing still reads.
TEST(KitebinFileEntry, ProjectInAnOtherShapeIsLeftOut) {
  // Each pair holds the project as received and as written. A non-empty string id decides whether
  // the project is kept; a missing or non-string name only turns into an empty one.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"p2"})", R"({"id":"p2","name":""})"},
      {R"({"id":"p3","name":7})", R"({"id":"p3","name":""})"},
      {R"({"id":4,"name":"n"})", "null"},
      {R"({"id":"","name":"n"})", "null"},
      {R"({"name":"n"})", "null"},
      {R"("p5")", "null"},
      {"[]", "null"},
      {"null", "null"},
  };
  for (const auto& [project, written] : cases) {
    // The size is given because an entry without that key would make the whole reply unreadable
    // and hide what happens to the project.
    auto r = read_list_response(listing_with(std::string(R"({"id":"f","file_size":1,"project":)") + project + "}"));
    ASSERT_TRUE(r.ok()) << project << ": " << r.error();
    EXPECT_EQ(dump(Value(r->files->at(0))["project"]), written) << project;
  }
}

// Absence of the count is read as 0, and a count that comes with `ok` false is still kept.
TEST(KitebinDisableAllResponse, MissingCountIsZero) {
  auto r = read_disable_all_response(R"({"ok":true})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->disabled, 0);
  EXPECT_EQ(read_disable_all_response(R"({"ok":false,"disabled":7})")->disabled, 7);
}

TEST(KitebinUploadProgress, StartedCarriesNullErrorAndFileId) {
  // The values are positional, so reordering the struct's fields would change their meaning here:
  // index 0 of 3 files, then no error and no file id. Both empty optionals must appear as null
  // keys and not be dropped.
  KitebinUploadProgress p{"/tmp/a b.txt", "a b.txt", "started", 0, 3, std::nullopt, std::nullopt};
  EXPECT_EQ(dump(Value(p)), R"({"path":"/tmp/a b.txt","filename":"a b.txt","status":"started","index":0,"total":3,)"
                            R"("error":null,"file_id":null})");
}

}  // namespace
}  // namespace nv::test
