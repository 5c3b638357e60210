/*
 * Checks that `export_tasks` turns its filters into the right query and writes the downloaded
 * bytes to the chosen path without harming what was there. Tests on the fixture script a reply,
 * call the command through `run`, which fills in a destination inside the temporary folder, and
 * then look at the request, the file and the folder's entries. Failures are split by stage:
 * refusals must send nothing, while download and write errors must leave an existing file intact
 * and no temporary file behind. The last tests use the service with sample data.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and NULs as they are on disk, which the byte-for-byte comparisons
// depend on.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are in place before the next step. Existing content is replaced.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Bytes of a literal, NULs included.
template <size_t N>
std::string bytes_of(const char (&s)[N]) {
  // The explicit length keeps embedded NULs, where a plain conversion would stop at the first one;
  // `N - 1` leaves out the literal's own terminator.
  return std::string(s, N - 1);
}

class TaskExport : public testing::Test {
 protected:
  TaskExport() { t.sign_in(); }
  fs::path dest(const std::string& name = "tasks.csv") const { return t.temp.path() / name; }
  // The temporary folder is known only once the fixture exists, so the case tables can't name it.
  // An object without `destPath`, or an array with an empty second element, gets the default
  // destination here; a path that was given is kept. `args` is a copy, so the shared table entry
  // stays unchanged.
  Result<Value> run(Value args) {
    if (args.is_array() && args[1] == "") args[1] = dest().string();
    if (args.is_object() && !args.contains("destPath")) args["destPath"] = dest().string();
    return t.call("export_tasks", Value{{"args", args}});
  }
  // Lists what the command left in the temporary folder, skipping the four names that belong to
  // the test environment. Sorting is needed because directory iteration has no fixed order.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(t.temp.path())) {
      auto name = e.path().filename().string();
      if (name != "home" && name != "config" && name != "downloads" && name != "state") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  TestContext t;
};

struct QueryCase {
  std::string label;
  Value args;
  std::string target;
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }
};

class ExportQuery : public TaskExport, public testing::WithParamInterface<QueryCase> {};

TEST_P(ExportQuery, SendsTheFiltersInOrder) {
  const auto& c = GetParam();
  t.service->script_always("GET", "/app/tasks/export", Reply::text(200, "bytes", "text/csv"));
  auto r = run(c.args);
  ASSERT_TRUE(r.ok()) << r.error();
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The full target is compared, so the order of the filters and their encoding both count.
  EXPECT_EQ(reqs[0].target, c.target);
  EXPECT_TRUE(reqs[0].body.empty());
}

// The query follows a fixed order, not that of the arguments. Empty strings, nulls and empty lists
// send no key, but a single space does. Statuses are joined with a comma that is then encoded:
// `first`, an empty one and `second` give `first%2Csecond`. The search text `a b&tag=x` becomes
// `a%20b%26tag%3Dx`, so it stays one value. A true `unassigned` suppresses both assignee filters.
// In the array form the position decides: of its eleven elements the first is the format, the
// second the destination and the fourth the priority.
INSTANTIATE_TEST_SUITE_P(
    Queries, ExportQuery,
    testing::Values(
        QueryCase{"format only", Value{{"format", "xlsx"}}, "/app/tasks/export?format=xlsx"},
        QueryCase{"upper-case format", Value{{"format", "PDF"}}, "/app/tasks/export?format=pdf"},
        QueryCase{"statuses joined, empties dropped", Value{{"format", "csv"}, {"statuses", {"first", "", "second"}}},
                  "/app/tasks/export?format=csv&statuses=first%2Csecond"},
        QueryCase{"only empty statuses", Value{{"format", "csv"}, {"statuses", {"", ""}}},
                  "/app/tasks/export?format=csv"},
        QueryCase{"no statuses", Value{{"format", "csv"}, {"statuses", Value::array()}},
                  "/app/tasks/export?format=csv"},
        QueryCase{"unassigned wins over assignees",
                  Value{{"format", "csv"}, {"unassigned", true}, {"assigneeAgentId", "ag"}, {"assigneeUserId", "us"}},
                  "/app/tasks/export?format=csv&unassigned=1"},
        QueryCase{"unassigned false sends assignees",
                  Value{{"format", "csv"}, {"unassigned", false}, {"assigneeAgentId", "ag"}, {"assigneeUserId", "us"}},
                  "/app/tasks/export?format=csv&assigneeAgentId=ag&assigneeUserId=us"},
        QueryCase{"search cannot add a key", Value{{"format", "csv"}, {"q", "a b&tag=x"}},
                  "/app/tasks/export?format=csv&q=a%20b%26tag%3Dx"},
        QueryCase{"spaces count as present, empties do not",
                  Value{{"format", "csv"}, {"priority", " "}, {"tag", ""}, {"dateTo", nullptr}},
                  "/app/tasks/export?format=csv&priority=%20"},
        QueryCase{"every filter in order",
                  Value{{"dateTo", "2026-12-31"},
                        {"dateFrom", "2026-12-01"},
                        {"q", "report"},
                        {"assigneeUserId", "u"},
                        {"assigneeAgentId", "a"},
                        {"tag", "t"},
                        {"priority", "high"},
                        {"statuses", {"todo"}},
                        {"format", "Csv"}},
                  "/app/tasks/export?format=csv&statuses=todo&priority=high&tag=t&assigneeAgentId=a&"
                  "assigneeUserId=u&q=report&dateFrom=2026-12-01&dateTo=2026-12-31"},
        QueryCase{"record as an array",
                  Value{"csv", "", nullptr, "low", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                  "/app/tasks/export?format=csv&priority=low"}),
    NV_CASE_NAMES(label));

TEST_F(TaskExport, WritesTheBytesAndAnswersThePath) {
  // Holds a CRLF, a multi-byte character, a NUL and a byte that is not valid UTF-8; text
  // conversion or C string handling along the way would alter at least one of them.
  const std::string bytes = bytes_of("id,title\r\n1,\xE2\x82\xAC\0tail\xFF");
  t.service->script("GET", "/app/tasks/export", Reply::text(200, bytes, "text/csv"));
  auto r = run(Value{{"format", "csv"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Value(dest().string()));
  EXPECT_TRUE(read_file(dest()) == bytes);
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"tasks.csv"}));
  auto reqs = t.service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer test-token");
}

TEST_F(TaskExport, ANewFileTakesTheUsualModeAndAReplacedOneKeepsItsOwn) {
  t.service->script_always("GET", "/app/tasks/export", Reply::text(200, "new"));
  // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process.
  mode_t mask = umask(022);
  umask(mask);
  ASSERT_TRUE(run(Value{{"format", "csv"}}).ok());
  struct stat st {};
  ASSERT_EQ(stat(dest().c_str(), &st), 0);
  // With a umask of 022 this expects 0666 & ~022 = 0644, the mode an ordinary newly created file
  // gets.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // 0640 differs from the 0644 that a new file would get under a umask of 022, so a replacement
  // that forgets the old mode shows up.
  chmod(dest().c_str(), 0640);
  ASSERT_TRUE(run(Value{{"format", "csv"}}).ok());
  ASSERT_EQ(stat(dest().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct KeepCase {
  std::string label;
  Reply reply;
  std::string error_start;
  friend void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.label; }
};

class ExportFailures : public TaskExport, public testing::WithParamInterface<KeepCase> {};

TEST_P(ExportFailures, LeaveAnExistingFileByteForByte) {
  const auto& c = GetParam();
  // Shorter than the 3000 ms delay of `late_head`, so that case runs into the time-out.
  t.settings.timeouts.download = std::chrono::milliseconds(1000);  // room for a loaded machine
  const std::string before = bytes_of("the user's earlier export\n\0\x01");
  // The earlier export has to be there before the call, since the test is about what a failed
  // download does to it.
  write_file(dest(), before);
  t.service->script("GET", "/app/tasks/export", c.reply);
  auto r = run(Value{{"format", "csv"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  EXPECT_TRUE(read_file(dest()) == before);
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"tasks.csv"})) << "no temporary file is left";
}

// Lets 5000 of 100000 bytes through, so the failure comes after real data has arrived; writing
// straight into the destination would already have destroyed the old file.
Reply cut(Reply::Cut how) {
  Reply r = Reply::text(200, std::string(100000, 'n'));
  r.cut = how;
  r.cut_after = 5000;
  return r;
}
Reply late_head() {
  Reply r = Reply::text(200, "late");
  r.delay_head = std::chrono::milliseconds(3000);
  return r;
}

// The prefix tells how far the download got: an error status, a body that broke off after the
// head, or no head at all. The 200000-byte error page checks that a long body doesn't change the
// answer for a bad status.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExportFailures,
    testing::Values(KeepCase{"status 403", Reply::json(403, R"({"error":"forbidden"})"), "Export failed: HTTP 403"},
                    KeepCase{"status 500 with a long body", Reply::text(500, std::string(200000, 'e')),
                             "Export failed: HTTP 500"},
                    KeepCase{"connection closed mid body", cut(Reply::Cut::CloseMidBody), "Read error: "},
                    KeepCase{"body stalls past the time-out", cut(Reply::Cut::StallMidBody), "Read error: "},
                    KeepCase{"no head within the time-out", late_head(), "Network error: "}),
    NV_CASE_NAMES(label));

struct RefusalCase {
  std::string label;
  Value args;
  std::string error;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }
};

class ExportRefusals : public TaskExport, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ExportRefusals, SendNothing) {
  const auto& c = GetParam();
  // Calls the command directly instead of through `run`, so the arguments arrive exactly as the
  // table has them.
  auto r = t.call("export_tasks", Value{{"args", c.args}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  EXPECT_TRUE(t.service->requests().empty());
}

// The format ignores case but isn't trimmed, so `pdf ` with a trailing space is unsupported, and
// the message repeats it as given. One wrong element, such as the number among the statuses, makes
// the whole record invalid. An array needs all its positions, so two elements are too few even
// though the format and destination are there.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ExportRefusals,
    testing::Values(
        RefusalCase{"docx", Value{{"format", "docx"}, {"destPath", "/tmp/x"}}, "Unsupported export format: docx"},
        RefusalCase{"trailing space", Value{{"format", "pdf "}, {"destPath", "/tmp/x"}},
                    "Unsupported export format: pdf "},
        RefusalCase{"relative destination", Value{{"format", "csv"}, {"destPath", "tasks.csv"}},
                    "Write error: the destination is not an absolute path: tasks.csv"},
        RefusalCase{"missing format", Value{{"destPath", "/tmp/x"}},
                    "invalid args `args` for command `export_tasks`: "},
        RefusalCase{"number among statuses", Value{{"format", "csv"}, {"destPath", "/tmp/x"}, {"statuses", {"a", 1}}},
                    "invalid args `args` for command `export_tasks`: "},
        RefusalCase{"unassigned as text", Value{{"format", "csv"}, {"destPath", "/tmp/x"}, {"unassigned", "yes"}},
                    "invalid args `args` for command `export_tasks`: "},
        RefusalCase{"short array", Value{"csv", "/tmp/x"}, "invalid args `args` for command `export_tasks`: "}),
    NV_CASE_NAMES(label));

// Here the `args` key itself is absent, unlike the table's cases where its content is wrong.
TEST_F(TaskExport, MissingArgsIsTheBridgeError) {
  auto r = t.call("export_tasks", Value::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `args` for command `export_tasks`: command export_tasks missing required key args");
}

TEST_F(TaskExport, AMissingFolderIsAWriteError) {
  t.service->script("GET", "/app/tasks/export", Reply::text(200, "x"));
  auto r = run(Value{{"format", "csv"}, {"destPath", (t.temp.path() / "nope" / "t.csv").string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Write error: ", 0), 0u) << r.error();
  // The missing parent folder is reported, not created.
  EXPECT_FALSE(fs::exists(t.temp.path() / "nope"));
}

TEST_F(TaskExport, ADestinationThatIsAFolderIsAWriteErrorAndLeavesNoTemporaryFile) {
  fs::create_directory(dest("folder.csv"));
  t.service->script("GET", "/app/tasks/export", Reply::text(200, "x"));
  auto r = run(Value{{"format", "csv"}, {"destPath", dest("folder.csv").string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Write error: ", 0), 0u) << r.error();
  // Only the folder itself may remain, so a temporary file must be removed when it can't take the
  // destination's place.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"folder.csv"}));
}

TEST_F(TaskExport, ALongFileNameStillGetsItsExport) {
  t.service->script("GET", "/app/tasks/export", Reply::text(200, "x"));
  // 250 + 4 = 254 characters, just under the usual limit of 255 bytes for one name. A temporary
  // name made by adding a suffix to this one would be too long.
  auto name = std::string(250, 'n') + ".csv";
  auto r = run(Value{{"format", "csv"}, {"destPath", dest(name).string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(dest(name)), "x");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{name});
}

// The format and the destination are both wrong as well, so getting `not_authenticated` proves
// that the session is checked first.
TEST(TaskExportSession, IsCheckedBeforeTheFormat) {
  TestContext t;
  auto r = t.call("export_tasks", Value{{"args", {{"format", "docx"}, {"destPath", "relative"}}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not_authenticated");
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(TaskExportSample, FiltersTheSampleTasks) {
  TestContext t(false);
  // The order matters: the address must come from the new service, and it has to be in the
  // environment before the sign-in.
  t.service = std::make_unique<FakeService>(true);
  t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
  t.sign_in();
  auto out = t.temp.path() / "done.csv";
  auto r =
      t.call("export_tasks", Value{{"args", {{"format", "CSV"}, {"destPath", out.string()}, {"statuses", {"done"}}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto text = read_file(out);
  EXPECT_NE(text.find("Compare vector stores"), std::string::npos) << text;
  // One title that must be present and one that must be absent are both needed; an unfiltered
  // export would pass the first check alone.
  EXPECT_EQ(text.find("Renew the domain"), std::string::npos) << text;

  auto pdf = t.temp.path() / "all.pdf";
  ASSERT_TRUE(t.call("export_tasks", Value{{"args", {{"format", "pdf"}, {"destPath", pdf.string()}}}}).ok());
  // The leading bytes identify the type: a PDF header here, and below the signature of a zip
  // archive, which is what an xlsx file is.
  EXPECT_EQ(read_file(pdf).rfind("%PDF-1.4", 0), 0u);
  auto xlsx = t.temp.path() / "all.xlsx";
  ASSERT_TRUE(t.call("export_tasks", Value{{"args", {{"format", "xlsx"}, {"destPath", xlsx.string()}}}}).ok());
  EXPECT_EQ(read_file(xlsx).rfind("PK\x03\x04", 0), 0u);
}

}  // namespace
}  // namespace nv::test
