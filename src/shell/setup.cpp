/*
 * Connects the app's start and the closing of its window to the tray, shortcuts, update check and
 * command-line uploads. The set-up functions return nothing, so a tray or shortcut failure is
 * logged and goes no further. Closing the window leads to a hint that a marker file in the config
 * folder keeps to one showing.
 */
#include "shell/setup.hpp"

#include <fstream>
#include <system_error>

#include "app/logging.hpp"
#include "platform/tray.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/notifications.hpp"
#include "shell/second_launch.hpp"
#include "shell/update_check.hpp"

namespace nv::shell {

void setup_notifications(Context& ctx) { install_delegate(ctx); }

void setup_tray(Context& ctx) {
  auto* tray = ctx.platform.tray;
  if (!tray) return;
  if (auto r = tray->show(); !r) log().error("Failed to setup system tray: {}", r.error());
}

void setup_global_shortcut(Context& ctx) {
  auto r = setup_global_shortcuts(ctx);
  if (!r) log().error("Failed to setup global shortcuts: {}", r.error());
}

void setup_update_check(Context& ctx) {
  if (update_check_cooldown_elapsed(ctx)) startup_update_check(ctx);
  else log().info("Skipping on-open update check (within cooldown window)");
}

void setup_cli_uploads(Context& ctx, const std::vector<std::string>& launch_args) {
  auto paths = collect_cli_upload_paths(launch_args);
  if (paths.empty()) return;
  log().info("Initial launch with --kitebin-upload: {} paths", paths.size());
  forward_cli_uploads(ctx, std::move(paths));
}

void show_tray_hint_once(const std::filesystem::path& config_dir, const Notify& notify) {
  if (config_dir.empty()) return;
  std::error_code ec;
  auto marker = config_dir / kTrayHintMarker;
  // With the error code a failed lookup answers false instead of throwing, so the hint is shown
  // when the marker cannot be seen.
  if (std::filesystem::exists(marker, ec)) return;
  if (notify) notify(kTrayHintTitle, kTrayHintBody);
  // The stream below creates a file but no folders, so the folder comes first. The marker's
  // content is not read here; its presence alone counts.
  std::filesystem::create_directories(config_dir, ec);
  std::ofstream(marker, std::ios::binary | std::ios::trunc) << "1";
}

void main_window_closed(Context& ctx) {
  auto* tray = ctx.platform.tray;
  if (!tray) return;
  show_tray_hint_once(ctx.settings.config_dir,
                      [tray](const std::string& title, const std::string& body) { tray->hint(title, body); });
}

}  // namespace nv::shell
