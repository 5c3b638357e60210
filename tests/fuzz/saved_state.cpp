// The files and records the app saves and reads back at its next start: the watched folders,
// the time of the last update check, and the saved session in the keychain. Properties: what
// reads is written back and read again unchanged; a watched-folder file that does not read is
// kept aside byte for byte; a check time reads only from one whole, non-negative number.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/context.hpp"
#include "app/logging.hpp"
#include "backend/session.hpp"
#include "files/watched_folder.hpp"
#include "fuzz_support.hpp"
#include "platform/keychain.hpp"
#include "shell/update_check.hpp"

namespace nv::fuzz {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_whole(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("nv-fuzz-state-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void watched_folders(std::string_view text) {
  const fs::path file = scratch() / "watched_folders.json", backup = scratch() / "watched_folders.json.bak";
  fs::remove(backup);
  write_whole(file, text);
  auto list = files::load_watched_folders(file);
  if (fs::exists(backup)) {
    FUZZ_CHECK(list.empty(), "a file that does not read gives no folders");
    FUZZ_CHECK(read_whole(backup) == text, "a file that does not read is kept aside unchanged");
    return;
  }
  FUZZ_CHECK(files::save_watched_folders(file, list).ok(), "a list that was read saves");
  FUZZ_CHECK(files::load_watched_folders(file) == list, "saved folders read back the same");
  FUZZ_CHECK(!fs::exists(backup), "a saved list reads");
}

void update_check_time(std::string_view text) {
  auto t = shell::read_update_check_state(text);
  if (!t) {
    FUZZ_CHECK(!t.error().empty() && well_formed_utf8(t.error()), "a refusal says why");
    return;
  }
  auto parsed = parse_strict(text);
  FUZZ_CHECK(parsed.ok(), "a check time reads only from JSON");
  const Value& v = *parsed;
  const Value& n = v.is_array() ? v.at(0) : v.at("last_check_epoch");
  FUZZ_CHECK(n.is_number_integer() && n == Value(*t), "a check time is its number");  // "-0" is 0
  auto again = shell::read_update_check_state("{\"last_check_epoch\":" + std::to_string(*t) + "}");
  FUZZ_CHECK(again.ok() && *again == *t, "a check time reads back as written");
}

// One item held in memory in place of the system's secret store.
class MemoryKeychain final : public platform::Keychain {
 public:
  std::optional<std::string> secret;
  Result<std::optional<std::string>> load(const std::string&, const std::string&) override { return secret; }
  Result<void> store(const std::string&, const std::string&, const std::string& s) override {
    secret = s;
    return {};
  }
  Result<void> remove(const std::string&, const std::string&) override {
    secret.reset();
    return {};
  }
};

class NoWindow final : public AppHandle {
 public:
  void emit(const std::string&, const Value&) override {}
  void post_to_main(std::function<void()> fn) override { fn(); }
  void show_main_window(bool) override {}
  void hide_main_window() override {}
  bool has_main_window() const override { return false; }
  void quit(int) override {}
};

void saved_session(std::string_view text) {
  static AppState state;
  static NoWindow app;
  static Runtime runtime(1);
  static Settings settings;
  static ContextConfig config;
  static MemoryKeychain keychain;
  static platform::Services services;
  services.keychain = &keychain;
  static Context ctx{state, app, runtime, settings, config, services};

  keychain.secret = std::string(text);
  auto record = backend::load_saved_session(ctx);
  FUZZ_CHECK(record.ok(), "any stored text loads, as a record or as nothing");
  if (record->is_null()) return;
  FUZZ_CHECK(backend::store_saved_session(ctx, *record).ok(), "a loaded record stores");
  auto again = backend::load_saved_session(ctx);
  FUZZ_CHECK(again.ok() && *again == *record, "a stored record loads back the same");
}

}  // namespace
}  // namespace nv::fuzz

// The first byte picks the state: 'w' watched folders, 'u' update check, anything else the
// saved session.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv::fuzz;
  if (size == 0) return 0;
  std::string_view text = text_of(data + 1, size - 1);
  switch (data[0]) {
    case 'w': watched_folders(text); break;
    case 'u': update_check_time(text); break;
    default: saved_session(text); break;
  }
  return 0;
}

// Unreadable files are logged as warnings: not on every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("NORVANE_LOG", "off", 1);
  nv::init_logging();
  return 0;
}
