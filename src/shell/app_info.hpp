#pragma once
#include "app/context.hpp"
#include "app/json.hpp"

namespace nv::shell {

struct AppInfo {
  std::string version;
  std::string platform;
  std::string arch;
  std::string base_url;
  uint32_t agent_unread = 0;
};
NV_JSON_WRITER(AppInfo, version, platform, arch, base_url, agent_unread)

AppInfo get_app_info(Context& ctx);
void log_event(const std::string& level, const std::string& message);
Result<void> open_input_monitoring_settings();

// The running platform and architecture as the page and the service name them.
const char* platform_name();
const char* arch_name();

}  // namespace nv::shell
