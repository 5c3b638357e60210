/*
 * Fills the settings from the process environment. Each folder is taken from its XDG variable
 * first and from a path under HOME second, and a variable set to an empty string counts as unset.
 * With neither, the configuration and state folders stay empty, while the download folder still
 * gets a path under the temporary directory.
 */
#include "app/settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace nv {

namespace {
std::optional<std::string> real_getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

Settings Settings::from_environment(const std::string& identifier) {
  Settings s;
  s.getenv = real_getenv;
  auto home = real_getenv("HOME");
  if (home && !home->empty()) s.home = std::filesystem::path(*home);
  auto xdg_config = real_getenv("XDG_CONFIG_HOME");
  if (xdg_config && !xdg_config->empty()) s.config_dir = std::filesystem::path(*xdg_config) / identifier;
  else if (s.home) s.config_dir = *s.home / ".config" / identifier;
  auto xdg_state = real_getenv("XDG_STATE_HOME");
  if (xdg_state && !xdg_state->empty()) s.state_dir = std::filesystem::path(*xdg_state) / identifier;
  else if (s.home) s.state_dir = *s.home / ".local" / "state" / identifier;
  // The user id is put into the name only in the last fallback, because the temporary directory is
  // shared between users.
  auto runtime = real_getenv("XDG_RUNTIME_DIR");
  auto cache = real_getenv("XDG_CACHE_HOME");
  if (runtime && !runtime->empty()) s.download_dir = std::filesystem::path(*runtime) / "quellmarch";
  else if (cache && !cache->empty()) s.download_dir = std::filesystem::path(*cache) / "quellmarch";
  else if (s.home) s.download_dir = *s.home / ".cache" / "quellmarch";
  else s.download_dir = std::filesystem::temp_directory_path() / ("quellmarch-" + std::to_string(getuid()));
  std::error_code ec;
  // With an error code passed in, a failed read does not throw: the path is left empty and
  // start-up goes on.
  s.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return s;
}

}  // namespace nv
