#pragma once
// Update checks: the on-open check with its 23-hour cool-down, the manual check with its
// dialogs, and the two commands with which the page checks and installs without dialogs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/json.hpp"

namespace nv::shell {

inline constexpr uint64_t kUpdateCooldownSeconds = 82'800;

struct UpdateStatus {
  bool available = false;
  std::string current_version;
  std::optional<std::string> new_version;
};
NV_JSON_WRITER(UpdateStatus, available, current_version, new_version)

std::optional<std::filesystem::path> update_check_persist_path(const Settings& settings);
// The stored `last_check_epoch`; fails for anything but one whole, non-negative number.
Result<uint64_t> read_update_check_state(std::string_view text);
// Whether the on-open check is due at `now` (seconds since the epoch; nullopt before it).
bool update_check_due(const std::optional<std::filesystem::path>& file, std::optional<int64_t> now);
bool update_check_cooldown_elapsed(const Context& ctx);
void save_last_update_check(const Context& ctx);

// Waits the on-open delay, stores the time, then checks (manual = false).
void startup_update_check(Context& ctx);
// One check with its dialogs; blocks while a dialog is open.
void run_update_check(Context& ctx, bool manual);

Result<UpdateStatus> check_update_available(Context& ctx);
// Never answers on success: the app restarts.
Result<void> install_update(Context& ctx);

}  // namespace nv::shell
