#include "shell/setup.hpp"

#include <fstream>
#include <system_error>

#include "app/logging.hpp"
#include "app/setup_steps.hpp"
#include "shell/second_launch.hpp"

namespace nv::shell {

namespace {
// A step that throws is logged like one that fails; the hook goes on.
template <typename F>
void run_step(const char* what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    log().error("Set-up step {} failed: {}", what, e.what());
  } catch (...) {
    log().error("Set-up step {} failed", what);
  }
}
}  // namespace

void setup_app(Context& ctx, const SetupHooks& hooks) {
  run_step("notifications", [&] { setup_notifications(ctx); });
  run_step("tray", [&] {
    if (!hooks.setup_tray) return;
    if (auto r = hooks.setup_tray(); !r) log().error("Failed to setup system tray: {}", r.error());
  });
  run_step("global shortcut", [&] { setup_global_shortcut(ctx); });
  run_step("double tap", [&] { setup_double_tap(ctx); });
  run_step("update check", [&] { setup_update_check(ctx); });
  run_step("watched folders", [&] { files::restore_watched_folders(ctx); });
  run_step("command-line uploads", [&] {
    auto paths = collect_cli_upload_paths(hooks.launch_args);
    if (paths.empty()) return;
    log().info("Initial launch with --kitebin-upload: {} paths", paths.size());
    forward_cli_uploads(ctx, std::move(paths));
  });
  log().info("Norvane Desktop ready");
}

void show_tray_hint_once(const std::filesystem::path& config_dir, const Notify& notify) {
  if (config_dir.empty()) return;
  std::error_code ec;
  auto marker = config_dir / kTrayHintMarker;
  if (std::filesystem::exists(marker, ec)) return;
  if (notify) notify(kTrayHintTitle, kTrayHintBody);
  std::filesystem::create_directories(config_dir, ec);
  std::ofstream(marker, std::ios::binary | std::ios::trunc) << "1";
}

}  // namespace nv::shell
