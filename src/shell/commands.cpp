#include "app/command_registry.hpp"
#include "shell/app_info.hpp"
#include "shell/notifications.hpp"
#include "shell/update_check.hpp"

namespace nv::shell {

void register_commands(CommandTable& t) {
  t.add({"get_app_info", CommandKind::Sync, [](Context& ctx, ArgReader&) -> Result<Value> {
           return to_value(get_app_info(ctx));
         }});
  t.add({"log_event", CommandKind::Sync, [](Context&, ArgReader& a) -> Result<Value> {
           auto level = a.required<std::string>("level");
           auto message = a.required<std::string>("message");
           if (a.failed()) return a.error();
           log_event(level, message);
           return Value(nullptr);
         }});
  t.add({"open_input_monitoring_settings", CommandKind::Sync, [](Context&, ArgReader&) -> Result<Value> {
           auto r = open_input_monitoring_settings();
           if (!r) return r.take_error();
           return Value(nullptr);
         }});

  t.add({"macos_send_notification", CommandKind::Async, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto title = a.required<std::string>("title");
           auto body = a.optional<std::string>("body");
           auto extra = a.optional_with<MacosNotifExtra>("extra", read_notif_extra);
           if (a.failed()) return a.error();
           auto r = send_notification(ctx, title, body, extra);
           if (!r) return r.take_error();
           return Value(nullptr);
         }});
  t.add({"macos_notification_permission", CommandKind::Async, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = permission_state(ctx);
           if (!r) return r.take_error();
           return to_value(*r);
         }});
  t.add({"macos_request_notification_permission", CommandKind::Async, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = request_permission(ctx);
           if (!r) return r.take_error();
           return to_value(*r);
         }});

  t.add({"check_for_updates", CommandKind::Sync, [](Context& ctx, ArgReader&) -> Result<Value> {
           // The check and its dialogs wait on the network and the user: a thread of their own.
           ctx.runtime.spawn_long([&ctx] { run_update_check(ctx, true); });
           return Value(nullptr);
         }});
  t.add({"check_update_available", CommandKind::Async, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = check_update_available(ctx);
           if (!r) return r.take_error();
           return to_value(*r);
         }});
  t.add({"install_update", CommandKind::Long, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = install_update(ctx);
           if (!r) return r.take_error();
           return Value(nullptr);
         }});
}

}  // namespace nv::shell
