#pragma once
// Later launches of the app and the command-line uploads of the first one. The single-instance
// facility hands a later launch's arguments (program path first) and working directory here.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"

namespace nv::shell {

inline constexpr const char* kUploadFlag = "--kitebin-upload";
inline constexpr const char* kNewUrlEvent = "deep-link://new-url";

// Links are matched with their scheme in any letter case (schemes are case-insensitive) and
// forwarded with the scheme in lower case, so the page's own routing recognises them.
std::vector<std::string> collect_auth_callback_links(const std::vector<std::string>& args);
std::vector<std::string> collect_upload_links(const std::vector<std::string>& args);
// Every argument that is a link of one of `schemes`.
std::vector<std::string> collect_scheme_links(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes);
// The paths after the first "--kitebin-upload", up to the next other option; as given.
std::vector<std::string> collect_cli_upload_paths(const std::vector<std::string>& args);

// Relative paths resolved against `cwd` (the launch's own working directory); the empty text
// and absolute paths stay as they are.
std::vector<std::string> resolve_paths(const std::vector<std::string>& paths, const std::filesystem::path& cwd);

// The arguments as a quoted list for the log, every sign-in link cut before its query.
std::string format_args_for_log(const std::vector<std::string>& args);

void handle_second_launch(Context& ctx, const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Emits the first launch's upload paths once the page has had time to start.
void forward_cli_uploads(Context& ctx, std::vector<std::string> paths);

}  // namespace nv::shell
