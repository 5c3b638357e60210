#pragma once
// Download-and-open: the name cleaners, the per-user download folder, safe file creation, and
// the rule that a downloaded file that could run code is only ever revealed, never launched.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "backend/http.hpp"
#include "base/unique_fd.hpp"
#include "shell/replacing_file.hpp"

namespace nv::shell {

// Letters and digits of any script and "-" are kept; every other character becomes one "_".
std::string sanitize_path_id(std::string_view text);
// As sanitize_path_id, keeping "." and "_" as well.
std::string sanitize_file_name(std::string_view text);

struct OpenFileResult {
  std::string action;  // "opened" | "revealed" (shown in a file manager) | "folder_opened" (its folder was)
  std::string path;
};
void to_json(Value& v, const OpenFileResult& r);

// True when the lower-cased name ends in an extension of a file that can run code.
bool is_executable_name(std::string_view file_name);

// settings.download_dir / parts..., each level created with mode 0700, owned by this user and
// not a symbolic link. The error text is the reason.
Result<std::filesystem::path> prepare_download_folder(const Context& ctx, const std::vector<std::string>& parts);

// A cleaned name that fits a file system's 255 bytes: a longer one is cut, keeping its extension.
std::string fit_file_name(std::string_view cleaned_name);

// The file a download writes into `folder`: a private (0600) temporary beside `cleaned_name`,
// which replaces an earlier copy only once committed whole.
Result<std::unique_ptr<ReplacingFile>> create_download_file(const std::filesystem::path& folder,
                                                            const std::string& cleaned_name);

// Opens the file with its default application, or reveals it when it could run code: in a
// file manager, else by opening its folder; failing when neither showed it.
Result<OpenFileResult> open_or_reveal_downloaded(Context& ctx, const std::filesystem::path& path,
                                                 const std::string& cleaned_name);

// Streams the reply of `request` into the download folder (below `folder`, as `cleaned_name`
// fitted to the name limit), then opens or reveals it. The bytes go to a temporary made once a
// success reply begins; an earlier copy stays until the new one is whole, and a failed
// download leaves nothing of its own. `write_error` words a failed write from its errno.
Result<OpenFileResult> download_and_open(Context& ctx, const backend::ClientConfig& client,
                                         const backend::HttpRequest& request, const std::vector<std::string>& folder,
                                         const std::string& cleaned_name, std::string (*write_error)(int err));

// Removes the downloads and exports that an earlier run left unfinished (killed mid-write).
void remove_left_over_downloads(const Context& ctx);

}  // namespace nv::shell
