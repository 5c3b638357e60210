#include "agents/task_attachments.hpp"

#include <unistd.h>

#include <optional>

#include "agents/download_stream.hpp"
#include "agents/service.hpp"

namespace nv::agents {

Result<shell::OpenFileResult> open_task_attachment(Context& ctx, const std::string& task_id,
                                                   const std::string& attachment_id, const std::string& filename) {
  auto token = require_session(ctx);
  if (!token) return token.take_error();
  auto task = path_segment("taskId", task_id);
  if (!task) return task.take_error();
  auto attachment = path_segment("attachmentId", attachment_id);
  if (!attachment) return attachment.take_error();

  auto client = backend::client(ctx, *token);
  if (!client) return client.take_error();
  backend::HttpRequest req;
  req.url = backend::api_url(ctx, "/app/tasks/" + *task + "/attachments/" + *attachment + "/download");
  req.timeout = ctx.settings.timeouts.download;

  const std::string cleaned_name = shell::sanitize_file_name(filename);
  const std::string cleaned_id = shell::sanitize_path_id(attachment_id);
  std::optional<std::filesystem::path> file_path;
  shell::UniqueFd file;
  auto open_sink = [&]() -> Result<int> {
    std::vector<std::string> parts{"task-attachments"};
    if (!cleaned_id.empty()) parts.push_back(cleaned_id);  // an empty id writes into the folder itself
    auto folder = shell::prepare_download_folder(ctx, parts);
    if (!folder) return Err("Temp dir error: " + folder.error());
    auto fd = shell::create_download_file(*folder, cleaned_name);
    if (!fd) return Err("Write error: " + fd.error());
    file = std::move(*fd);
    file_path = *folder / cleaned_name;
    return file.get();
  };

  auto failure = download_to_file(*client, req, open_sink);
  file.reset();
  if (failure) {
    // A file cut short is not the attachment: leave nothing that looks like it.
    if (file_path) ::unlink(file_path->c_str());
    switch (failure->kind) {
      case DownloadFailure::Kind::Network: return Err("Network error: " + failure->detail);
      case DownloadFailure::Kind::Status: return Err("Download failed: HTTP " + std::to_string(failure->status));
      case DownloadFailure::Kind::Read: return Err("Read error: " + failure->detail);
      case DownloadFailure::Kind::Sink: return Err(failure->detail);
    }
  }
  return shell::open_or_reveal_downloaded(ctx, *file_path, cleaned_name);
}

}  // namespace nv::agents
