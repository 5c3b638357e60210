#pragma once
// The watched folders as the page changes them. They run on the caller (the main thread for the
// page) and answer the page's texts: "Now watching: {}", "Already watching: {}", ...
#include <string>

#include "app/context.hpp"
#include "files/watched_folder.hpp"

namespace nv::files {

Result<Value> watch_folder(Context& ctx, const WatchedFolder& req);
Result<Value> unwatch_folder(Context& ctx, const std::string& path);
Value get_watched_folders(Context& ctx);

}  // namespace nv::files
