#pragma once
// Task attachments: downloaded into the user's private download folder, then opened with their
// default application, or only revealed when they could run code.
#include <string>

#include "app/context.hpp"
#include "app/result.hpp"
#include "shell/download.hpp"

namespace nv::agents {

Result<shell::OpenFileResult> open_task_attachment(Context& ctx, const std::string& task_id,
                                                   const std::string& attachment_id, const std::string& filename);

}  // namespace nv::agents
