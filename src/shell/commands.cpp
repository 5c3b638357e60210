// The shell's commands and set-up steps: the app's identity and log, native notifications,
// updates, and the platform's own commands behind their capabilities.
#include "app/command.hpp"
#include "app/subsystems.hpp"
#include "shell/app_info.hpp"
#include "shell/double_ctrl.hpp"
#include "shell/download.hpp"
#include "shell/notifications.hpp"
#include "shell/platform_commands.hpp"
#include "shell/setup.hpp"
#include "shell/update_check.hpp"

namespace nv::shell {

namespace {
void register_platform_commands(CommandTable& t) {
  t.add(platform_command("plugin:deep-link|get_current", Runs::OnCaller, current_deep_links));
  // The opener is waited for a moment, to tell whether it failed: never on the main thread.
  t.add(platform_command("plugin:shell|open", Runs::OnOwnThread, fields(arg<std::string>("path")), open_link));
  // The choosers wait on the user: a thread of their own.
  t.add(platform_command("plugin:dialog|open", Runs::OnOwnThread,
                         fields(optional_arg("options", read_open_dialog_options)),
                         [](Context& ctx, const std::optional<platform::OpenDialogOptions>& options) {
                           return choose_files(ctx, options.value_or(platform::OpenDialogOptions{}));
                         }));
  t.add(platform_command("plugin:dialog|save", Runs::OnOwnThread,
                         fields(optional_arg("options", read_save_dialog_options)),
                         [](Context& ctx, const std::optional<platform::SaveDialogOptions>& options) {
                           return choose_save_path(ctx, options.value_or(platform::SaveDialogOptions{}));
                         }));
  // A Linux desktop asks no permission before showing notifications.
  t.add(platform_command("plugin:notification|is_permission_granted", Runs::OnCaller, [] { return true; }));
  t.add(platform_command("plugin:event|listen", Runs::OnMain, fields(arg<std::string>("event")), listen_to_event));
  t.add(platform_command("plugin:event|unlisten", Runs::OnMain,
                         fields(arg<std::string>("event"), arg<uint64_t>("eventId")), unlisten_event));
  t.add(platform_command("plugin:window|start_dragging", Runs::OnMain, start_dragging));
  t.add(platform_command("plugin:window|internal_toggle_maximize", Runs::OnMain, toggle_maximize));
}
}  // namespace

void register_commands(CommandTable& t) {
  register_platform_commands(t);
  t.add(command("get_app_info", Runs::OnCaller, get_app_info));
  t.add(
      command("log_event", Runs::OnCaller, fields(arg<std::string>("level"), arg<std::string>("message")), log_event));
  t.add(command("open_input_monitoring_settings", Runs::OnCaller, open_input_monitoring_settings));

  t.add(command("macos_send_notification", Runs::OnPool,
                fields(arg<std::string>("title"), optional_arg<std::string>("body"),
                       optional_arg("extra", read_notif_extra)),
                send_notification));
  t.add(command("macos_notification_permission", Runs::OnPool, permission_state));
  t.add(command("macos_request_notification_permission", Runs::OnPool, request_permission));

  t.add(command("check_for_updates", Runs::OnCaller, [](Context& ctx) {
    // The check and its dialogs wait on the network and the user: a thread of their own.
    ctx.runtime.spawn_long([&ctx] { run_update_check(ctx, true); });
  }));
  t.add(command("check_update_available", Runs::OnPool, check_update_available));
  t.add(command("install_update", Runs::OnOwnThread, install_update));
}

void register_setup_steps(SetupSteps& s) {
  s.add({"notifications", [](Context& ctx, const auto&) { setup_notifications(ctx); }});
  s.add({"tray", [](Context& ctx, const auto&) { setup_tray(ctx); }});
  s.add({"global shortcut", [](Context& ctx, const auto&) { setup_global_shortcut(ctx); }});
  s.add({"double tap", [](Context& ctx, const auto&) { double_ctrl::start(ctx); }});
  s.add({"update check", [](Context& ctx, const auto&) { setup_update_check(ctx); }});
  s.add({"command-line uploads", setup_cli_uploads});
  s.add({"unfinished downloads",
         [](Context& ctx, const auto&) { ctx.runtime.spawn([&ctx] { remove_left_over_downloads(ctx); }); }});
}

}  // namespace nv::shell
