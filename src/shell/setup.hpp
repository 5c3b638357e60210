#pragma once
// The shell's set-up steps (registered with the others in commands.cpp), and what closing the
// window "main" does.
#include <filesystem>
#include <functional>
#include <string>

#include "app/context.hpp"

namespace nv::shell {

void setup_notifications(Context& ctx);  // click handling of native notifications
void setup_tray(Context& ctx);
void setup_global_shortcut(Context& ctx);
void setup_update_check(Context& ctx);  // the on-open check after its delay, or the skip line
void setup_cli_uploads(Context& ctx, const std::vector<std::string>& launch_args);

inline constexpr const char* kTrayHintMarker = "tray-hint-shown";
inline constexpr const char* kTrayHintTitle = "Norvane is still running";
// Linux quits with Ctrl+Q and has a tray, not a menu bar.
inline constexpr const char* kTrayHintBody = "Norvane keeps running — quit anytime with Ctrl+Q or the tray icon.";

using Notify = std::function<void(const std::string& title, const std::string& body)>;

// Shows the hint the first time ever, then leaves the marker so it never comes back.
void show_tray_hint_once(const std::filesystem::path& config_dir, const Notify& notify);

// The window is hidden now: the tray's hint, once ever.
void main_window_closed(Context& ctx);

}  // namespace nv::shell
