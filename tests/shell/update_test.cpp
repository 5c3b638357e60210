/*
 * Exercises the updater from the stored check time to an installed and restarted program. Tables
 * cover the cool-down file and the order of versions; the `Updates` fixture then publishes
 * archives, signed by the minisign tool, on a fake HTTP service and runs the app's commands
 * against a mock installation in a temporary folder. A test publishes first, then calls a command
 * or `run_update_check`, and last compares the files, the recorded restarts, the dialogs or the
 * requests. The closing tests cover the development variables and the refusal of plain HTTP.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "backend/http.hpp"
#include "base/owned.hpp"
#include "platform/message_dialogs.hpp"
#include "shell/setup.hpp"
#include "shell/update_check.hpp"
#include "shell/updater.hpp"
#include "support/disk_limits.hpp"
#include "support/log_lines.hpp"
#include "support/spawn.hpp"
#include "support/state_shapes.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MessageDialog;

// A missing file reads as an empty string, so a comparison fails with a text difference and not
// with an error of its own.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---- the cool-down ----

constexpr int64_t kStored = 1'700'000'000;

struct CooldownCase {
  std::string label;
  std::optional<std::string> file;  // nullopt: no file
  std::optional<int64_t> now;       // seconds after the stored time; nullopt: the clock reads before the epoch
  bool due;
};

class Cooldown : public testing::TestWithParam<CooldownCase> {};

TEST_P(Cooldown, DecidesWhetherTheOnOpenCheckIsDue) {
  TempDir dir;
  const auto path = dir.path() / "update_check.json";
  if (GetParam().file) write_file(path, *GetParam().file);
  std::optional<int64_t> now;
  if (GetParam().now) now = kStored + *GetParam().now;
  EXPECT_EQ(shell::update_check_due(path, now), GetParam().due);
}

const std::string kStoredJson = R"({"last_check_epoch":1700000000})";

// Missing, malformed, zero and negative times count as due, so a damaged file cannot hold checks
// back. The limit is 82,800 seconds, 23 hours: 82,799 after the stored time the check is not yet
// due, at 82,800 it is. A stored time in the future and a clock before the epoch both count as not
// due. The one-element array is read like the object.
INSTANTIATE_TEST_SUITE_P(
    Table, Cooldown,
    testing::Values(
        CooldownCase{"no file", std::nullopt, 10, true}, CooldownCase{"empty file", "", 10, true},
        CooldownCase{"empty object", "{}", 10, true}, CooldownCase{"zero", R"({"last_check_epoch":0})", 10, true},
        CooldownCase{"negative", R"({"last_check_epoch":-1})", 10, true},
        CooldownCase{"fraction", R"({"last_check_epoch":1.5})", 10, true},
        CooldownCase{"text", R"({"last_check_epoch":"1700000000"})", 10, true},
        CooldownCase{"duplicate key", R"({"last_check_epoch":1700000000,"last_check_epoch":1700000000})", 10, true},
        CooldownCase{"just inside", kStoredJson, 82'799, false}, CooldownCase{"exactly at", kStoredJson, 82'800, true},
        CooldownCase{"in the future", kStoredJson, -5'000, false},
        CooldownCase{"array form", "[1700000000]", 100, false},
        CooldownCase{"other keys ignored", R"({"x":true,"last_check_epoch":1700000000})", 100, false},
        CooldownCase{"clock before the epoch", kStoredJson, std::nullopt, false}),
    NV_CASE_NAMES(label));

TEST(UpdateCheckState, SavedAsTheCurrentTimeInTheHomeFolder) {
  TestContext t(false);
  shell::save_last_update_check(*t.ctx);
  const auto path = *t.settings.home / ".quellmarch" / "update_check.json";
  auto stored = shell::read_update_check_state(read_file(path));
  ASSERT_TRUE(stored.ok()) << read_file(path);
  // Read after the save, so the stored time cannot be later than this one; the five seconds below
  // leave room for a slow run.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_LE(static_cast<int64_t>(*stored), now.count());
  EXPECT_GE(static_cast<int64_t>(*stored), now.count() - 5);
  EXPECT_EQ(read_file(path), R"({"last_check_epoch":)" + std::to_string(*stored) + "}");
  EXPECT_FALSE(shell::update_check_cooldown_elapsed(*t.ctx));
}

class UpdateCheckFileShape : public testing::TestWithParam<Shape> {};

// A FIFO or a link to /dev/zero in the file's place reads as due at once, and the save that
// follows the check puts a real file there.
TEST_P(UpdateCheckFileShape, ReadsAsDueAtOnceAndIsReplacedBySaving) {
  TestContext t(false);
  const auto path = *t.settings.home / ".quellmarch" / "update_check.json";
  make_shape(path, GetParam(), kStoredJson);
  // Opening a FIFO that has no writer can block for ever, so the call goes through `within` with a
  // limit of three seconds, and an empty result means that it did not return in time.
  auto due = within(
      std::chrono::seconds(3), [&] { return shell::update_check_cooldown_elapsed(*t.ctx); }, path);
  ASSERT_TRUE(due.has_value()) << "reading blocked";
  EXPECT_TRUE(*due);
  // The comma expression gives `within` a value to hand back, since all that matters here is that
  // the save finishes.
  auto saved = within(
      std::chrono::seconds(3), [&] { return (shell::save_last_update_check(*t.ctx), true); }, path);
  ASSERT_TRUE(saved.has_value()) << "saving blocked";
  // `symlink_status` does not follow links, so a save that wrote through the link and left it in
  // place would fail here. The entry itself has to be replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_FALSE(shell::update_check_cooldown_elapsed(*t.ctx));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateCheckFileShape, testing::Values(Shape::Fifo, Shape::LinkToZero, Shape::Oversized),
                         NV_SHAPE_NAMES);

TEST(UpdateCheckState, AFullDiskKeepsTheEarlierTimeAndSaysWhy) {
  TestContext t(false);
  const auto path = *t.settings.home / ".quellmarch" / "update_check.json";
  fs::create_directories(path.parent_path());
  write_file(path, kStoredJson);
  LogLines log;
  {
    // Four bytes are fewer than the JSON text needs, so the save must fail. The braces end the
    // life of `room` before the file and the log are checked.
    FileSizeLimit room(4);
    shell::save_last_update_check(*t.ctx);
  }
  EXPECT_EQ(read_file(path), kStoredJson);
  EXPECT_TRUE(log.any_starting("Failed to persist update-check timestamp: cannot write " + path.string() +
                               ": File too large (os error 27)"))
      << testing::PrintToString(log.lines());
}

// The result is 1, 0 or -1 for newer, equal or older, and nullopt for a text that is not a plain
// three-part version, such as "0.61" or "v0.61.0". Numbers compare by value, so 0.60.10 is above
// 0.60.9 and beta.10 above beta.9. A pre-release sorts below its release, and build data after `+`
// does not count.
TEST(Versions, CompareAsReleaseNumbers) {
  EXPECT_EQ(shell::compare_versions("0.61.0", "0.60.2"), 1);
  EXPECT_EQ(shell::compare_versions("0.60.2", "0.60.2"), 0);
  EXPECT_EQ(shell::compare_versions("0.60.10", "0.60.9"), 1);
  EXPECT_EQ(shell::compare_versions("0.61.0-beta.2", "0.61.0"), -1);
  EXPECT_EQ(shell::compare_versions("0.61.0-beta.10", "0.61.0-beta.9"), 1);
  EXPECT_EQ(shell::compare_versions("1.0.0+build.5", "1.0.0"), 0);
  EXPECT_EQ(shell::compare_versions("0.61", "0.60.2"), std::nullopt);
  EXPECT_EQ(shell::compare_versions("v0.61.0", "0.60.2"), std::nullopt);
}

// ---- signed archives against the fake service ----

// One signing key for the whole program, made by minisign itself, and a second one whose
// key id differs.
struct SigningKeys {
  TempDir dir;
  fs::path secret = dir.path() / "update.key", other_secret = dir.path() / "other.key";
  std::string pubkey;  // as configured: the base64 of the public key file
  SigningKeys() {
    // With HOME in the temporary folder, minisign's default key folder lies there too. `-W` makes
    // keys without a password, so the later signing runs need no prompt.
    env_t env = env_with("HOME", dir.path().string());
    run_process({"minisign", "-G", "-W", "-f", "-p", (dir.path() / "update.pub").string(), "-s", secret.string()}, env);
    run_process({"minisign", "-G", "-W", "-f", "-p", (dir.path() / "other.pub").string(), "-s", other_secret.string()},
                env);
    const std::string file = read_file(dir.path() / "update.pub");
    // The macro's length includes the closing NUL that `sodium_bin2base64` writes, so the string
    // is cut back to its text below; otherwise the NUL would become part of the configured key.
    std::string b64(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    pubkey = b64;
  }
  using env_t = std::vector<std::string>;
};

// Made at first use and shared by all later callers, so the key pairs are generated once per
// process. Tests must leave the object unchanged.
SigningKeys& keys() {
  static SigningKeys k;
  return k;
}

// Writes the signature beside `file` and returns its text, the form the manifest carries.
// `comment` becomes the trusted comment, which is covered by a signature as well. `other_key`
// signs with the second pair, whose public half the tests do not configure.
std::string sign(const fs::path& file, const std::string& comment, bool legacy = false, bool other_key = false) {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",
                                   "-s",       (other_key ? keys().other_secret : keys().secret).string(),
                                   "-m",       file.string(),
                                   "-x",       sig.string(),
                                   "-t",       comment};
  // `-l` asks for the older format, which signs the file itself and not its hash.
  if (legacy) argv.push_back("-l");
  run_process(argv, env_with("HOME", keys().dir.path().string()));
  return read_file(sig);
}

struct Entry {
  std::string name;
  std::string content;
  unsigned mode = 0644;
  std::string link_to = "";  // a symbolic link to this target in place of a file
};

// Writes a gzip-compressed tar to `out` and returns its bytes. The inner block closes the archive
// before the file is read back, because the last compressed data is written only on closing.
// Entries go in as listed, without checks, so a case can add a repeated name, a link or a path
// with `..`.
std::string make_tar(const fs::path& out, const std::vector<Entry>& entries) {
  {
    Owned<archive, archive_write_free> a(archive_write_new());
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    archive_write_open_filename(a.get(), out.c_str());
    for (const auto& e : entries) {
      Owned<archive_entry, archive_entry_free> entry(archive_entry_new());
      archive_entry_set_pathname(entry.get(), e.name.c_str());
      archive_entry_set_filetype(entry.get(), e.link_to.empty() ? AE_IFREG : AE_IFLNK);
      if (!e.link_to.empty()) archive_entry_set_symlink(entry.get(), e.link_to.c_str());
      archive_entry_set_perm(entry.get(), e.mode);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
      archive_write_header(a.get(), entry.get());
      archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    archive_write_close(a.get());
  }
  return read_file(out);
}

// The updater refuses an installation that lacks `norvane-desktop.install`, so the archive carries
// that file too. The program's mode, 0755, is checked after installing.
const std::vector<Entry> kGoodEntries = {{"norvane-desktop", "#!/bin/sh\necho new\n", 0755},
                                         {"norvane-desktop.install", ""},
                                         {"share/notes.txt", "0.61.0\n"}};

// Message dialogs answered by a script: each dialog is recorded and answered in turn.
class ScriptedDialogs : public platform::MessageDialogs {
 public:
  explicit ScriptedDialogs(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
  // Records the dialog and wakes waiting tests before it blocks on `held_`, so a test can see a
  // dialog that is still open. Answers are used up from the front; once they run out the reply is
  // false, which the update question takes as Later.
  bool show(const MessageDialog& d) override {
    std::unique_lock lock(mutex_);
    shown_.push_back(d);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    if (answers_.empty()) return false;
    bool a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  }
  std::vector<MessageDialog> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Counts dialogs shown, not answered, so it can succeed while `hold` keeps one open. False means
  // the limit ran out first.
  bool wait_for(size_t n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return shown_.size() >= n; });
  }
  // Replaces what is left of the earlier script and does not add to it.
  void answer(std::vector<bool> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }
  // From here on `show` blocks its caller until `release`, so the dialog must be asked for on a
  // thread other than the test's, or the test hangs.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  // Guards the dialogs, the answers and the hold flag. `cv_` is notified both for a new dialog and
  // for a release, so each waiter checks its own condition again on waking.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<MessageDialog> shown_;
  std::vector<bool> answers_;
  bool held_ = false;
};

// Holds a small mock installation, a listing of it in `before`, and the program paths that the
// restart hook was given. The members are public because the lambdas in the failure table reach
// them from outside the class.
class Updates : public testing::Test {
 public:
  void SetUp() override {
    // The extra `opt` level lets the listing show what is left beside the installation, not only
    // what is inside it.
    install = t.temp.path() / "opt" / "norvane-desktop";
    fs::create_directories(install);
    write_file(install / "norvane-desktop", "#!/bin/sh\necho old\n");
    fs::permissions(install / "norvane-desktop", fs::perms::owner_all);
    write_file(install / "norvane-desktop.install", "");
    before = listing();
    auto& u = t.settings.updater;
    u.endpoint = t.service->base_url() + "/desktop-updates/{{target}}-{{arch}}.json";
    u.pubkey = keys().pubkey;
    // Plain HTTP is refused unless this is set, and even then the host must be a loopback one, as
    // the fake service's is.
    u.allow_loopback_http = true;
    u.install_dir = install;
    u.restart = [this](const fs::path& program) {
      std::lock_guard lock(mutex);
      restarted.push_back(program);
    };
    t.services.message_dialogs = &dialogs;
  }

  // Publishes `version` with an archive of `entries`, signed as `sign_with` says.
  void publish(const std::string& version, const std::vector<Entry>& entries = kGoodEntries,
               std::function<void(std::string& archive, std::string& sig)> tamper = {}, bool legacy = false,
               bool other_key = false, std::string comment = "norvane-desktop 0.61.0 linux x86_64") {
    const fs::path tar = t.temp.path() / "update.tar.gz";
    std::string archive = make_tar(tar, entries);
    std::string sig = sign(tar, comment, legacy, other_key);
    // Runs after signing, so a change to either text breaks the match between them. Changed before
    // signing, the archive would simply be another valid update.
    if (tamper) tamper(archive, sig);
    Reply file = Reply::text(200, archive, "application/octet-stream");
    t.service->script_always("GET", "/downloads/norvane-desktop.tar.gz", file);
    Value manifest = {{"version", version},
                      {"url", t.service->base_url() + "/downloads/norvane-desktop.tar.gz"},
                      {"signature", sig}};
    t.service->script_always("GET", "/desktop-updates/linux-x86_64.json", Reply::json(200, dump(manifest)));
  }

  // Maps each path below the installation's parent folder to its content, with "/" for anything
  // that is not a regular file, so one comparison finds added, removed and changed files.
  // Permissions are not part of it.
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(install.parent_path()))
      out[fs::relative(e.path(), install.parent_path()).string()] = e.is_regular_file() ? read_file(e.path()) : "/";
    return out;
  }
  std::vector<fs::path> restarts() {
    std::lock_guard lock(mutex);
    return restarted;
  }

  TestContext t;
  ScriptedDialogs dialogs;
  fs::path install;
  std::map<std::string, std::string> before;
  std::mutex mutex;
  std::vector<fs::path> restarted;
};

TEST_F(Updates, ASignedArchiveInstallsAndRestarts) {
  // The second round updates the installation that the first one left, so the list of restarts
  // grows to two. The same version number is accepted twice because the running program still
  // counts as 0.60.2.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed signature" : "prehashed ED signature");
    publish("0.61.0", kGoodEntries, {}, legacy);
    auto r = t.call("install_update");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(install / "norvane-desktop"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_file(install / "share" / "notes.txt"), "0.61.0\n");
    // This is 0755, the mode of the archive entry, and not the owner-only mode that `SetUp` gave
    // the old program.
    EXPECT_TRUE(fs::status(install / "norvane-desktop").permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec));
    ASSERT_EQ(restarts().size(), legacy ? 2u : 1u);
    EXPECT_EQ(restarts().back(), install / "norvane-desktop");
    // Nothing is left beside the installation.
    size_t entries = 0;
    // Adds one for each entry that is not the installation itself, so a temporary folder or a
    // backup left in `opt` makes the sum non-zero.
    for (const auto& e : fs::directory_iterator(install.parent_path())) entries += e.path() != install;
    EXPECT_EQ(entries, 0u);
  }
}

struct FailCase {
  std::string label;
  // Runs after `SetUp`, with a working installation and settings in place, and publishes or alters
  // what the case needs.
  std::function<void(Updates&)> arrange;
  std::string error;  // a part of the error text
};

class UpdateFailures : public Updates, public testing::WithParamInterface<FailCase> {};

// The error text is matched as well as the listing, since a case that failed early for some other
// reason would leave the files unchanged too.
TEST_P(UpdateFailures, LeaveTheInstallationAsItWas) {
  GetParam().arrange(*this);
  auto r = t.call("install_update");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(GetParam().error), std::string::npos) << r.error();
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(restarts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailures,
    testing::Values(FailCase{"flipped byte",
                             [](Updates& u) {
                               u.publish("0.61.0", kGoodEntries, [](std::string& archive, std::string&) {
                                 archive[archive.size() / 2] ^= 0x01;
                               });
                             },
                             "the archive does not match its signature"},
                    FailCase{"wrong key id", [](Updates& u) { u.publish("0.61.0", kGoodEntries, {}, false, true); },
                             "was signed with key"},
                    FailCase{"edited trusted comment",
                             [](Updates& u) {
                               u.publish("0.61.0", kGoodEntries, [](std::string&, std::string& sig) {
                                 // The search begins with a newline because `trusted comment: `
                                 // also occurs inside the line that starts with `untrusted
                                 // comment: `; adding 1 steps over that newline. The 17 characters
                                 // replaced are the label itself, so the comment gains an `x` in
                                 // front and the signature over it no longer fits.
                                 auto at = sig.find("\ntrusted comment: ") + 1;
                                 sig.replace(at, 17, "trusted comment: x");
                               });
                             },
                             "trusted comment has been altered"},
                    FailCase{"parent folder entry",
                             [](Updates& u) {
                               auto entries = kGoodEntries;
                               entries.push_back({"../escaped", "boo"});
                               u.publish("0.61.0", entries);
                             },
                             "leaves its folder"},
                    // Entries that pass the checks but cannot be written name themselves in the error.
                    FailCase{"a file through a link to its own folder",
                             [](Updates& u) {
                               auto entries = kGoodEntries;
                               // The link points at its own folder, so `ldir/x` would still land
                               // inside the unpacked tree. What fails is writing through a link,
                               // not leaving the folder.
                               entries.push_back({"ldir", "", 0777, "."});
                               entries.push_back({"ldir/x", "boo"});
                               u.publish("0.61.0", entries);
                             },
                             "cannot unpack ldir/x: "},
                    FailCase{"the same name twice",
                             [](Updates& u) {
                               auto entries = kGoodEntries;
                               entries.push_back({"share/notes.txt", "again\n"});
                               u.publish("0.61.0", entries);
                             },
                             "cannot unpack share/notes.txt: "},
                    FailCase{"no program in the archive",
                             [](Updates& u) {
                               u.publish("0.61.0", {{"norvane-desktop.install", ""}});
                             },
                             "holds no program norvane-desktop"},
                    FailCase{"plain http",
                             [](Updates& u) {
                               u.t.settings.updater.allow_loopback_http = false;
                               u.publish("0.61.0");
                             },
                             "must use https"},
                    FailCase{"an archive on another host behind loopback user info",
                             [](Updates& u) {
                               u.publish("0.61.0");
                               // Everything before the `@` is user info, so the host is
                               // `updates.example.invalid` and not 127.0.0.1. The manifest itself
                               // still comes from the loopback service, and only the archive's
                               // address is refused.
                               Value manifest = {{"version", "0.61.0"},
                                                 {"url",
                                                  "http://127.0.0.1:80@updates.example.invalid/norvane-desktop.tar.gz"},
                                                 {"signature", "x"}};
                               u.t.service->script_always("GET", "/desktop-updates/linux-x86_64.json",
                                                          Reply::json(200, dump(manifest)));
                             },
                             "the update archive must use https"},
                    FailCase{"same version", [](Updates& u) { u.publish("0.60.2"); }, "No update available"},
                    FailCase{"older version", [](Updates& u) { u.publish("0.59.9"); }, "No update available"},
                    FailCase{"not an installed copy",
                             [](Updates& u) {
                               fs::remove(u.install / "norvane-desktop.install");
                               // Taken again because the case itself has just removed a file; the
                               // comparison would otherwise report the test's own change.
                               u.before = u.listing();
                               u.publish("0.61.0");
                             },
                             "not installed from a release archive"}),
    NV_CASE_NAMES(label));

TEST_F(Updates, ThePageChecksWithoutDialogs) {
  // A 204 reply means that there is nothing new. It is a successful check with a null
  // `new_version`, not an error.
  t.service->script("GET", "/desktop-updates/linux-x86_64.json", Reply::json(204, ""));
  auto none = t.call("check_update_available");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(dump(*none), R"({"available":false,"current_version":"0.60.2","new_version":null})");
  publish("0.61.0");
  auto found = t.call("check_update_available");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(dump(*found), R"({"available":true,"current_version":"0.60.2","new_version":"0.61.0"})");
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(t.service->requests_to("/downloads/norvane-desktop.tar.gz").empty());
}

TEST_F(Updates, TheManualCheckAnswersAtOnceAndSaysWhenNothingIsNew) {
  publish("0.60.2");
  // With the dialog held open, the command can reply within two seconds only if it does not wait
  // for the dialog. The hold must come before the call, or the dialog could be answered first.
  dialogs.hold();
  auto r = t.call("check_for_updates", Value::object(), 2s);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  ASSERT_TRUE(dialogs.wait_for(1));
  dialogs.release();
  auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Check for Updates");
  EXPECT_EQ(shown[0].message, "You're on the latest version.");
  EXPECT_FALSE(fs::exists(*t.settings.home / ".quellmarch" / "update_check.json")) << "a manual check stores nothing";
}

TEST_F(Updates, TheOnOpenCheckIsSilentWithoutAnUpdate) {
  publish("0.60.2");
  shell::run_update_check(*t.ctx, false);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Updates, LaterDefersAndChangesNothing) {
  publish("0.61.0");
  testing::internal::CaptureStderr();
  // No answers are scripted, so the dialog returns false, which is Later.
  shell::run_update_check(*t.ctx, false);
  auto log = testing::internal::GetCapturedStderr();
  auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Update available");
  EXPECT_EQ(shown[0].message,
            "Version 0.61.0 is available (you have 0.60.2). Update now? The app will restart to finish.");
  EXPECT_EQ(shown[0].ok_label, "Update");
  EXPECT_EQ(shown[0].cancel_label, std::optional<std::string>("Later"));
  EXPECT_NE(log.find("User deferred update to 0.61.0"), std::string::npos) << log;
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(t.service->requests_to("/downloads/norvane-desktop.tar.gz").empty());
}

class UpdateDialogFlows : public Updates {};

TEST_F(UpdateDialogFlows, AChosenUpdateThatFailsShowsWhy) {
  // The first `true` accepts the update and the second closes the error dialog.
  dialogs.answer({true, true});
  publish("0.61.0", kGoodEntries, [](std::string& archive, std::string&) { archive[100] ^= 0x40; });
  shell::run_update_check(*t.ctx, false);
  auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "Update failed");
  EXPECT_EQ(shown[1].kind, platform::MessageKind::Error);
  EXPECT_EQ(shown[1].message,
            "The update could not be installed: the update's signature does not verify: the archive does not match "
            "its signature\n\nPlease try again later.");
  EXPECT_EQ(listing(), before);
}

TEST_F(UpdateDialogFlows, AChosenUpdateInstallsAndRestarts) {
  dialogs.answer({true});
  publish("0.61.0");
  shell::run_update_check(*t.ctx, true);
  EXPECT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(read_file(install / "norvane-desktop"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(restarts().size(), 1u);
}

TEST_F(UpdateDialogFlows, AnUnusableKeyIsShownOnlyToTheManualCheck) {
  t.settings.updater.pubkey = "bm90IGEga2V5";
  // The second argument marks a manual check. The same failure shows no dialog with false and one
  // with true, so the single dialog counted below belongs to the second call.
  shell::run_update_check(*t.ctx, false);
  EXPECT_TRUE(dialogs.shown().empty());
  shell::run_update_check(*t.ctx, true);
  auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Check for Updates");
  EXPECT_EQ(shown[0].message.rfind("Could not check for updates: the update key cannot be used: ", 0), 0u)
      << shown[0].message;
}

TEST_F(Updates, TheOnOpenCheckRunsAfterItsDelayAndStoresTheTime) {
  t.settings.timeouts.update_check_delay = 50ms;
  publish("0.60.2");
  shell::setup_update_check(*t.ctx);
  const auto file = *t.settings.home / ".quellmarch" / "update_check.json";
  EXPECT_FALSE(fs::exists(file)) << "nothing is stored before the delay";
  ASSERT_TRUE(t.service->wait_for_requests("/desktop-updates/linux-x86_64.json", 1));
  EXPECT_TRUE(shell::read_update_check_state(read_file(file)).ok());

  // Within the cool-down the next start skips it.
  t.service->clear_requests();
  testing::internal::CaptureStderr();
  shell::setup_update_check(*t.ctx);
  auto log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Skipping on-open update check (within cooldown window)"), std::string::npos) << log;
  // Three times the 50 ms delay, which gives a check that was scheduled after all time to reach
  // the service and be counted.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(t.service->requests_to("/desktop-updates/linux-x86_64.json").empty());
}

// scripts/run: the fake service on this machine says "no update" until a test update is published,
// signed with the key pair made for the run, which replaces the configured key.
TEST_F(Updates, ADevelopmentRunChecksTheLocalServiceAgainstItsOwnKey) {
  auto& u = t.settings.updater;
  // With the configured values cleared, the endpoint, the key and the use of loopback HTTP can
  // come only from the two variables.
  u.endpoint.clear();
  u.pubkey.clear();
  u.allow_loopback_http = false;
  t.env[shell::kDevEndpointVariable] = t.service->base_url() + "/desktop-updates/{{target}}-{{arch}}.json";
  t.env[shell::kDevPubkeyVariable] = keys().pubkey;
  auto none = t.call("check_update_available");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ((*none)["available"], false);

  const fs::path tar = t.temp.path() / "published.tar.gz";
  make_tar(tar, kGoodEntries);
  backend::HttpRequest publish;
  publish.method = "POST";
  publish.url = t.service->base_url() + "/_fake/update";
  publish.body = dump(Value{{"version", "0.61.0"}, {"archive", tar.string()}, {"signature", sign(tar, "test update")}});
  ASSERT_EQ(backend::send(backend::ClientConfig{}, publish)->status, 200);
  auto found = t.call("check_update_available");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ((*found)["new_version"], "0.61.0");
  auto installed = t.call("install_update");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(install / "norvane-desktop"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(restarts().size(), 1u);
}

struct DevEndpointCase {
  std::string label, endpoint;
};

class DevEndpoints : public testing::TestWithParam<DevEndpointCase> {};

// The development variables never send the updater (or its key) to another machine.
TEST_P(DevEndpoints, NameOnlyThisMachine) {
  TestContext t(false);
  t.env[shell::kDevEndpointVariable] = GetParam().endpoint;
  // The key is a usable one, so the refusal can be put down to the endpoint.
  t.env[shell::kDevPubkeyVariable] = keys().pubkey;
  auto r = t.call("check_update_available");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "NV_DEV_UPDATE_ENDPOINT must name this machine (localhost, 127.0.0.1 or ::1): " + GetParam().endpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DevEndpoints,
    testing::Values(DevEndpointCase{"another host", "http://updates.example.com/desktop-updates/x.json"},
                    DevEndpointCase{"another host over https", "https://updates.example.com/desktop-updates/x.json"},
                    DevEndpointCase{"loopback only in the user info", "http://127.0.0.1:80@updates.example.com/x.json"},
                    DevEndpointCase{"a name that starts like loopback", "http://127.0.0.1.example.com/x.json"}),
    NV_CASE_NAMES(label));

TEST(UpdaterDefaults, RefusePlainHttpAndTheUnfilledEndpoint) {
  TestContext t(false);
  t.settings.updater.pubkey = keys().pubkey;
  t.settings.updater.endpoint = "http://updates.example.com/desktop-updates/{{target}}-{{arch}}.json";
  auto r = t.call("check_update_available");
  ASSERT_FALSE(r.ok());
  // The error names the endpoint with `{{target}}` and `{{arch}}` already filled in, here as
  // `linux` and `x86_64`.
  EXPECT_EQ(r.error(),
            "the update endpoint must use https: http://updates.example.com/desktop-updates/linux-x86_64.json");
  t.settings.updater.endpoint = "http://127.0.0.1:9/desktop-updates/{{target}}-{{arch}}.json";
  r = t.call("check_update_available");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("must use https"), std::string::npos) << "loopback is allowed only when asked for";
}

}  // namespace
}  // namespace nv::test
