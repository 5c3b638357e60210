/*
 * Installs, removes and looks for one entry in the user's directory for file-manager actions. The
 * three commands first get the platform's entry service and then build the same path from its
 * directory and installed name, so they agree on which file they mean. No state is kept between
 * calls: the file system is the only record.
 */
#include "files/finder_action.hpp"

#include <sys/stat.h>

#include "app/logging.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/services.hpp"

namespace nv::files {

namespace fs = std::filesystem;

namespace {

Result<platform::DesktopEntries*> entries(Context& ctx) {
  if (!ctx.platform.desktop_entries) return Err("The file-manager action is not available on this system");
  return ctx.platform.desktop_entries;
}

// lstat does not follow links, so a link whose target is gone still counts as present and can be
// replaced or removed.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

}  // namespace

Result<Value> install_finder_action(Context& ctx) {
  auto found = TRY(entries(ctx));
  auto& e = *found;
  auto dir = e.install_dir(ctx.settings);
  if (!dir) return Err("Cannot determine home directory");
  fs::path installed = *dir / e.installed_name();
  auto source = e.resource(ctx.settings);
  if (!source) return Err("Cannot resolve resource: " + source.error());
  // Checked before anything is changed, so a missing resource leaves an earlier installation in
  // place.
  struct stat st {};
  if (stat(source->c_str(), &st) != 0) return Err("Quick Action workflow not found in app bundle");
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return Err("Cannot create Services directory: " + ec.message());
  if (exists_no_follow(installed)) {
    // symlink_status looks at the entry itself: a real directory is refused, while a link to a
    // directory goes on to be removed as a link.
    if (fs::is_directory(fs::symlink_status(installed, ec)))
      return Err("Cannot remove old workflow: " + std::make_error_code(std::errc::is_a_directory).message());
    fs::remove(installed, ec);
    if (ec) return Err("Cannot remove old workflow: " + ec.message());
  }
  if (auto r = e.install(*source, installed, ctx.settings); !r) return Err("Failed to install workflow: " + r.error());
  e.refresh(*dir);
  log().info("Finder Quick Action installed to \"{}\"", escape_log_text(installed.string()));
  return Value("Quick Action installed successfully");
}

Result<Value> uninstall_finder_action(Context& ctx) {
  auto found = TRY(entries(ctx));
  auto& e = *found;
  auto dir = e.install_dir(ctx.settings);
  if (!dir) return Err("Cannot determine home directory");
  fs::path installed = *dir / e.installed_name();
  // Removing what is not there counts as success, so the command can be repeated.
  if (!exists_no_follow(installed)) return Value("Quick Action was not installed");
  std::error_code ec;
  fs::remove(installed, ec);
  if (ec) return Err("Failed to remove workflow: " + ec.message());
  log().info("Finder Quick Action uninstalled");
  return Value("Quick Action uninstalled");
}

Result<Value> check_finder_action_installed(Context& ctx) {
  auto found = TRY(entries(ctx));
  auto& e = *found;
  auto dir = e.install_dir(ctx.settings);
  if (!dir) return Err("Cannot determine home directory");
  struct stat st {};
  // Unlike the other two commands this follows links, so a dangling link is answered with false.
  return Value(stat((*dir / e.installed_name()).c_str(), &st) == 0);
}

}  // namespace nv::files
