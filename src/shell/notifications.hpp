#pragma once
// Native notifications raised at the page's request; a click brings the user back with the
// record the page attached.
#include <cstdint>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/json.hpp"

namespace nv::shell {

struct MacosNotifExtra {
  std::string kind;
  std::string id;
  std::string type;
  std::string task_code;
  std::string runbook_id;
  std::string conversation_id;
};
NV_JSON_WRITER(MacosNotifExtra, kind, id, type, task_code, runbook_id, conversation_id)
Result<MacosNotifExtra> read_notif_extra(const Value& v);

struct MacosNotifPermission {
  std::string status;
};
NV_JSON_WRITER(MacosNotifPermission, status)

// "nv-" and the milliseconds since the epoch (0 before it).
std::string notification_id(const MacosNotifExtra& extra, int64_t now_ms);

Result<void> send_notification(Context& ctx, const std::string& title, const std::optional<std::string>& body,
                               const std::optional<MacosNotifExtra>& extra);
Result<MacosNotifPermission> permission_state(Context& ctx);
Result<MacosNotifPermission> request_permission(Context& ctx);

// The click handling: shows, unminimizes and focuses the window, then tells the page.
void install_delegate(Context& ctx);

}  // namespace nv::shell
