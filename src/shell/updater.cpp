/*
 * Finds, fetches, verifies and installs a newer version of the app, then starts it. An updater is
 * built from the settings with its endpoint, key and install folder settled; a check turns the
 * manifest into an UpdateInfo, which the install step takes back. Installing goes in a fixed
 * order: version and address, download, signature, unpacking, a look at the unpacked files, and
 * last the swap of folders. The work happens in a temporary folder that is deleted on return, so a
 * failure before the swap leaves the installed copy as it was.
 */
#include "shell/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/logging.hpp"
#include "backend/http.hpp"
#include "backend/network.hpp"
#include "base/ascii.hpp"
#include "base/errno_text.hpp"
#include "base/owned.hpp"
#include "base/semver.hpp"
#include "shell/app_info.hpp"
#include "shell/minisign.hpp"

namespace nv::shell {

namespace fs = std::filesystem;

namespace {

// Present in every installed copy and in every update archive: a build tree, which holds no
// such file, is never swapped out.
constexpr const char* kInstallMarker = "norvane-desktop.install";
// One gibibyte, given to libcurl as the size limit of the download. The cast comes before the
// shift so the arithmetic is done in curl's own offset type.
constexpr curl_off_t kMaxArchiveBytes = curl_off_t{1} << 30;

// The search goes on after the inserted text, so a replacement that contains the searched text
// does not loop forever.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool is_loopback_http(const std::string& url) {
  return starts_with_ignoring_case(url, "http://") && backend::is_loopback_url(url);
}

// Keeps empty parts, a trailing one included: "a//b" gives "a", "", "b" and "a/" gives "a", "".
// getline alone would drop that last part. Empty text gives no parts.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// A scoped work folder beside the installation, removed with everything in it.
struct WorkDir {
  fs::path path;
  // An empty path means the folder was not created, so there is nothing to remove. The error code
  // keeps a failed removal from throwing out of a destructor.
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The write callback for libcurl, which expects the number of bytes taken. fwrite counts whole
// items, hence the multiplication; a smaller number than offered makes the transfer fail.
size_t write_to_file(char* data, size_t size, size_t n, void* file) {
  return fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

using ArchiveReader = Owned<archive, archive_read_free>;
using ArchiveWriter = Owned<archive, archive_write_free>;

// Unpacks into a new folder one entry at a time: read the header, check it, move its path under
// staging, then copy its data. The first bad entry stops the run, and what was written so far
// stays for the caller's work folder to delete.
Result<void> extract(const fs::path& archive_file, const fs::path& staging) {
  std::error_code ec;
  fs::create_directory(staging, ec);
  if (ec) return Err("cannot create " + staging.string() + ": " + ec.message());
  ArchiveReader in(archive_read_new());
  // Only tar is recognised, plain or compressed with one of these three; libarchive finds out
  // which from the data.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_filter_xz(in.get());
  archive_read_support_filter_zstd(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archive_file.c_str(), 1 << 16) != ARCHIVE_OK)
    return Err(std::string("cannot read the archive: ") + archive_error_string(in.get()));
  ArchiveWriter out(archive_write_disk_new());
  // The library's own guard beside check_archive_entry: it will not write through a symbolic link,
  // take a path with "..", or replace an existing file, so a name that occurs twice cannot
  // overwrite the first file.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return Err(std::string("cannot read the archive: ") + archive_error_string(in.get()));
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return Err("the archive holds an entry without a name");
    // A copy of our own: setting the staging path below frees the entry's own text.
    const std::string name = raw_name;
    const auto type = archive_entry_filetype(entry);
    const char* target = archive_entry_symlink(entry);
    // A hard link names its target in a field that check_archive_entry is not given, so such
    // entries are refused here.
    if (archive_entry_hardlink(entry)) return Err("the archive holds a hard link: " + name);
    TRY(check_archive_entry(name, type == AE_IFREG, type == AE_IFDIR, type == AE_IFLNK, target ? target : ""));
    std::string relative = name;
    while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
    // Archives made from "." start with an entry for the folder itself, such as "./". Staging
    // already exists, so that entry is skipped, while "./bin/x" goes on as "bin/x".
    if (relative.empty() || relative == ".") continue;
    archive_entry_set_pathname(entry, (staging / relative).c_str());
    // For example, 04777 becomes 0755 and 0664 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);  // no set-id bits, nothing writable by others
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return Err("cannot unpack " + name + ": " + archive_error_string(out.get()));
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
        return Err("cannot unpack " + name + ": " + archive_error_string(out.get()));
    }
    // The block loop ends on any result but OK. Only the end-of-data result means the entry was
    // complete; a truncated archive ends up here.
    if (r != ARCHIVE_EOF) return Err(std::string("cannot read the archive: ") + archive_error_string(in.get()));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Err("cannot unpack " + name + ": " + archive_error_string(out.get()));
  }
  // libarchive puts off some folder times and permissions until the close, so it can still fail.
  // Closing here gives that failure to the caller, where the owner's clean-up would drop it.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return Err(std::string("cannot unpack: ") + archive_error_string(out.get()));
  return {};
}

// Swaps the two folders in one step; where the file system cannot, moves the old one aside
// and puts it back should the second rename fail.
Result<void> swap_in(const fs::path& staging, const fs::path& install, const fs::path& aside) {
  // After an exchange the old version lies at the staging path and goes away with the work folder.
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These two errors say that the file system or the kernel has no exchange. Others, such as
  // missing permission, are reported at once without trying the two renames.
  if (errno != EINVAL && errno != ENOSYS) return Err("cannot swap in the new version: " + errno_text(errno));
  if (rename(install.c_str(), aside.c_str()) != 0)
    return Err("cannot move the old version aside: " + errno_text(errno));
  if (rename(staging.c_str(), install.c_str()) != 0) {
    // Kept because the rename that puts the old version back can change errno.
    int err = errno;
    rename(aside.c_str(), install.c_str());
    return Err("cannot put the new version in place: " + errno_text(err));
  }
  return {};
}

}  // namespace

// Orders by semantic-version precedence, under which 1.10.0 is above 1.9.0 and a pre-release is
// below its release.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  return compare_precedence(*va, *vb);
}

Result<void> check_archive_entry(const std::string& path, bool is_file, bool is_dir, bool is_symlink,
                                 const std::string& link_target) {
  if (path.empty() || path[0] == '/') return Err("the archive holds an absolute path: " + path);
  // Whole parts are compared, so "a..b" passes while "a/../b" is refused, although it would stay
  // inside the folder.
  for (const auto& part : split(path, '/'))
    if (part == "..") return Err("the archive holds a path that leaves its folder: " + path);
  if (!is_file && !is_dir && !is_symlink) return Err("the archive holds a special file: " + path);
  // A link's target is held to the same rule as a path, so a link can point beside or below its
  // own folder but not upwards.
  if (is_symlink) {
    if (link_target.empty() || link_target[0] == '/') return Err("the archive holds a link out of its folder: " + path);
    for (const auto& part : split(link_target, '/'))
      if (part == "..") return Err("the archive holds a link out of its folder: " + path);
  }
  return {};
}

// A value in the settings wins over the built-in configuration, for endpoint and key separately.
// The development variable comes into play only when the settings name no endpoint, and its key is
// read only together with it.
Result<Updater> Updater::from_context(const Context& ctx) {
  Updater u(ctx);
  const auto& s = ctx.settings.updater;
  u.endpoint_ = s.endpoint.empty() ? ctx.config.updater_endpoint : s.endpoint;
  u.pubkey_ = s.pubkey.empty() ? ctx.config.updater_pubkey : s.pubkey;
  u.allow_loopback_http_ = s.allow_loopback_http;
  // A development run (scripts/run) checks against the fake service on this machine, over plain
  // http, with the key pair made for that run. Only a loopback address is taken, so nothing set
  // here sends the updater anywhere else.
  if (auto dev = ctx.settings.env(kDevEndpointVariable); dev && !dev->empty() && s.endpoint.empty()) {
    if (!backend::is_loopback_url(*dev))
      return Err(std::string(kDevEndpointVariable) + " must name this machine (localhost, 127.0.0.1 or ::1): " + *dev);
    u.endpoint_ = *dev;
    u.allow_loopback_http_ = true;
    if (auto key = ctx.settings.env(kDevPubkeyVariable); key && !key->empty()) u.pubkey_ = *key;
  }
  // An endpoint that begins with "@" counts as not configured, just like an empty one.
  if (u.endpoint_.empty() || u.endpoint_.find('@') == 0) return Err("no update endpoint is configured");
  // The placeholders are filled in before the address is checked, so the check sees the text that
  // is requested later.
  replace_all(u.endpoint_, "{{target}}", platform_name());
  replace_all(u.endpoint_, "{{arch}}", arch_name());
  TRY(u.check_url(u.endpoint_, "endpoint"));
  // The parsed key is dropped; reading it here makes an unusable key fail before any request is
  // sent. The install step parses the text again.
  if (auto key = read_minisign_pubkey(u.pubkey_); !key) return Err("the update key cannot be used: " + key.error());
  const fs::path exe = ctx.settings.executable;
  // Without a configured folder, the one that holds the running program is taken as the
  // installation.
  u.install_dir_ = !s.install_dir.empty() ? s.install_dir : exe.parent_path();
  u.program_name_ = exe.empty() ? "norvane-desktop" : exe.filename().string();
  return u;
}

Result<void> Updater::check_url(const std::string& url, const char* what) const {
  // This comparison is exact, so the scheme must be in lower case; the loopback test below takes
  // http in any case.
  if (url.rfind("https://", 0) == 0) return {};
  if (allow_loopback_http_ && is_loopback_http(url)) return {};
  return Err(std::string("the update ") + what + " must use https: " + url);
}

// The outer result tells whether the check worked, the optional inside whether there is something
// newer. A 204 reply and a manifest with the same or an older version both count as nothing newer.
Result<std::optional<UpdateInfo>> Updater::check() const {
  backend::ClientConfig client;
  client.timeout = ctx_->settings.timeouts.client;
  backend::HttpRequest req;
  req.url = endpoint_;
  req.headers = {{"Accept", "application/json"}};
  auto reply = backend::send(client, req);
  if (!reply) return Err("could not reach the update server: " + reply.error());
  if (reply->status == 204) return std::optional<UpdateInfo>{};
  if (!reply->success()) return Err("the update server answered HTTP " + std::to_string(reply->status));
  if (reply->body_error) return Err("could not read the update manifest: " + *reply->body_error);
  auto manifest = parse_strict(reply->body);
  if (!manifest) return Err("the update manifest is not valid: " + manifest.error());
  if (!manifest->is_object()) return Err("the update manifest is not valid: not an object");
  UpdateInfo info;
  info.current_version = ctx_->config.version;
  // Pairs each manifest key with the member it fills. The three are all required and must be
  // strings; the first that is missing or of another type ends the check.
  for (auto [key, field] : {std::pair{"version", &info.version}, {"url", &info.url}, {"signature", &info.signature}}) {
    auto it = manifest->find(key);
    if (it == manifest->end()) return Err(std::string("the update manifest has no ") + key);
    auto text = read_string(*it);
    if (!text) return Err(std::string("the update manifest's ") + key + " is not valid: " + text.error());
    *field = *text;
  }
  auto order = compare_versions(info.version, info.current_version);
  if (!order) return Err("the update manifest names no valid version: " + info.version);
  if (*order <= 0) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>{std::move(info)};
}

Result<void> Updater::download(const std::string& url, const fs::path& to) const {
  backend::ClientConfig client;
  client.timeout = ctx_->settings.timeouts.download;
  backend::HttpRequest req;
  req.url = url;
  auto prepared = backend::prepare(client, req);
  CURL* h = prepared.handle.get();
  // The "x" makes opening fail if the file already exists, so nothing is written over or through a
  // file that is there.
  FILE* file = fopen(to.c_str(), "wbx");
  if (!file) return Err("cannot write " + to.string() + ": " + errno_text(errno));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allow_loopback_http_ ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, kMaxArchiveBytes);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, file);
  CURLcode rc = backend::perform(h);
  // Closed before any result is looked at, so no return leaks the file. Buffered data may reach
  // the disk only now, so a full disk can first show up as a failed close.
  bool closed = fclose(file) == 0;
  if (rc != CURLE_OK) return Err(curl_easy_strerror(rc));
  if (!closed) return Err("cannot write " + to.string());
  // A transfer can succeed for libcurl and still carry an error page, so the status is tested too.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return Err("HTTP " + std::to_string(status));
  return {};
}

Result<void> Updater::download_and_install(const UpdateInfo& update) const {
  // Compared again because the UpdateInfo comes from the caller: an equal, older or unreadable
  // version is turned down here whatever an earlier check said.
  auto order = compare_versions(update.version, ctx_->config.version);
  if (!order || *order <= 0)
    return Err("refusing to install version " + update.version + " over " + ctx_->config.version);
  TRY(check_url(update.url, "archive"));
  auto key = read_minisign_pubkey(pubkey_);
  if (!key) return Err("the update key cannot be used: " + key.error());
  std::error_code ec;
  if (!fs::is_regular_file(install_dir_ / kInstallMarker, ec))
    return Err("this copy was not installed from a release archive (no " + std::string(kInstallMarker) + " in " +
               install_dir_.string() + ")");

  // Everything happens beside the installation, so the last step is a rename on one file system.
  WorkDir work;
  // For /opt/app the template is /opt/.app.update-XXXXXX. mkdtemp replaces the X's in this very
  // string, and the work folder gets the path only after that succeeded, so a failure leaves
  // nothing to delete.
  std::string tmpl =
      (install_dir_.parent_path() / ("." + install_dir_.filename().string() + ".update-XXXXXX")).string();
  if (!mkdtemp(tmpl.data()))
    return Err("cannot prepare the update beside " + install_dir_.string() + ": " + errno_text(errno));
  work.path = tmpl;

  const fs::path archive_file = work.path / "update.tar";
  if (auto r = download(update.url, archive_file); !r) return Err("the update download failed: " + r.error());
  // This has to stay ahead of extract: the archive is not opened for unpacking until its signature
  // matches the key.
  auto comment = verify_minisign(*key, archive_file, update.signature);
  if (!comment) return Err("the update's signature does not verify: " + comment.error());
  log().info("Update archive verified (trusted comment: {})", escape_log_text(*comment));

  const fs::path staging = work.path / "staging";
  if (auto r = extract(archive_file, staging); !r) return Err("the update could not be unpacked: " + r.error());
  struct stat st {};
  const fs::path program = staging / program_name_;
  // lstat does not follow links, so the program must itself be a regular file that its owner may
  // execute; a symbolic link to one is refused.
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
    return Err("the update archive holds no program " + program_name_);
  // Without the marker the new copy would fail the same test at its own next update.
  if (!fs::is_regular_file(staging / kInstallMarker, ec))
    return Err("the update archive holds no " + std::string(kInstallMarker));
  // The third path is used only when the folders cannot be exchanged. It lies in the work folder,
  // so the old version is deleted on return after a successful swap.
  return swap_in(staging, install_dir_, work.path / "previous");
}

Result<void> Updater::restart() const {
  const fs::path program = install_dir_ / program_name_;
  if (ctx_->settings.updater.restart) {
    ctx_->settings.updater.restart(program);
    return {};
  }
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  // On success execv does not return: the new program runs in this same process with the same
  // environment. It gets its own path as the single argument, so the options of this launch are
  // not passed on.
  execv(path.c_str(), argv);
  return Err("could not start the new version: " + errno_text(errno));
}

}  // namespace nv::shell
