/*
 * Writes this program's path into a desktop entry template and puts the result in the user's
 * applications folder. resource finds the template, install fills its slot through exec_argument
 * and swaps the finished file in, and refresh has the folder's database rebuilt. No state is kept
 * between calls; locations come from the Settings passed in.
 */
#include "platform/linux/desktop_entries.hpp"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace nv::platform {

namespace fs = std::filesystem;

// One argument of an Exec line: quoted, with the quoting, field-code and string escapes of
// desktop entries, so a path with blanks, quotes, "$" or "%" reaches the program unchanged.
std::string exec_argument(const std::string& arg) {
  // Two layers, applied in the reverse of the order a reader undoes them: quoting and "%%" first,
  // string escapes second. The argument a$b% becomes "a\$b%%" here and "a\\$b%%" below; a single
  // backslash ends up as four.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

namespace linux_impl {

// A relative or empty XDG_DATA_HOME counts as unset. With no home either, there is nowhere to
// install and the result is nullopt.
std::optional<fs::path> LinuxDesktopEntries::install_dir(const Settings& s) const {
  auto data = s.env("XDG_DATA_HOME");
  if (data && !data->empty() && fs::path(*data).is_absolute()) return fs::path(*data) / "applications";
  if (s.home) return *s.home / ".local" / "share" / "applications";
  return std::nullopt;
}

std::string LinuxDesktopEntries::installed_name() const { return "io.quellmarch.desktop.send-to-kitebin.desktop"; }

Result<fs::path> LinuxDesktopEntries::resource(const Settings& s) const {
  if (s.executable.empty()) return Err("the program's own location is unknown");
  const fs::path rel = "linux/send-to-kitebin.desktop.in";
  fs::path dir = s.executable.parent_path();
  // Beside the program in a build tree; under share/ once installed.
  for (const fs::path& base : {dir / "resources", dir.parent_path() / "share" / "norvane-desktop" / "resources"}) {
    std::error_code ec;
    if (fs::exists(base / rel, ec)) return base / rel;
  }
  // Neither place has the template: the build-tree path is returned all the same, so that reading
  // it fails with an error that names it.
  return dir / "resources" / rel;
}

Result<void> LinuxDesktopEntries::install(const fs::path& source, const fs::path& target, const Settings& s) {
  std::ifstream in(source, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return Err("cannot read " + source.string());
  std::string entry = text.str();
  const std::string slot = "@EXEC@";
  auto at = entry.find(slot);
  if (at == std::string::npos) return Err(source.string() + " has no Exec slot");
  // The replacement brings its own quotes, so the template must leave the slot bare. Only the
  // first slot is filled.
  entry.replace(at, slot.size(), exec_argument(s.executable.string()));

  // Written beside the target, so the rename stays on one filesystem and replaces an older entry
  // in one step.
  fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << entry;
    // Pushes buffered text out now, so a full disk shows in the check below.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return Err("cannot write " + tmp.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Err(ec.message());
  }
  return {};
}

// Waits for the tool to end but ignores its result: a system without it still keeps the installed
// entry.
void LinuxDesktopEntries::refresh(const fs::path& dir) {
  std::string d = dir.string();
  gchar* argv[] = {const_cast<gchar*>("update-desktop-database"), const_cast<gchar*>("-q"), d.data(), nullptr};
  g_spawn_sync(nullptr, argv, nullptr,
               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace linux_impl
}  // namespace nv::platform
