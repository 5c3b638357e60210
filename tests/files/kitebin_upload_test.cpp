/*
 * Tests upload_to_kitebin from the command down to the bytes the service receives, plus
 * send_upload and guess_mime_type on their own. A test writes files to a temporary folder, scripts
 * replies where the default ones will not do, runs the command, then compares its result, the
 * progress events and the recorded requests. The rule behind most cases is that a file's failure
 * belongs to that file: the command itself still succeeds and lists it under "failed". Only a
 * missing session fails the whole call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "files/kitebin_mime.hpp"
#include "files/kitebin_upload.hpp"
#include "routes_kitebin.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kUpload = "/desktop/kitebin/upload";

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned.
std::string write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

// The file has to exist before resize_file can extend it. The added range reads as zeros without
// being written, so on file systems with sparse files even several GiB cost almost no disk space
// or time.
std::string sparse_file(const fs::path& p, uint64_t size) {
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size);
  return p.string();
}

Value paths_arg(const std::vector<std::string>& paths) {
  // Starting from an explicit array keeps an empty list as [] in the JSON; a default Value would
  // be null.
  Value a = Value::array();
  for (const auto& p : paths) a.push_back(p);
  return Value{{"paths", a}};
}

std::vector<Value> progress_events(TestContext& t) {
  // Comes before the read so that events still waiting in the app are counted as well.
  t.app.drain();
  std::vector<Value> out;
  for (auto& [name, payload] : t.app.events_named(files::kUploadProgressEvent)) out.push_back(payload);
  return out;
}

// Six paths but only four scripted replies: the folder and the missing file fail locally and send
// nothing, so the replies go to good, denied, broken and odd in that order.
TEST(KitebinUpload, EachFileFailsOrSucceedsOnItsOwnAndTheRestAreStillSent) {
  TestContext t;
  t.sign_in();
  auto dir = t.temp.path();
  fs::create_directory(dir / "folder");
  auto good = write_file(dir / "good.txt", "hello");
  auto denied = write_file(dir / "denied.txt", "one");
  auto broken = write_file(dir / "broken.txt", "two");
  auto odd = write_file(dir / "odd.txt", "three");
  std::vector<std::string> paths{(dir / "folder").string(), (dir / "missing.txt").string(), good, denied, broken, odd};

  std::string long_body(1000, 'x');
  long_body.replace(0, 6, "\xC3\xA9rror:");  // a two-byte character first: the cut counts characters
  // The reply names two files for a request that carried one. Only the first entry is used, and
  // its size string "5" is reported as the number 5.
  t.service->script("POST", kUpload,
                    Reply::json(200, R"({"ok":true,"files":[{"id":"kb_9","filename":"stored-name.txt",)"
                                     R"("file_size":"5","file_size_formatted":"5 B","mime_type":"text/plain"},)"
                                     R"({"id":"ignored","file_size":1}]})"));
  // A 401 in the middle of the list fails this file alone; the two after it are still sent.
  t.service->script("POST", kUpload, Reply::json(401, R"({"error":"expired"})"));
  t.service->script("POST", kUpload, Reply::text(500, long_body));
  // The HTTP status decides: a 2xx reply counts as completed even with `ok` false and no file
  // entry.
  t.service->script("POST", kUpload, Reply::json(201, R"({"ok":false,"files":[]})"));

  auto r = t.call("upload_to_kitebin", paths_arg(paths));
  ASSERT_TRUE(r.ok()) << r.error();

  // The quoted body is cut to 200 characters: 6 for the accented "error:" and 194 of the x's. That
  // is 201 bytes, so a cut by bytes would come out one x short.
  std::string server_error = "Server error: HTTP 500 (\xC3\xA9rror:" + std::string(194, 'x') + ")";
  struct Expected {
    const char* status;
    Value error;
    Value file_id;
    // The local name, which the events carry throughout; the stored name from the reply appears
    // only in the command's result.
    const char* filename;
  };
  std::vector<Expected> expected{
      {"failed", "Not a regular file", nullptr, "folder"},
      {"failed", "Cannot read file: No such file or directory (os error 2)", nullptr, "missing.txt"},
      {"completed", nullptr, "kb_9", "good.txt"},
      {"failed", "not_authenticated", nullptr, "denied.txt"},
      {"failed", server_error, nullptr, "broken.txt"},
      {"completed", nullptr, nullptr, "odd.txt"},
  };
  auto events = progress_events(t);
  // Every path yields exactly two events, even one that is refused before any request.
  ASSERT_EQ(events.size(), 2 * paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    // Files are handled one after another, so the pairs never interleave: path 2 owns events 4 and
    // 5.
    const auto& started = events[2 * i];
    const auto& finished = events[2 * i + 1];
    Value want_started{{"path", paths[i]},    {"filename", expected[i].filename},
                       {"status", "started"}, {"index", i},
                       {"total", 6},          {"error", nullptr},
                       {"file_id", nullptr}};
    EXPECT_EQ(started, want_started) << i;
    Value want_finished{{"path", paths[i]},
                        {"filename", expected[i].filename},
                        {"status", expected[i].status},
                        {"index", i},
                        {"total", 6},
                        {"error", expected[i].error},
                        {"file_id", expected[i].file_id}};
    EXPECT_EQ(finished, want_finished) << i;
  }

  // `ok` is false because something failed. For odd.txt the reply named no file, so the entry
  // falls back to the local name, an empty id and nulls, whereas its event has a null file_id. The
  // x( delimiter is needed where the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(
      dump(*r),
      R"({"ok":false,"uploaded":[)"
      R"({"id":"kb_9","filename":"stored-name.txt","file_size":5,"file_size_formatted":"5 B","mime_type":"text/plain"},)"
      R"({"id":"","filename":"odd.txt","file_size":null,"file_size_formatted":null,"mime_type":null}],)"
      R"("failed":[{"path":")" +
          paths[0] +
          R"(","error":"Not a regular file"},)"
          R"({"path":")" +
          paths[1] +
          R"x(","error":"Cannot read file: No such file or directory (os error 2)"},)x"
          R"({"path":")" +
          denied +
          R"(","error":"not_authenticated"},)"
          R"({"path":")" +
          broken + R"(","error":)" + dump(Value(server_error)) + "}]}");

  // Four requests, each one form with one part carrying the file's exact bytes.
  auto sent = t.service->requests_to(kUpload);
  // Must stop the test on a mismatch, because the loop below indexes the four expected files by
  // request number.
  ASSERT_EQ(sent.size(), 4u);
  std::vector<std::pair<std::string, std::string>> files{{"good.txt", "hello"},
                                                         {"denied.txt", "one"},
                                                         {"broken.txt", "two"},
                                                         {"odd.txt", "three"}};
  for (size_t i = 0; i < sent.size(); ++i) {
    auto form = read_upload_summary(sent[i]);
    EXPECT_TRUE(form.complete);
    EXPECT_TRUE(form.content_length.has_value()) << "the body's length is declared";
    EXPECT_FALSE(form.chunked);
    ASSERT_EQ(form.parts.size(), 1u);
    EXPECT_EQ(form.parts[0].name, "files");
    EXPECT_EQ(form.parts[0].filename, files[i].first);
    EXPECT_EQ(form.parts[0].content_type, "text/plain");
    EXPECT_EQ(form.parts[0].bytes, files[i].second);
    EXPECT_EQ(sent[i].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[i].header("expect"), std::nullopt) << "no 100-continue wait";
    EXPECT_EQ(sent[i].header("accept"), "*/*") << "no JSON default headers on the upload";
    EXPECT_EQ(sent[i].header("content-type")->rfind("multipart/form-data; boundary=", 0), 0u);
  }
}

// A symlink is followed for its contents, while the name sent is that of the link and not of its
// target.
TEST(KitebinUpload, StoresTheExactBytesUnderTheLinkName) {
  TestContext t;
  t.sign_in();
  std::string bytes(300'000, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& c : bytes) c = static_cast<char>(rng());
  auto target = write_file(t.temp.path() / "Scan.PDF", bytes);
  fs::create_symlink(target, t.temp.path() / "link.pdf");

  auto r = t.call("upload_to_kitebin", paths_arg({target, (t.temp.path() / "link.pdf").string()}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["ok"].get<bool>()) << dump(*r);
  ASSERT_EQ((*r)["uploaded"].size(), 2u);
  EXPECT_EQ((*r)["uploaded"][0]["filename"], "Scan.PDF");
  EXPECT_EQ((*r)["uploaded"][1]["filename"], "link.pdf");
  EXPECT_EQ((*r)["uploaded"][1]["file_size"], 300'000);

  auto sent = t.service->requests_to(kUpload);
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& req : sent) {
    auto form = read_upload_summary(req);
    ASSERT_EQ(form.parts.size(), 1u);
    EXPECT_EQ(form.parts[0].content_type, "application/pdf");
    EXPECT_EQ(form.parts[0].size, bytes.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both 300,000-byte strings.
    EXPECT_TRUE(form.parts[0].bytes == bytes) << "the bytes arrive unchanged";
  }
}

// Larger than several of the transfer's buffers, and no multiple of them: every block read
// straight into the buffer lands in order, the short last one too.
TEST(KitebinUpload, AFileOfManyBuffersArrivesUnchanged) {
  TestContext t;
  t.sign_in();
  std::string bytes(3 * static_cast<size_t>(files::kUploadBuffer) + 12'345, '\0');
  std::mt19937 rng(11);
  for (auto& c : bytes) c = static_cast<char>(rng());
  auto file = write_file(t.temp.path() / "many.bin", bytes);

  auto r = t.call("upload_to_kitebin", paths_arg({file}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["ok"].get<bool>()) << dump(*r);
  auto sent = t.service->requests_to(kUpload);
  ASSERT_EQ(sent.size(), 1u);
  auto form = read_upload_summary(sent[0]);
  ASSERT_EQ(form.parts.size(), 1u);
  // Checked apart from the contents: a wrong size points to lost or repeated blocks, while a right
  // size with wrong bytes points to blocks out of place.
  EXPECT_EQ(form.parts[0].size, bytes.size());
  EXPECT_TRUE(form.parts[0].bytes == bytes) << "the bytes arrive unchanged";
}

// Unlike a 401 from the service, which is charged to one file, a missing session fails the call
// before the first "started" event.
TEST(KitebinUpload, NothingHappensWithoutASession) {
  TestContext t;
  auto file = write_file(t.temp.path() / "a.txt", "a");
  auto r = t.call("upload_to_kitebin", paths_arg({file}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not_authenticated");
  EXPECT_TRUE(progress_events(t).empty());
  EXPECT_TRUE(t.service->requests().empty());
}

TEST(KitebinUpload, ATokenThatCannotBeSentFailsEachFileUnsent) {
  TestContext t;
  // Placed in a header as it is, the line break would end the authorization line and begin another
  // header. The token is refused locally instead, and since a session does exist, the failure is
  // listed per file.
  t.sign_in("bad\r\nX-Injected: 1");
  auto file = write_file(t.temp.path() / "a.txt", "a");
  auto r = t.call("upload_to_kitebin", paths_arg({file}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["failed"][0]["error"],
            "Network error: the session token holds a control character and cannot be sent");
  EXPECT_TRUE(t.service->requests().empty());
}

// With nothing to fail, `ok` is true, and both lists are present as empty arrays.
TEST(KitebinUpload, AnEmptyListAnswersOkWithNoEvents) {
  TestContext t;
  t.sign_in();
  auto r = t.call("upload_to_kitebin", paths_arg({}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(*r), R"({"ok":true,"uploaded":[],"failed":[]})");
  EXPECT_TRUE(progress_events(t).empty());
}

struct CapCase {
  std::string label;
  uint64_t size;
  // Whether a request is expected to reach the service at all.
  bool sent;
};

class SizeCap : public ::testing::TestWithParam<CapCase> {};

// The limit is inclusive: a file of exactly kMaxUploadBytes is sent whole, and one byte more is
// refused from its size alone.
TEST_P(SizeCap, HoldsAtExactly500MiB) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto file = sparse_file(t.temp.path() / "big.bin", c.size);
  auto r = t.call("upload_to_kitebin", paths_arg({file}));
  ASSERT_TRUE(r.ok());
  auto sent = t.service->requests_to(kUpload);
  if (!c.sent) {
    EXPECT_TRUE(sent.empty()) << "refused before any request";
    // The message gives the actual size in bytes, and the whole array is compared, so there must
    // be exactly one failure.
    EXPECT_EQ(dump((*r)["failed"]), R"([{"path":")" + file + R"(","error":"File too large ()" + std::to_string(c.size) +
                                        R"x( bytes, max 500 MB)"}])x");
    return;
  }
  EXPECT_TRUE((*r)["ok"].get<bool>()) << dump(*r);
  ASSERT_EQ(sent.size(), 1u);
  auto form = read_upload_summary(sent[0]);
  EXPECT_TRUE(form.complete);
  // The received count is enough here, since the file is nothing but zeros.
  EXPECT_EQ(form.parts.at(0).size, c.size);
}

// 5ull << 30 is 5,368,709,120, more than 32 bits can hold, so the size must stay 64-bit through to
// the message. The suffix matters too, as the same shift on a plain int would overflow.
INSTANTIATE_TEST_SUITE_P(Table, SizeCap,
                         ::testing::Values(CapCase{"one byte over", files::kMaxUploadBytes + 1, false},
                                           CapCase{"far over", 5ull << 30, false},
                                           CapCase{"exactly the cap", files::kMaxUploadBytes, true}),
                         NV_CASE_NAMES(label));

// A path without a usable last component, such as "/" or one ending in "..", is shown as "file". A
// trailing "." is ignored, so "sub/." gives "sub". UTF-8 names pass unchanged.
TEST(KitebinUpload, LocalNamesComeFromTheLastComponent) {
  TestContext t;
  t.sign_in();
  fs::create_directory(t.temp.path() / "sub");
  auto file = write_file(t.temp.path() / "sub" / "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt", "x");
  auto r =
      t.call("upload_to_kitebin",
             paths_arg({"/", (t.temp.path() / "sub" / "..").string(), (t.temp.path() / "sub" / ".").string(), file}));
  ASSERT_TRUE(r.ok());
  auto events = progress_events(t);
  ASSERT_EQ(events.size(), 8u);
  // Odd positions hold the finishing events, which carry the error or the final status: 1, 3, 5
  // and 7 for the four paths.
  EXPECT_EQ(events[1]["filename"], "file");
  EXPECT_EQ(events[1]["error"], "Not a regular file");
  EXPECT_EQ(events[3]["filename"], "file");
  EXPECT_EQ(events[5]["filename"], "sub");
  EXPECT_EQ(events[7]["filename"], "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt");
  EXPECT_EQ(events[7]["status"], "completed");
}

// The file changes size after its length was declared: the upload must fail at once, not wait
// for bytes that never come nor send more than it declared.
struct ChangeCase {
  std::string label;
  // The file's size when the upload starts, and so the length announced to the service.
  uint64_t declared;
  uint64_t changed_to;
  std::string error_start;  // the count read depends on how far the upload had come
};

class ChangingFile : public ::testing::TestWithParam<ChangeCase> {};

// The command runs in the background through start() while this thread resizes the file. The files
// are large so that the upload is still going when the change comes.
TEST_P(ChangingFile, FailsPromptlyMidUpload) {
  const auto& c = GetParam();
  TestContext t;
  t.sign_in();
  auto file = sparse_file(t.temp.path() / "moving.bin", c.declared);
  auto future = t.start("upload_to_kitebin", paths_arg({file}));
  // Change the file once its upload is under way (its length is declared right after "started").
  for (int i = 0; i < 500 && progress_events(t).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The "started" event precedes the reading of the size, so this pause lets the length be
  // declared first. Resizing too early would simply upload a file of the new size.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  fs::resize_file(file, c.changed_to);
  auto begun = std::chrono::steady_clock::now();
  // A bounded wait turns an upload that hangs into a failed test. The stricter limit of 10 seconds
  // below is counted from the resize.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = future.get();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ((*r)["failed"].size(), 1u) << dump(*r);
  EXPECT_EQ((*r)["failed"][0]["error"].get<std::string>().rfind(c.error_start, 0), 0u) << dump(*r);
  // The request must be left unfinished in both cases. A grown file has enough bytes to fill the
  // declared length, yet it must not pass as a complete upload.
  for (const auto& req : t.service->requests_to(kUpload)) EXPECT_FALSE(read_upload_summary(req).complete);
}

// 400u << 20 is 419,430,400, the number in the second message. The grown size of 450 MiB stays
// below the 500 MB cap, so the cap cannot be what fails it.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangingFile,
    ::testing::Values(ChangeCase{"truncated", 400u << 20, 100u << 20,
                                 "Network error: the file shrank while it was sent ("},
                      ChangeCase{"grown", 400u << 20, 450u << 20,
                                 "Network error: the file grew while it was sent (more than the 419430400 bytes "
                                 "declared)"}),
    NV_CASE_NAMES(label));

// The same guard on the sending layer itself, with the declared length off from the start.
TEST(KitebinSendUpload, RefusesAFileThatDoesNotMatchItsDeclaredLength) {
  TestContext t;
  auto file = write_file(t.temp.path() / "ten.bin", "0123456789");
  // The file holds 10 bytes. With 20 declared it ends too early, after 10 of 20; with 4 declared
  // there is more to read than was promised.
  struct Row {
    uint64_t declared;
    std::string error;
  } rows[] = {{20, "the file shrank while it was sent (10 of 20 bytes read)"},
              {4, "the file grew while it was sent (more than the 4 bytes declared)"}};
  for (const auto& row : rows) {
    // Opened anew for each row, because reading moves the descriptor's offset and the second row
    // must start at byte 0 again.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Needs no signed-in session, as the token is passed in. The error comes back bare; the
    // "Network error: " prefix seen in the command's results is not part of it. The descriptor
    // stays with the caller, who closes it before the assertion can leave the loop.
    auto r = files::send_upload(*t.ctx, "test-token", {fd, row.declared, "ten.bin", "application/octet-stream"});
    ::close(fd);
    ASSERT_FALSE(r.ok()) << row.declared;
    EXPECT_EQ(r.error(), row.error);
  }
}

struct MimeCase {
  std::string name;
  std::string type;
};

class MimeTable : public ::testing::TestWithParam<MimeCase> {};

// Looks at the name alone; none of these files exists.
TEST_P(MimeTable, GoesByTheLastExtensionWithoutRegardToCase) {
  EXPECT_EQ(files::guess_mime_type(GetParam().name), GetParam().type);
}

// Only the part after the last dot counts, so archive.tar.gz is gzip. A name whose sole dot comes
// first, like .env, has no extension, and neither has one that ends in a dot; both get the
// octet-stream default, as do unknown and non-UTF-8 extensions. The literal "bad.p\xFF" is split
// before the "f" because a hex escape takes in every hex digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Table, MimeTable,
    ::testing::Values(MimeCase{"report.PDF", "application/pdf"}, MimeCase{".env", "application/octet-stream"},
                      MimeCase{"Makefile", "application/octet-stream"}, MimeCase{"archive.tar.gz", "application/gzip"},
                      MimeCase{"photo.JpEg", "image/jpeg"}, MimeCase{"..hidden.png", "image/png"},
                      MimeCase{"ends-with-dot.", "application/octet-stream"},
                      MimeCase{"unknown.zzz", "application/octet-stream"},
                      MimeCase{"bad.p\xFF"
                               "f",
                               "application/octet-stream"},
                      MimeCase{"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}),
    NV_CASE_NAMES(name));

}  // namespace
}  // namespace nv::test
