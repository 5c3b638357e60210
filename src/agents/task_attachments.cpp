/*
 * Builds the authenticated download request for one task attachment and hands it, with a target
 * folder and file name, to shell::download_and_open. The session and both ids are checked before
 * the client is made.
 */
#include "agents/task_attachments.hpp"

#include <cstring>

#include "agents/service.hpp"

namespace nv::agents {

Result<shell::OpenFileResult> open_task_attachment(Context& ctx, const std::string& task_id,
                                                   const std::string& attachment_id, const std::string& filename) {
  auto token = TRY(require_session(ctx));
  auto task = TRY(path_segment("taskId", task_id));
  auto attachment = TRY(path_segment("attachmentId", attachment_id));

  auto client = TRY(backend::client(ctx, token));
  backend::HttpRequest req;
  req.url = backend::api_url(ctx, "/app/tasks/" + task + "/attachments/" + attachment + "/download");
  req.timeout = ctx.settings.timeouts.download;

  // Cleaned from the raw id, not from the URL segment. With a folder per id, two attachments both
  // named "report.pdf" stay apart as long as their cleaned ids differ.
  const std::string cleaned_id = shell::sanitize_path_id(attachment_id);
  std::vector<std::string> folder{"task-attachments"};
  if (!cleaned_id.empty()) folder.push_back(cleaned_id);  // an empty id writes into the folder itself
  return shell::download_and_open(ctx, client, req, folder, shell::sanitize_file_name(filename),
                                  [](int err) { return std::string(std::strerror(err)); });
}

}  // namespace nv::agents
