#pragma once
// The app's own updater: a manifest per platform from the configured endpoint, the archive
// checked against the update key before anything is unpacked, unpacked beside the
// installation, swapped in at once, and the new version started.
#include <filesystem>
#include <optional>
#include <string>

#include "app/context.hpp"

namespace nv::shell {

struct UpdateInfo {
  std::string version;          // the newer version
  std::string current_version;  // the running one
  std::string url;              // the archive
  std::string signature;        // the text of its .minisig file
};

// -1, 0 or 1; nullopt when either is not a semantic version.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// Development runs only: the update manifest's address (a loopback one) and the public key that
// replace the configured ones. scripts/run sets them for its fake service.
inline constexpr const char* kDevEndpointVariable = "NV_DEV_UPDATE_ENDPOINT";
inline constexpr const char* kDevPubkeyVariable = "NV_DEV_UPDATE_PUBKEY";

class Updater {
 public:
  // "Obtain the updater": fails when the endpoint or the key cannot be used.
  static Result<Updater> from_context(const Context& ctx);

  // Nothing when the published version is not newer than the running one.
  Result<std::optional<UpdateInfo>> check() const;
  // Downloads, verifies, unpacks and swaps in; on any failure the installation is untouched.
  Result<void> download_and_install(const UpdateInfo& update) const;
  // Starts the installed version in place of this process; returns only on failure (or in
  // tests, through the injected restart).
  Result<void> restart() const;

  const std::filesystem::path& install_dir() const { return install_dir_; }

 private:
  explicit Updater(const Context& ctx) : ctx_(&ctx) {}
  Result<void> check_url(const std::string& url, const char* what) const;
  Result<void> download(const std::string& url, const std::filesystem::path& to) const;

  const Context* ctx_;
  std::string endpoint_;  // filled in for this platform
  std::string pubkey_;
  bool allow_loopback_http_ = false;
  std::filesystem::path install_dir_;
  std::string program_name_;
};

// Checks an archive entry's path and type before it is written.
Result<void> check_archive_entry(const std::string& path, bool is_file, bool is_dir, bool is_symlink,
                                 const std::string& link_target);

}  // namespace nv::shell
