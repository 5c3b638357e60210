#pragma once
// Opening a stored file: downloaded into the per-user download folder, streamed to disk as it
// arrives, then opened (or only revealed when it could run code).
#include <string>

#include "app/context.hpp"
#include "app/result.hpp"
#include "shell/download.hpp"

namespace nv::files {

Result<shell::OpenFileResult> open_kitebin_file(Context& ctx, const std::string& id, const std::string& filename);

}  // namespace nv::files
