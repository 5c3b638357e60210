/*
 * Decides whether an on-open update check is due, runs checks and takes the user through
 * installing what they find. The start-up path compares the clock with a time kept in a small JSON
 * file, waits a delay, stores the new time and checks on a separate thread. A manual run takes the
 * same route through the updater but also shows failures and an up-to-date result in dialogs. The
 * two functions at the end hand those outcomes to their caller as values instead.
 */
#include "shell/update_check.hpp"

#include <chrono>

#include "app/logging.hpp"
#include "app/state_file.hpp"
#include "platform/message_dialogs.hpp"
#include "shell/updater.hpp"

namespace nv::shell {

namespace fs = std::filesystem;
using platform::MessageDialog;
using platform::MessageKind;

namespace {

// The file holds one number; anything much larger is not ours.
constexpr size_t kUpdateCheckFileLimit = 64 * 1024;

std::optional<int64_t> now_seconds() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (s < 0) return std::nullopt;
  return s;
}

// Without a dialog service the question goes unanswered: nothing is installed.
bool ask(Context& ctx, MessageDialog dialog) {
  auto* dialogs = ctx.platform.message_dialogs;
  if (!dialogs) {
    log().warn("No dialog service to show \"{}\"", dialog.title);
    return false;
  }
  return dialogs->show(dialog);
}

void could_not_check(Context& ctx, const std::string& error) {
  ask(ctx, {"Check for Updates", "Could not check for updates: " + error, MessageKind::Error, "OK", std::nullopt});
}

}  // namespace

// Without a home folder there is no file: the check then counts as due and saving does nothing.
std::optional<fs::path> update_check_persist_path(const Settings& settings) {
  if (!settings.home) return std::nullopt;
  return *settings.home / ".quellmarch" / "update_check.json";
}

Result<uint64_t> read_update_check_state(std::string_view text) {
  auto parsed = TRY(parse_strict(text));
  const Value& v = parsed;
  // A one-element array is read as the record's fields by position, so [5] gives the same as an
  // object whose last_check_epoch is 5.
  if (v.is_array()) {
    if (v.size() != 1) return Err("invalid length " + std::to_string(v.size()) + ", expected 1 element");
    return read_u64(v[0]);
  }
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected struct UpdateCheckState");
  auto it = v.find("last_check_epoch");
  if (it == v.end()) return Err("missing field `last_check_epoch`");
  return read_u64(*it);
}

bool update_check_due(const std::optional<fs::path>& file, std::optional<int64_t> now) {
  if (!file) return true;
  // Anything but a small regular file (a FIFO, a link to a device) reads as due; the save
  // that follows puts a real file in its place.
  auto read = read_state_file(*file, kUpdateCheckFileLimit);
  if (read.status != StateFileText::Status::Read) return true;
  auto last = read_update_check_state(read.text);
  // A stored 0 stands for no known time; the save below writes it when the clock is before the
  // epoch.
  if (!last || *last == 0) return true;
  // With a real stored time but no usable clock there is nothing to compare, so the check is put
  // off.
  if (!now) return false;
  const uint64_t current = static_cast<uint64_t>(*now);
  // A stored time in the future would wrap around in the unsigned subtraction, so it counts as 0
  // elapsed. With 1000 stored, a clock of 83799 gives 82799 and is not due; 83800 gives 82800 and
  // is.
  const uint64_t elapsed = current > *last ? current - *last : 0;
  return elapsed > kUpdateCooldownSeconds - 1;
}

bool update_check_cooldown_elapsed(const Context& ctx) {
  return update_check_due(update_check_persist_path(ctx.settings), now_seconds());
}

void save_last_update_check(const Context& ctx) {
  auto path = update_check_persist_path(ctx.settings);
  if (!path) return;
  const std::string text = dump(Value{{"last_check_epoch", now_seconds().value_or(0)}});
  if (auto written = write_state_file(*path, text); !written)
    log().warn("Failed to persist update-check timestamp: {}", written.error());
}

void startup_update_check(Context& ctx) {
  ctx.runtime.after(ctx.settings.timeouts.update_check_delay, [&ctx] {
    // Stored before the check runs, so a check that fails starts the cool-down as well.
    save_last_update_check(ctx);
    // Its dialogs wait on the user: a thread of its own, not a pool worker.
    ctx.runtime.spawn_long([&ctx] { run_update_check(ctx, false); });
  });
}

// Failures before an update is found are shown only on a manual run. Once the user has chosen to
// install, a failure is shown on either kind.
void run_update_check(Context& ctx, bool manual) {
  auto updater = Updater::from_context(ctx);
  if (!updater) {
    log().error("Updater unavailable: {}", updater.error());
    if (manual) could_not_check(ctx, updater.error());
    return;
  }
  auto found = updater->check();
  if (!found) {
    log().error("Update check failed: {}", found.error());
    if (manual) could_not_check(ctx, found.error());
    return;
  }
  if (!*found) {
    log().info("No update available (on latest version)");
    if (manual) ask(ctx, {"Check for Updates", "You're on the latest version.", MessageKind::Info, "OK", std::nullopt});
    return;
  }
  // The first star opens the result, the second the optional inside it; both were tested above.
  const UpdateInfo& update = **found;
  log().info("Update available: {} (current {})", update.version, update.current_version);
  const bool chosen = ask(ctx, {"Update available",
                                "Version " + update.version + " is available (you have " + update.current_version +
                                    "). Update now? The app will restart to finish.",
                                MessageKind::Info, "Update", std::string("Later")});
  if (!chosen) {
    log().info("User deferred update to {}", update.version);
    return;
  }
  log().info("Downloading and installing update {}…", update.version);
  auto installed = updater->download_and_install(update);
  // The restart's result takes the place of the install's, so one branch below reports a failure
  // of either.
  if (installed) {
    log().info("Update installed; restarting into new version");
    installed = updater->restart();
  }
  if (!installed) {
    log().error("Update download/install failed: {}", installed.error());
    ask(ctx,
        {"Update failed", "The update could not be installed: " + installed.error() + "\n\nPlease try again later.",
         MessageKind::Error, "OK", std::nullopt});
  }
}

// With no update found there is no published version to give, so new_version stays empty and the
// running version comes from the configuration.
Result<UpdateStatus> check_update_available(Context& ctx) {
  auto updater = TRY(Updater::from_context(ctx));
  auto found = TRY(updater.check());
  if (!found) return UpdateStatus{false, ctx.config.version, std::nullopt};
  return UpdateStatus{true, found->current_version, found->version};
}

// Checks afresh instead of taking a version from the caller, so it installs what the endpoint
// names at this moment.
Result<void> install_update(Context& ctx) {
  auto updater = TRY(Updater::from_context(ctx));
  auto found = TRY(updater.check());
  if (!found) return Err("No update available");
  log().info("Installing update {} from Settings…", found->version);
  TRY(updater.download_and_install(*found));
  log().info("Update installed; restarting into new version");
  return updater.restart();
}

}  // namespace nv::shell
