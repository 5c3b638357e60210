#include "shell/app_info.hpp"

#include "app/logging.hpp"
#include "backend/http.hpp"

namespace nv::shell {

const char* platform_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const char* arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

AppInfo get_app_info(Context& ctx) {
  return AppInfo{ctx.config.version, platform_name(), arch_name(),
                 backend::configured_base_url(ctx.settings, ctx.config), ctx.state.agent_unread.get()};
}

void log_event(const std::string& level, const std::string& message) {
  auto lvl = level == "error"   ? spdlog::level::err
             : level == "warn"  ? spdlog::level::warn
             : level == "info"  ? spdlog::level::info
             : level == "debug" ? spdlog::level::debug
                                : spdlog::level::info;
  // CR and LF escaped: the page's text must not be able to forge further log lines.
  log().log(lvl, "[frontend] {}", escape_log_text(message));
}

Result<void> open_input_monitoring_settings() {
#if defined(__APPLE__)
  return Err("Failed to open settings: not built for this platform");
#else
  // Linux has no such pane: the key listener needs no permission of the user here.
  return Err(
      "Failed to open settings: there is no Input Monitoring pane on Linux; the key listener needs no permission here");
#endif
}

}  // namespace nv::shell
