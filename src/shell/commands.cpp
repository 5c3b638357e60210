#include "app/subsystems.hpp"
#include "shell/app_info.hpp"
#include "shell/double_ctrl.hpp"
#include "shell/notifications.hpp"
#include "shell/platform_commands.hpp"
#include "shell/setup.hpp"
#include "shell/update_check.hpp"

namespace nv::shell {

namespace {
Result<Value> null_or_error(const Result<void>& r) {
  if (!r) return r.take_error();
  return Value(nullptr);
}

// The platform's own commands, each behind its capability.
void register_platform_commands(CommandTable& t) {
  t.add(platform_command("plugin:deep-link|get_current", Runs::OnCaller,
                         [](Context& ctx, ArgReader&) -> Result<Value> { return current_deep_links(ctx); }));
  t.add(platform_command("plugin:shell|open", Runs::OnCaller, [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto path = a.required<std::string>("path");
    if (a.failed()) return a.error();
    return null_or_error(open_link(ctx, path));
  }));
  // The choosers wait on the user: a thread of their own.
  t.add(platform_command("plugin:dialog|open", Runs::OnOwnThread, [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto options = a.optional_with<platform::OpenDialogOptions>("options", read_open_dialog_options);
    if (a.failed()) return a.error();
    return choose_files(ctx, options.value_or(platform::OpenDialogOptions{}));
  }));
  t.add(platform_command("plugin:dialog|save", Runs::OnOwnThread, [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto options = a.optional_with<platform::SaveDialogOptions>("options", read_save_dialog_options);
    if (a.failed()) return a.error();
    return choose_save_path(ctx, options.value_or(platform::SaveDialogOptions{}));
  }));
  // A Linux desktop asks no permission before showing notifications.
  t.add(platform_command("plugin:notification|is_permission_granted", Runs::OnCaller,
                         [](Context&, ArgReader&) -> Result<Value> { return Value(true); }));
  t.add(platform_command("plugin:event|listen", Runs::OnMain, [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto event = a.required<std::string>("event");
    if (a.failed()) return a.error();
    auto id = TRY(listen_to_event(ctx, event));
    return Value(id);
  }));
  t.add(platform_command("plugin:event|unlisten", Runs::OnMain, [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto event = a.required<std::string>("event");
    auto id = a.required<uint64_t>("eventId");
    if (a.failed()) return a.error();
    return null_or_error(unlisten_event(ctx, event, id));
  }));
  t.add(platform_command("plugin:window|start_dragging", Runs::OnMain,
                         [](Context& ctx, ArgReader&) { return null_or_error(start_dragging(ctx)); }));
  t.add(platform_command("plugin:window|internal_toggle_maximize", Runs::OnMain,
                         [](Context& ctx, ArgReader&) { return null_or_error(toggle_maximize(ctx)); }));
}
}  // namespace

void register_commands(CommandTable& t) {
  register_platform_commands(t);
  t.add({"get_app_info", Runs::OnCaller, [](Context& ctx, ArgReader&) -> Result<Value> {
           return to_value(get_app_info(ctx));
         }});
  t.add({"log_event", Runs::OnCaller, [](Context&, ArgReader& a) -> Result<Value> {
           auto level = a.required<std::string>("level");
           auto message = a.required<std::string>("message");
           if (a.failed()) return a.error();
           log_event(level, message);
           return Value(nullptr);
         }});
  t.add({"open_input_monitoring_settings", Runs::OnCaller, [](Context&, ArgReader&) -> Result<Value> {
           TRY(open_input_monitoring_settings());
           return Value(nullptr);
         }});

  t.add({"macos_send_notification", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto title = a.required<std::string>("title");
           auto body = a.optional<std::string>("body");
           auto extra = a.optional_with<MacosNotifExtra>("extra", read_notif_extra);
           if (a.failed()) return a.error();
           TRY(send_notification(ctx, title, body, extra));
           return Value(nullptr);
         }});
  t.add({"macos_notification_permission", Runs::OnPool, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = TRY(permission_state(ctx));
           return to_value(r);
         }});
  t.add({"macos_request_notification_permission", Runs::OnPool, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = TRY(request_permission(ctx));
           return to_value(r);
         }});

  t.add({"check_for_updates", Runs::OnCaller, [](Context& ctx, ArgReader&) -> Result<Value> {
           // The check and its dialogs wait on the network and the user: a thread of their own.
           ctx.runtime.spawn_long([&ctx] { run_update_check(ctx, true); });
           return Value(nullptr);
         }});
  t.add({"check_update_available", Runs::OnPool, [](Context& ctx, ArgReader&) -> Result<Value> {
           auto r = TRY(check_update_available(ctx));
           return to_value(r);
         }});
  t.add({"install_update", Runs::OnOwnThread, [](Context& ctx, ArgReader&) -> Result<Value> {
           TRY(install_update(ctx));
           return Value(nullptr);
         }});
}

void register_setup_steps(SetupSteps& s) {
  s.add({"notifications", [](Context& ctx, const auto&) { setup_notifications(ctx); }});
  s.add({"tray", [](Context& ctx, const auto&) { setup_tray(ctx); }});
  s.add({"global shortcut", [](Context& ctx, const auto&) { setup_global_shortcut(ctx); }});
  s.add({"double tap", [](Context& ctx, const auto&) { double_ctrl::start(ctx); }});
  s.add({"update check", [](Context& ctx, const auto&) { setup_update_check(ctx); }});
  s.add({"command-line uploads", setup_cli_uploads});
}

}  // namespace nv::shell
