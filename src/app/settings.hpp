#pragma once
// Everything a command reads from its surroundings, injected so tests run fast and never
// touch the real home folder or wait for real time-outs.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nv {

struct Timeouts {
  std::chrono::milliseconds client{15'000};
  std::chrono::milliseconds client_long{120'000};
  std::chrono::milliseconds stream_connect{15'000};
  std::chrono::milliseconds stream_idle{60'000};
  std::chrono::milliseconds stream_poll{250};
  std::chrono::milliseconds login{15'000};
  std::chrono::milliseconds download{120'000};
  std::chrono::milliseconds watcher_settle{500};
  std::chrono::milliseconds update_check_delay{5'000};
  std::chrono::milliseconds cli_upload_delay{1'500};
  std::chrono::milliseconds notification_reply{5'000};
};

// The updater's surroundings. Every field empty means the built-in configuration: the
// configured endpoint and key, https only, the running program's own folder, a real restart.
struct UpdaterSettings {
  std::string endpoint;               // with {{target}} and {{arch}}
  std::string pubkey;                 // base64 of a minisign public key file
  bool allow_loopback_http = false;   // tests: the fake service speaks plain http on 127.0.0.1
  std::filesystem::path install_dir;  // the installation that an update replaces
  std::function<void(const std::filesystem::path& program)> restart;  // replaces the exec
};

struct Settings {
  std::optional<std::filesystem::path> home;  // absent: no home folder
  std::filesystem::path config_dir;           // the app's configuration folder (tray marker)
  std::filesystem::path download_dir;         // per-user, mode 0700 (under XDG_RUNTIME_DIR or the cache)
  std::filesystem::path state_dir;            // the app's own state (writes under way); empty: none
  std::filesystem::path executable;           // this program, for desktop entries and restarts
  std::function<std::optional<std::string>(const std::string&)> getenv;
  Timeouts timeouts;
  // Bytes of a stream's events on their way into the page before it stops reading, each event
  // counted with what it costs to hold.
  size_t stream_backlog = 2 << 20;
  UpdaterSettings updater;

  // From the real environment: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME.
  static Settings from_environment(const std::string& identifier);
  std::optional<std::string> env(const std::string& name) const { return getenv ? getenv(name) : std::nullopt; }
};

}  // namespace nv
