#pragma once
// The set-up hook, run once on the main thread after the window "main" exists, and what
// closing that window does.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/result.hpp"

namespace nv::shell {

struct SetupHooks {
  std::function<Result<void>()> setup_tray;  // builds the tray icon and its menu
  std::vector<std::string> launch_args;      // this launch's arguments, program path first
};

// Runs every step in order; a failing step is logged and the next one runs.
void setup_app(Context& ctx, const SetupHooks& hooks);

inline constexpr const char* kTrayHintMarker = "tray-hint-shown";
inline constexpr const char* kTrayHintTitle = "Norvane is still running";
// Linux quits with Ctrl+Q and has a tray, not a menu bar.
inline constexpr const char* kTrayHintBody = "Norvane keeps running — quit anytime with Ctrl+Q or the tray icon.";

using Notify = std::function<void(const std::string& title, const std::string& body)>;

// Shows the hint the first time ever, then leaves the marker so it never comes back.
void show_tray_hint_once(const std::filesystem::path& config_dir, const Notify& notify);

}  // namespace nv::shell
